// Reading a whole file in two steps, for a reader that decides from the file's status whether to
// read it at all (a file met again under another name): the status comes from the open file, so
// deciding costs no system call of its own.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <string>

#include "common/file_descriptor.h"
#include "detect/error.h"

namespace detect {

// Opens `path` from `dir` (as openat(2) takes them, following links) for reading, and gives its
// status. The error is the open's or the status's I/O error.
[[nodiscard]] Status open_for_reading(int dir, const char* path, FileDescriptor& file, struct stat& status);

// Opens files for reading as open_for_reading does, but asks the system not to record the access
// (O_NOATIME), which it grants for the files this process owns or may act as the owner of. The
// record is a write: the first read of a file since it was last written dirties its inode (the
// relatime rule), which over 100,000 pack files written a few seconds before was 13-19% of the
// call's samples. Once the system refuses (a file of another user), the opener opens plainly for
// the rest of its life, rather than trying twice for each file.
class ReadOpener {
 public:
  [[nodiscard]] Status open(int dir, const char* path, FileDescriptor& file, struct stat& status);

 private:
  bool keep_access_time_ = true;
};

// Reads the file that open_for_reading opened, with the rules of read_utf8_file_into (detect/io.h).
[[nodiscard]] Status read_open_utf8_file_into(const FileDescriptor& file, const struct stat& status,
                                              std::uint64_t max_bytes, const char* too_large_text, std::string& text);

// How much of a file's text a read keeps. The parser refuses a source text at its first NUL byte,
// whatever follows, so a source file's bytes after that NUL need only be checked (UTF-8, the size
// rules) and never kept: a sparse file, gigabytes of holes behind a few bytes of data, then costs
// the memory and time of its data.
enum class TextKept : std::uint8_t { Whole, ThroughFirstNul };

// The same, keeping what `kept` says; `size` is set to the number of bytes the file yielded, which
// is more than the text holds when it was cut after a NUL.
[[nodiscard]] Status read_open_utf8_file_into(const FileDescriptor& file, const struct stat& status,
                                              std::uint64_t max_bytes, const char* too_large_text, TextKept kept,
                                              std::string& text, std::uint64_t& size);

}  // namespace detect
