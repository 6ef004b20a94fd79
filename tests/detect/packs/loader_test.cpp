// The pack folder loaders on temporary folders: listing order, which names are read, blank files,
// warnings for bad and wrong-kind packs, and the errors that end a load. Also the blank-file test.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "detect/packs.h"

namespace detect {
namespace {

// Builds the smallest framework pack text, the three required keys on their own lines; for example
// framework("a") gives "schema_version: 1\nkind: framework\nid: a\n". The kind can be overridden
// so the same helper can produce a wrong-kind pack.
std::string framework(const std::string& id, const std::string& kind = "framework") {
  return "schema_version: 1\nkind: " + kind + "\nid: " + id + "\n";
}
// Same three-line layout as framework(), with "pattern" as the default kind, so pattern("g") and
// framework("g", "pattern") produce identical bytes.
std::string pattern(const std::string& id, const std::string& kind = "pattern") {
  return "schema_version: 1\nkind: " + kind + "\nid: " + id + "\n";
}

// Each test gets its own fresh temporary folder in dir_. warnings_ is the sink every loader call
// appends to; tests that call a loader more than once clear it between calls.
class PackFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp rewrites the trailing six X characters in place, so the template has to be a
    // writable array rather than a pointer to a literal.
    char tmpl[] = "/tmp/vesk-packs-XXXXXX";
    // A failed ASSERT in SetUp stops the test before its body runs, so no test ever works on an
    // empty dir_.
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  // Gives back read permission to the file that AFileThatCannotBeOpenedEndsTheLoad locks; in other
  // tests the file is absent and the ignored chmod result does no harm.
  void TearDown() override {
    ::chmod((dir_ + "/locked.yaml").c_str(), 0644);
    // The path is single-quoted for the shell, and -rf also removes subfolders, links and named
    // pipes left by the tests.
    std::system(("rm -rf '" + dir_ + "'").c_str());
  }
  // Writes bytes to a file under dir_ and returns its full path. The name may contain a subfolder
  // such as "sub/deep.yaml" if that folder already exists. The temporary stream truncates any
  // earlier file and is closed at the end of the statement.
  std::string write(const std::string& name, const std::string& bytes) {
    const std::string path = dir_ + "/" + name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
  // The entry names in the order the file system lists them.
  std::vector<std::string> listing() const {
    std::vector<std::string> names;
    DIR* dir = ::opendir(dir_.c_str());
    // readdir order is unspecified, so tests build their expected orders from this listing instead
    // of sorting names.
    while (const dirent* entry = ::readdir(dir)) {
      const std::string name = entry->d_name;
      // The "." and ".." entries are left out so only real entries remain, matching what the
      // loaders consider.
      if (name != "." && name != "..") names.push_back(name);
    }
    ::closedir(dir);
    return names;
  }
  // Absolute path with no trailing slash, set once in SetUp; tests append "/" and a name
  // themselves.
  std::string dir_;
  // Passed by reference to the loaders, which push one human-readable line per skipped pack.
  std::vector<std::string> warnings_;
};

// A missing path, an empty path, a path containing a NUL byte and a dangling link all count as a
// folder with nothing in it: each loader returns an empty success and adds no warning.
TEST_F(PackFolder, AFolderWithoutStatusHoldsNoPacks) {
  // The link points at a name that does not exist, so following it fails in the same way a missing
  // path does.
  ASSERT_EQ(::symlink((dir_ + "/nowhere").c_str(), (dir_ + "/dangling").c_str()), 0);
  // std::string("\0x", 2) keeps the NUL byte that a plain C-string literal would end at, so the
  // path cannot reach any system call intact.
  for (const std::string& path : {dir_ + "/missing", std::string(), dir_ + std::string("\0x", 2), dir_ + "/dangling"}) {
    const Result<std::vector<FrameworkPack>> packs = load_framework_packs(path, warnings_);
    ASSERT_TRUE(packs.ok()) << path;
    EXPECT_TRUE(packs->empty());
    const Result<std::vector<PatternPack>> patterns = load_pattern_packs(path, warnings_);
    ASSERT_TRUE(patterns.ok()) << path;
    EXPECT_TRUE(patterns->empty());
  }
  EXPECT_TRUE(warnings_.empty());
}

// Unlike a missing path, an existing non-folder is a hard error: the message names the path, and
// the innermost cause is the OS text for errno 20.
TEST_F(PackFolder, AFileAsTheFolderCannotBeListed) {
  const std::string file = write("plain", "x");
  const Result<std::vector<PatternPack>> packs = load_pattern_packs(file, warnings_);
  ASSERT_FALSE(packs.ok());
  EXPECT_EQ(packs.error().message(), "reading " + file);
  EXPECT_EQ(packs.error().chain().back(), "Not a directory (os error 20)");
}

// Only names ending in exactly ".yaml" are read, case-sensitively and without recursing. The bare
// name ".yaml" is excluded but "..yaml" is kept, and packs come back in listing order rather than
// sorted order.
TEST_F(PackFolder, ReadsOnlyYamlNamesInListingOrder) {
  for (const char* name : {"b.yaml", "a.b.yaml", "..yaml", "z.yaml", "m.yaml", "q.yaml", "c.yaml"}) {
    // Each pack's id is its own file name, so the list of loaded ids can be compared directly with
    // the listing.
    write(name, framework(name));
  }
  // Near-misses that must never be read: uppercase suffix, ".yml", the bare suffix, the suffix not
  // at the end, and no dot at all.
  for (const char* name : {"x.YAML", "x.yml", ".yaml", "x.yaml.bak", "yaml"}) write(name, framework("never"));
  ASSERT_EQ(::mkdir((dir_ + "/sub").c_str(), 0755), 0);
  // A valid pack one level down proves the loader does not descend into subfolders.
  write("sub/deep.yaml", framework("never"));
  std::vector<std::string> expected;
  for (const std::string& name : listing()) {
    // The size check alone already drops ".yaml" (5 bytes); for example "..yaml" (6) is kept and
    // "yaml" (4) is dropped.
    if (name.size() > 5 && name.substr(name.size() - 5) == ".yaml" && name != ".yaml") expected.push_back(name);
  }
  // A trailing slash on the folder is accepted.
  const Result<std::vector<FrameworkPack>> packs = load_framework_packs(dir_ + "/", warnings_);
  ASSERT_TRUE(packs.ok()) << packs.error().message();
  std::vector<std::string> ids;
  for (const FrameworkPack& pack : packs.value()) ids.push_back(pack.id);
  EXPECT_EQ(ids, expected);
  EXPECT_TRUE(warnings_.empty());
}

TEST_F(PackFolder, SkipsBlankFilesAndWarnsAboutBadOrWrongKindPacks) {
  write("empty.yaml", "");
  // Every line here is blank to is_blank_yaml: empty, an indented comment, the start and end
  // markers, and a tab with a carriage return.
  write("blank.yaml", "\n  # comment\n---\n...\n\t\r\n");
  write("marker.yaml", "---   \n");
  // A marker followed by a comment is not blank, so the file goes to the reader, which fails
  // because no fields are present.
  write("marker_comment.yaml", "--- # not blank\n");
  write("bom.yaml", "\xEF\xBB\xBF# comment only\n");
  // The trailing marker opens a second document, so the whole file is rejected even though its
  // first document is a valid pack.
  write("two.yaml", pattern("p2") + "---\n");
  write("framework.yaml", pattern("f", "framework"));
  // The kind is compared case-sensitively, so "Pattern" is rejected.
  write("capital.yaml", pattern("c", "Pattern"));
  write("good.yaml", pattern("g"));
  write("twin.yaml", pattern("g"));
  const Result<std::vector<PatternPack>> packs = load_pattern_packs(dir_, warnings_);
  ASSERT_TRUE(packs.ok()) << packs.error().message();
  ASSERT_EQ(packs->size(), 2u);
  EXPECT_EQ(packs.value()[0].id, "g");
  EXPECT_EQ(packs.value()[1].id, "g");
  std::vector<std::string> expected;
  // Warnings are pushed in listing order, so the expectation is built by walking the same listing.
  for (const std::string& name : listing()) {
    const std::string path = dir_ + "/" + name;
    if (name == "marker_comment.yaml") {
      expected.push_back("skipping " + path + ": missing field `schema_version` at line 2 column 1");
    } else if (name == "bom.yaml") {
      expected.push_back("skipping " + path + ": missing field `schema_version` at line 2 column 1");
    } else if (name == "two.yaml") {
      expected.push_back("skipping " + path +
                         ": deserializing from YAML containing more than one document is not supported");
    } else if (name == "framework.yaml") {
      expected.push_back("skipping " + path + ": kind=framework (expected pattern)");
    } else if (name == "capital.yaml") {
      expected.push_back("skipping " + path + ": kind=Pattern (expected pattern)");
    }
  }
  EXPECT_EQ(warnings_, expected);
}

// The framework loader words its warnings differently from the pattern loader. A parse failure
// shows only the context "parsing framework pack YAML", without the underlying missing-field
// message, and a wrong kind is reported with the pack's id.
TEST_F(PackFolder, FrameworkWarningsHideTheReadingError) {
  write("broken.yaml", "schema_version: 1\nkind: framework\n");
  write("pattern.yaml", framework("p", "pattern"));
  write("fw.yaml", framework("fw"));
  write("fw_again.yaml", framework("fw"));
  const Result<std::vector<FrameworkPack>> packs = load_framework_packs(dir_, warnings_);
  ASSERT_TRUE(packs.ok());
  // Same behaviour as for pattern packs: ids are not deduplicated.
  EXPECT_EQ(packs->size(), 2u) << "packs sharing an id are both kept";
  std::vector<std::string> expected;
  for (const std::string& name : listing()) {
    if (name == "broken.yaml") expected.push_back("skipping " + dir_ + "/broken.yaml: parsing framework pack YAML");
    if (name == "pattern.yaml") {
      expected.push_back("skipping " + dir_ + "/pattern.yaml: pack id=p has kind=pattern, expected `framework`");
    }
  }
  EXPECT_EQ(warnings_, expected);
}

// An entry whose name ends in ".yaml" but cannot be read as text fails the whole load, whatever
// else the folder holds. The error names "reading pack <path>" and ends with the OS or decoder
// cause. bad.yaml would only earn a warning, so each case's failure comes from x.yaml.
TEST_F(PackFolder, AnUnreadablePackEndsTheLoad) {
  struct Case {
    const char* why;
    // A captureless lambda converts to this plain function pointer, which lets the case table hold
    // the folder builders.
    void (*make)(const std::string& dir);
    const char* cause;
  };
  // The last case links to a kernel pseudo-file that reports size 0 yet keeps producing data; the
  // loader stops once 64 KiB have been read past the reported size.
  const Case cases[] = {
      {"a folder named like a pack", [](const std::string& dir) { ::mkdir((dir + "/x.yaml").c_str(), 0755); },
       "Is a directory (os error 21)"},
      {"a dangling link", [](const std::string& dir) { (void)::symlink("nowhere", (dir + "/x.yaml").c_str()); },
       "No such file or directory (os error 2)"},
      {"a named pipe", [](const std::string& dir) { ::mkfifo((dir + "/x.yaml").c_str(), 0644); },
       "Invalid argument (os error 22)"},
      {"bytes that are not UTF-8",
       [](const std::string& dir) { std::ofstream(dir + "/x.yaml", std::ios::binary) << "id: \xFF\n"; },
       "stream did not contain valid UTF-8"},
      {"a pseudo-file that never ends",
       [](const std::string& dir) { (void)::symlink("/proc/self/pagemap", (dir + "/x.yaml").c_str()); },
       "file yields more than 64 KiB past its reported size of 0 bytes"},
  };
  for (const Case& c : cases) {
    // The glob sits outside the quotes so the shell expands it; this empties the folder but keeps
    // the folder itself for the next case.
    std::system(("rm -rf '" + dir_ + "'/*").c_str());
    write("bad.yaml", "not: a pack\n");
    c.make(dir_);
    // Each case starts with no warnings carried over from the previous one.
    warnings_.clear();
    const Result<std::vector<PatternPack>> packs = load_pattern_packs(dir_, warnings_);
    ASSERT_FALSE(packs.ok()) << c.why;
    EXPECT_EQ(packs.error().message(), "reading pack " + dir_ + "/x.yaml") << c.why;
    EXPECT_EQ(packs.error().chain().back(), c.cause) << c.why;
  }
}

// A pack file past the bound is skipped by its size alone (the one here is a hole the file system
// does not store); one of exactly the bound is read.
TEST_F(PackFolder, AFilePastTheSizeBoundIsSkippedUnread) {
  // truncate extends the file to one byte past the bound as a hole, so its reported size is over
  // the limit while almost nothing is stored. It is skipped on its size alone.
  const std::string past = write("past.yaml", framework("past"));
  ASSERT_EQ(::truncate(past.c_str(), static_cast<off_t>(kMaxPackBytes + 1)), 0);
  // The "#" turns the filler into a comment. The total is head.size() + (kMaxPackBytes -
  // head.size() - 1) + 1 newline = exactly kMaxPackBytes, the largest size that is still read.
  const std::string head = framework("edge") + "#";
  write("edge.yaml", head + std::string(kMaxPackBytes - head.size() - 1, 'x') + "\n");
  const Result<std::vector<FrameworkPack>> packs = load_framework_packs(dir_, warnings_);
  ASSERT_TRUE(packs.ok());
  ASSERT_EQ(packs->size(), 1u);
  EXPECT_EQ(packs.value()[0].id, "edge");
  EXPECT_EQ(warnings_, std::vector<std::string>{"skipping " + past + ": pack file larger than 16 MiB"});
  // The pattern loader alike, beside its wrong-kind warning for the framework pack.
  warnings_.clear();
  // edge.yaml is a framework pack, so the pattern loader gives a wrong-kind warning for it as well
  // as the size warning for past.yaml: two warnings in total.
  ASSERT_TRUE(load_pattern_packs(dir_, warnings_).ok());
  EXPECT_EQ(std::count(warnings_.begin(), warnings_.end(), "skipping " + past + ": pack file larger than 16 MiB"), 1);
  EXPECT_EQ(warnings_.size(), 2u);
}

// Symbolic links are followed, and only the link's own name must end in ".yaml"; the target's name
// does not matter.
TEST_F(PackFolder, ALinkToAPackIsReadThrough) {
  write("target.txt", pattern("linked"));
  ASSERT_EQ(::symlink("target.txt", (dir_ + "/link.yaml").c_str()), 0);
  const Result<std::vector<PatternPack>> packs = load_pattern_packs(dir_, warnings_);
  ASSERT_TRUE(packs.ok());
  ASSERT_EQ(packs->size(), 1u);
  EXPECT_EQ(packs.value()[0].id, "linked");
}

// Links and hard links can list one file under any number of names: it is read under the first
// three in listing order, the others are passed over. A wrong kind shows each read as a warning.
TEST_F(PackFolder, OnePackUnderManyNamesIsReadUnderTheFirstThree) {
  // Kind "other" turns every read of the shared file into a warning, so the number of warnings
  // counts the reads.
  const std::string target = write("target.txt", pattern("shared", "other"));
  for (const char* name : {"l1.yaml", "l2.yaml", "l3.yaml"}) {
    ASSERT_EQ(::symlink("target.txt", (dir_ + "/" + name).c_str()), 0);
  }
  // A hard link shares the target's inode, so together with the three symbolic links there are
  // four ".yaml" names for one file.
  ASSERT_EQ(::link(target.c_str(), (dir_ + "/hard.yaml").c_str()), 0);
  write("own.yaml", pattern("own"));
  const Result<std::vector<PatternPack>> packs = load_pattern_packs(dir_, warnings_);
  ASSERT_TRUE(packs.ok());
  ASSERT_EQ(packs->size(), 1u);
  EXPECT_EQ(packs.value()[0].id, "own");
  std::vector<std::string> expected;
  for (const std::string& name : listing()) {
    // target.txt is never read by name and own.yaml loads cleanly, so the expectation takes the
    // first three remaining names in listing order and stops there.
    if (name == "own.yaml" || name == "target.txt" || expected.size() == 3) continue;
    expected.push_back("skipping " + dir_ + "/" + name + ": kind=other (expected pattern)");
  }
  EXPECT_EQ(warnings_, expected);
}

TEST_F(PackFolder, AFileThatCannotBeOpenedEndsTheLoad) {
  // Root bypasses file permission bits, so the open would succeed and the test could not observe
  // the failure.
  if (::getuid() == 0) GTEST_SKIP() << "root reads every file";
  ::chmod(write("locked.yaml", pattern("l")).c_str(), 0);
  const Result<std::vector<PatternPack>> packs = load_pattern_packs(dir_, warnings_);
  ASSERT_FALSE(packs.ok());
  EXPECT_EQ(packs.error().message(), "reading pack " + dir_ + "/locked.yaml");
  EXPECT_EQ(packs.error().chain().back(), "Permission denied (os error 13)");
}

// An invalid UTF-8 byte in an entry name is shown as the Unicode replacement character, and the
// folder part of the path is shown exactly as the caller gave it.
TEST_F(PackFolder, ShowsEntryPathsAsGivenWithReplacementCharacters) {
  // Kind "other" guarantees exactly one warning, and the displayed path is read from that warning.
  write("bad\xFFname.yaml", pattern("x", "other"));
  // The subfolder must exist so that the "sub/.." spelling resolves to dir_.
  ASSERT_EQ(::mkdir((dir_ + "/sub").c_str(), 0755), 0);
  struct Case {
    std::string folder;
    std::string shown;  // the folder as the warning shows it, before the entry's name
  };
  // Never normalised: only a "/" is put in when the folder's path does not end with one.
  const Case cases[] = {
      {dir_, dir_ + "/"},
      {dir_ + "/", dir_ + "/"},
      {dir_ + "//", dir_ + "//"},
      {dir_ + "/sub/..", dir_ + "/sub/../"},
      {dir_ + "/./", dir_ + "/./"},
  };
  for (const Case& c : cases) {
    warnings_.clear();
    const Result<std::vector<PatternPack>> packs = load_pattern_packs(c.folder, warnings_);
    ASSERT_TRUE(packs.ok()) << c.folder;
    ASSERT_EQ(warnings_.size(), 1u) << c.folder;
    EXPECT_EQ(warnings_[0], "skipping " + c.shown + "bad\xEF\xBF\xBDname.yaml: kind=other (expected pattern)");
  }
}

// is_blank_yaml accepts only lines that are empty, whitespace, a comment, or a bare "---" or "..."
// marker, and some non-ASCII spacing characters count as whitespace. A marker followed by a
// comment, a fourth dash, a byte-order mark, a control byte, content or invalid UTF-8 all make the
// text non-blank.
TEST(IsBlankYaml, PassesOverBlankCommentAndMarkerLinesOnly) {
  struct Case {
    const char* text;
    bool blank;
  };
  const Case cases[] = {
      {"", true},
      {"\n\n", true},
      {"# c\n  #indented\n", true},
      {"---\n...\n", true},
      {"  ---  \r\n", true},
      {"\xC2\xA0\xE3\x80\x80# ideographic space before\n", true},
      {"\xE2\x80\xA8---\xC2\x85", true},
      {"--- # c\n", false},
      {"----\n", false},
      {"\xEF\xBB\xBF# c\n", false},
      {"\xE2\x80\x8B\n", false},
      {"\x1C\n", false},
      {"# c\nid: x\n", false},
      {"\xFF\n", false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_blank_yaml(c.text), c.blank) << c.text;
}

}  // namespace
}  // namespace detect
