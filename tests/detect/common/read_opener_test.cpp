// Opening for reading without recording the access: the owner's reads leave the access time as it
// was, and a process the system refuses that to still reads every file, the first refused one too.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "common/open_file.h"
#include "detect/io.h"
#include "detect/project_walk/temp_tree.h"

namespace detect {
namespace {

// The file's text as the opener reads it, or "" when it cannot.
std::string read_with(ReadOpener& opener, const std::string& path) {
  FileDescriptor file;
  struct stat status {};
  std::string text;
  if (!opener.open(AT_FDCWD, path.c_str(), file, status).ok()) return "";
  if (!read_open_utf8_file_into(file, status, kNoSizeLimit, "too large", text).ok()) return "";
  return text;
}

TEST(ReadOpener, TheOwnersReadsLeaveTheAccessTime) {
  testing::TempTree tree;
  tree.file("a.py", "x = 1\n");
  // An access time older than the last change, which a recorded read would move (relatime).
  const struct timespec times[2] = {{946684800, 0}, {0, UTIME_OMIT}};
  ASSERT_EQ(::utimensat(AT_FDCWD, tree.at("a.py").c_str(), times, 0), 0);
  ReadOpener opener;
  EXPECT_EQ(read_with(opener, tree.at("a.py")), "x = 1\n");
  struct stat after {};
  ASSERT_EQ(::stat(tree.at("a.py").c_str(), &after), 0);
  EXPECT_EQ(after.st_atim.tv_sec, 946684800);
}

TEST(ReadOpener, FilesOfAnotherUserAreReadAllTheSame) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to read as another user";
  testing::TempTree tree;
  tree.file("a.py", "a\n");
  tree.file("b.py", "b\n");
  tree.chmod("", 0755);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // As nobody, who owns neither file and may not act as their owner.
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
    ReadOpener opener;
    const bool both = read_with(opener, tree.at("a.py")) == "a\n" && read_with(opener, tree.at("b.py")) == "b\n";
    ::_exit(both ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace detect
