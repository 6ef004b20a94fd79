#include "detect/io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <string_view>

#include "common/file_descriptor.h"
#include "common/open_file.h"

namespace detect {
namespace {

Error os_error(int error_number) { return Error(io_error_text(error_number)); }

// O_NONBLOCK keeps open() itself from waiting for a writer when the name is a FIFO, O_NOCTTY a
// terminal from becoming the process's own; the type is checked before any read.
constexpr int kReadFlags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;

Status status_of_opened(int fd, FileDescriptor& file, struct stat& status) {
  file = FileDescriptor(fd);
  if (::fstat(file.get(), &status) != 0) return os_error(errno);
  return ok_status();
}

}  // namespace

std::string beyond_reported_size_text(std::uint64_t reported_bytes) {
  static_assert(kReadMarginBytes == 64 * 1024, "the text names the margin");
  return "file yields more than 64 KiB past its reported size of " + std::to_string(reported_bytes) + " bytes";
}

void throw_if_out_of_memory(int error_number) {
  if (error_number == ENOMEM) throw std::bad_alloc();
}

std::string io_error_text(int error_number) {
  throw_if_out_of_memory(error_number);
  char buffer[256];
  // GNU strerror_r returns a pointer that may or may not be `buffer`.
  const char* description = ::strerror_r(error_number, buffer, sizeof buffer);
  std::string text(description);
  text += " (os error ";
  text += std::to_string(error_number);
  text += ')';
  return text;
}

Result<std::string> read_utf8_file(const std::string& path, std::uint64_t max_bytes,
                                   const char* too_large_text) {
  std::string text;
  Status read = read_utf8_file_into(path, max_bytes, too_large_text, text);
  if (!read.ok()) return std::move(read).error();
  return text;
}

Status read_utf8_file_into(const std::string& path, std::uint64_t max_bytes, const char* too_large_text,
                           std::string& text) {
  if (path.find('\0') != std::string::npos) {
    text.clear();
    return Error(kNulInPathText);
  }
  return read_utf8_file_into(AT_FDCWD, path.c_str(), max_bytes, too_large_text, text);
}

Status read_utf8_file_into(int dir, const char* path, std::uint64_t max_bytes, const char* too_large_text,
                           std::string& text) {
  text.clear();
  FileDescriptor file;
  struct stat status {};
  if (Status opened = open_for_reading(dir, path, file, status); !opened.ok()) return opened;
  return read_open_utf8_file_into(file, status, max_bytes, too_large_text, text);
}

Status open_for_reading(int dir, const char* path, FileDescriptor& file, struct stat& status) {
  const int fd = ::openat(dir, path, kReadFlags);
  if (fd < 0) return os_error(errno);
  return status_of_opened(fd, file, status);
}

Status ReadOpener::open(int dir, const char* path, FileDescriptor& file, struct stat& status) {
  if (keep_access_time_) {
    // The system checks the owner after every other check of the open, so any refusal but EPERM
    // is the one a plain open would meet.
    const int fd = ::openat(dir, path, kReadFlags | O_NOATIME);
    if (fd >= 0) return status_of_opened(fd, file, status);
    if (errno != EPERM) return os_error(errno);
    keep_access_time_ = false;
  }
  return open_for_reading(dir, path, file, status);
}

Status read_open_utf8_file_into(const FileDescriptor& file, const struct stat& status, std::uint64_t max_bytes,
                                const char* too_large_text, std::string& text) {
  std::uint64_t size = 0;
  return read_open_utf8_file_into(file, status, max_bytes, too_large_text, TextKept::Whole, text, size);
}

namespace {

// The bytes of a file as they arrive, against the size rules: more than `max_bytes`, or more than
// the margin past the reported size, ends the read.
class SizeRules {
 public:
  SizeRules(std::uint64_t reported, std::uint64_t max_bytes, const char* too_large_text)
      : reported_(reported), max_bytes_(max_bytes), too_large_text_(too_large_text) {}

  // Counts `bytes` more; an error once the rules are broken.
  [[nodiscard]] Status take(std::uint64_t bytes) {
    total_ += bytes;
    if (total_ > max_bytes_) return Error(too_large_text_);
    if (total_ > reported_ + kReadMarginBytes) return Error(beyond_reported_size_text(reported_));
    return ok_status();
  }
  [[nodiscard]] std::uint64_t total() const { return total_; }

 private:
  std::uint64_t total_ = 0;
  std::uint64_t reported_;
  std::uint64_t max_bytes_;
  const char* too_large_text_;
};

// Reads into `buffer` until it is full or the file ends; the bytes read, or the read's error.
Result<std::size_t> read_fully(int fd, char* buffer, std::size_t size) {
  std::size_t filled = 0;
  while (filled < size) {
    const ssize_t got = ::read(fd, buffer + filled, size - filled);
    if (got < 0) {
      if (errno == EINTR) continue;
      return os_error(errno);
    }
    if (got == 0) break;
    filled += static_cast<std::size_t>(got);
  }
  return filled;
}

// UTF-8 checked piece by piece: a sequence cut by the end of one piece is completed from the
// next before that piece is checked.
class Utf8Stream {
 public:
  void check(std::string_view bytes) {
    if (open_size_ != 0) {
      const std::size_t take = std::min(sequence_length(open_[0]) - open_size_, bytes.size());
      std::memcpy(open_ + open_size_, bytes.data(), take);
      open_size_ += take;
      bytes.remove_prefix(take);
      if (open_size_ < sequence_length(open_[0])) return;  // a piece shorter than the sequence
      if (!is_valid_utf8(std::string_view(open_, open_size_))) valid_ = false;
      open_size_ = 0;
    }
    const std::size_t open = open_tail(bytes);
    if (!is_valid_utf8(bytes.substr(0, bytes.size() - open))) valid_ = false;
    std::memcpy(open_, bytes.data() + bytes.size() - open, open);
    open_size_ = open;
  }
  // A run of NUL bytes (a hole of the file): valid unless it cuts a sequence.
  void zeros() {
    if (open_size_ != 0) valid_ = false;
    open_size_ = 0;
  }
  // At the end of the file a sequence still open is cut short.
  [[nodiscard]] bool valid_at_end() const { return valid_ && open_size_ == 0; }

 private:
  // The length a lead byte announces (a byte no sequence begins with counts as its own; the check
  // of the completed sequence refuses it).
  static std::size_t sequence_length(char lead) {
    const auto byte = static_cast<unsigned char>(lead);
    return byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
  }
  // How many bytes at the end of `bytes` begin a sequence that they do not complete.
  static std::size_t open_tail(std::string_view bytes) {
    for (std::size_t back = 1; back <= 3 && back <= bytes.size(); ++back) {
      const char byte = bytes[bytes.size() - back];
      if ((static_cast<unsigned char>(byte) & 0xC0) == 0x80) continue;  // a continuation byte
      return sequence_length(byte) > back ? back : 0;
    }
    return 0;
  }

  bool valid_ = true;
  char open_[4] = {};
  std::size_t open_size_ = 0;
};

// The part of a file past the NUL byte that ends its kept text: read to check it, not kept. The
// holes of a sparse file, which read as NUL bytes, are skipped where the file system tells them
// (lseek's SEEK_DATA), so a file of gigabytes of holes costs what its data costs.
Status check_rest(int fd, SizeRules& sizes, Utf8Stream& utf8) {
  constexpr std::size_t kPiece = 64 * 1024;
  const std::unique_ptr<char[]> piece(new char[kPiece]);
  for (;;) {
    const auto at = static_cast<off_t>(sizes.total());
    off_t data = ::lseek(fd, at, SEEK_DATA);
    if (data < 0 && errno == ENXIO) data = ::lseek(fd, 0, SEEK_END);  // no data from here on
    // Where the file system cannot tell (a pseudo-file), data < 0 and every byte is read.
    if (data > at) {
      utf8.zeros();
      if (Status counted = sizes.take(static_cast<std::uint64_t>(data - at)); !counted.ok()) return counted;
    }
    if (data >= 0 && ::lseek(fd, std::max(data, at), SEEK_SET) < 0) return os_error(errno);

    Result<std::size_t> got = read_fully(fd, piece.get(), kPiece);
    if (!got.ok()) return std::move(got).error();
    if (got.value() == 0) return ok_status();
    if (Status counted = sizes.take(got.value()); !counted.ok()) return counted;
    utf8.check(std::string_view(piece.get(), got.value()));
  }
}

// How much of a file a kept read takes in its first step: all of it, unless the file may be
// sparse (fewer bytes allocated than its size says) and only its text through a NUL byte is
// kept; then what is allocated, or 1 MiB, and the read grows from there while no NUL comes.
std::size_t first_step(const struct stat& status, TextKept kept) {
  const auto reported = static_cast<std::uint64_t>(status.st_size);
  if (kept == TextKept::Whole) return static_cast<std::size_t>(reported);
  const std::uint64_t allocated = static_cast<std::uint64_t>(status.st_blocks) * 512;
  return static_cast<std::size_t>(std::min(reported, std::max<std::uint64_t>(allocated, std::uint64_t{1} << 20)));
}

}  // namespace

Status read_open_utf8_file_into(const FileDescriptor& file, const struct stat& status, std::uint64_t max_bytes,
                                const char* too_large_text, TextKept kept, std::string& text, std::uint64_t& size) {
  text.clear();
  size = 0;
  if (S_ISDIR(status.st_mode)) return os_error(EISDIR);
  if (!S_ISREG(status.st_mode)) return os_error(EINVAL);
  const auto reported = static_cast<std::uint64_t>(status.st_size);
  if (reported > max_bytes) return Error(too_large_text);

  // The file may have grown since fstat, and a pseudo-file's size tells nothing (procfs and sysfs
  // report 0): the read goes on until end of file, but no further than the margin past the
  // reported size, which no honest file needs (/proc/self/pagemap would yield 256 GiB). Up to the
  // reported size the bytes go straight into `text`; past it a small buffer takes what comes, so
  // that the usual case, nothing more, neither grows nor copies the text.
  SizeRules sizes(reported, max_bytes, too_large_text);
  std::size_t nul = std::string::npos;  // where the kept text ends, when it ends at a NUL
  std::size_t step = first_step(status, kept);
  bool at_end = false;
  while (!at_end && nul == std::string::npos) {
    const std::size_t filled = text.size();
    std::size_t got = 0;
    if (filled < reported) {
      text.resize(filled + std::min<std::uint64_t>(step, reported - filled));
      Result<std::size_t> read = read_fully(file.get(), text.data() + filled, text.size() - filled);
      if (!read.ok()) return std::move(read).error();
      got = read.value();
      at_end = filled + got < text.size();  // the file shrank since fstat
      step = text.size();                   // each step doubles what is kept
    } else {
      char more[4096];
      Result<std::size_t> read = read_fully(file.get(), more, sizeof more);
      if (!read.ok()) return std::move(read).error();
      got = read.value();
      at_end = got < sizeof more;
      text.append(more, got);
    }
    text.resize(filled + got);
    if (Status counted = sizes.take(got); !counted.ok()) return counted;
    if (kept == TextKept::ThroughFirstNul) {
      if (const void* found = std::memchr(text.data() + filled, 0, got)) {
        nul = static_cast<std::size_t>(static_cast<const char*>(found) - text.data());
      }
    }
  }
  if (nul != std::string::npos) {
    // What was read past the NUL is checked like the rest of the file, and let go.
    Utf8Stream rest;
    rest.check(std::string_view(text).substr(nul + 1));
    text.resize(nul + 1);
    if (!at_end) {
      if (Status checked = check_rest(file.get(), sizes, rest); !checked.ok()) return checked;
    }
    if (!rest.valid_at_end()) return Error(kInvalidUtf8Text);
  }
  size = sizes.total();
  if (!is_valid_utf8(text)) return Error(kInvalidUtf8Text);
  return ok_status();
}

}  // namespace detect
