// The pack folder loaders: every entry named *.yaml, in the order the folder lists them, read into a
// pack record; blank files pass silently, bad and wrong-kind packs and files past kMaxPackBytes become
// warnings, and a folder or file that cannot be read ends the load. One file under many names (links)
// is read under the first kMaxVisitsPerIdentity of them only.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/file_descriptor.h"
#include "common/file_identity.h"
#include "common/folder_listing.h"
#include "common/open_file.h"
#include "detect/io.h"
#include "detect/packs.h"
#include "detect/path.h"

namespace detect {

namespace {

bool is_pack_name(std::string_view name) { return has_extension(name, "yaml"); }

// The room made at once for the packs of a folder: enough for the largest folders met, while a
// folder of millions of names (blank files, links to one file) reserves no more than 46 MB of
// address space for records it may never hold.
constexpr std::size_t kReservedPacks = std::size_t{1} << 17;

std::string skipping(const std::string& path, std::string_view reason) {
  return "skipping " + path_to_text(path) + ": " + std::string(reason);
}

// What differs between the two loaders.
struct FrameworkKind {
  using Pack = FrameworkPack;
  static PackRead<Pack> read(std::string_view text, HashSeeds& seeds) { return read_framework_pack(text, seeds); }
  static std::string read_failed(const std::string& path, const PackReadError&) {
    // The reading error stays beneath this fixed text and is never shown.
    return skipping(path, "parsing framework pack YAML");
  }
  static bool right_kind(const Pack& pack) { return pack.kind == "framework"; }
  static std::string wrong_kind(const std::string& path, const Pack& pack) {
    return skipping(path, "pack id=" + pack.id + " has kind=" + pack.kind + ", expected `framework`");
  }
};

struct PatternKind {
  using Pack = PatternPack;
  static PackRead<Pack> read(std::string_view text, HashSeeds& seeds) { return read_pattern_pack(text, seeds); }
  static std::string read_failed(const std::string& path, const PackReadError& error) {
    return skipping(path, error.display());
  }
  static bool right_kind(const Pack& pack) { return pack.kind == "pattern"; }
  static std::string wrong_kind(const std::string& path, const Pack& pack) {
    return skipping(path, "kind=" + pack.kind + " (expected pattern)");
  }
};

template <typename Kind>
Result<std::vector<typename Kind::Pack>> load_packs(const std::string& dir, std::vector<std::string>& warnings,
                                                    HashSeeds& seeds) {
  std::vector<typename Kind::Pack> packs;
  // A folder whose status cannot be had holds no packs (unless the kernel had no memory to tell);
  // a path with a NUL byte names no file at all.
  struct stat status {};
  if (dir.find('\0') != std::string::npos) return packs;
  if (::stat(dir.c_str(), &status) != 0) {
    throw_if_out_of_memory(errno);
    return packs;
  }

  VisitCounts visits(seeds.next());
  ReadOpener opener;
  // Opened as opendir opens a folder, and listed whole before the first pack is read: an entry
  // error still ends the load after the entries listed before it, as when the listing streams.
  const FileDescriptor folder(::open(dir.c_str(), O_RDONLY | O_NONBLOCK | O_DIRECTORY | O_CLOEXEC));
  if (!folder.valid()) return Error(io_error_text(errno)).context("reading " + path_to_text(dir));
  ListingBuffer buffer;
  FolderListing listing = FolderListing::read(folder.get(), is_pack_name, buffer);
  // Room for a pack from every listed name at once (up to kReservedPacks), rather than a list that
  // doubles as it goes: over 100,000 packs the doubling moved each pack once more on average and
  // touched more than twice the memory the packs take, 7% of the time loading them took.
  packs.reserve(std::min(listing.size(), kReservedPacks));
  while (const std::optional<FolderListing::Entry> entry = listing.next()) {
    const std::string_view name = entry->name;  // NUL-terminated: a view into the listing
    const std::string path = join_path(dir, name);
    // Links can make one pack file appear under any number of names; it is read under the first
    // few only, as the walk does with a source file. The status is the open file's; one that cannot
    // be opened is asked for its status by name, so that it counts its visits all the same.
    // An entry the listing calls a regular file adds no link to the folder's path, so it is opened
    // from the open folder in one step, as its whole path would open it; anything else (a link,
    // which the system counts along the whole path, or a path too long to name) by its whole path.
    std::string text;
    FileDescriptor file;
    struct stat pack_status {};
    const bool from_folder = entry->type == DT_REG && path.size() < PATH_MAX;
    Status read = opener.open(from_folder ? folder.get() : AT_FDCWD, from_folder ? name.data() : path.c_str(), file,
                              pack_status);
    if (!read.ok()) {
      if (::stat(path.c_str(), &pack_status) == 0 && !visits.admit(pack_status)) continue;
    } else {
      if (!visits.admit(pack_status)) continue;
      read = read_open_utf8_file_into(file, pack_status, kMaxPackBytes, kPackTooLargeText, text);
    }
    if (!read.ok()) {
      // A file refused for its size spoils only itself; any other failure to read ends the load.
      if (read.error().message() == kPackTooLargeText) {
        warnings.push_back(skipping(path, kPackTooLargeText));
        continue;
      }
      return std::move(read).error().context("reading pack " + path_to_text(path));
    }
    if (is_blank_yaml(text)) continue;
    PackRead<typename Kind::Pack> pack = Kind::read(text, seeds);
    if (!pack.ok()) {
      warnings.push_back(Kind::read_failed(path, pack.error()));
    } else if (!Kind::right_kind(pack.value())) {
      warnings.push_back(Kind::wrong_kind(path, pack.value()));
    } else {
      packs.push_back(std::move(pack).value());
    }
  }
  if (listing.failure() != 0) return Error(io_error_text(listing.failure()));
  return packs;
}

}  // namespace

Result<std::vector<FrameworkPack>> load_framework_packs(const std::string& dir, std::vector<std::string>& warnings,
                                                        HashSeeds& seeds) {
  return load_packs<FrameworkKind>(dir, warnings, seeds);
}

Result<std::vector<PatternPack>> load_pattern_packs(const std::string& dir, std::vector<std::string>& warnings,
                                                    HashSeeds& seeds) {
  return load_packs<PatternKind>(dir, warnings, seeds);
}

Result<std::vector<FrameworkPack>> load_framework_packs(const std::string& dir, std::vector<std::string>& warnings) {
  HashSeeds seeds;
  return load_framework_packs(dir, warnings, seeds);
}

Result<std::vector<PatternPack>> load_pattern_packs(const std::string& dir, std::vector<std::string>& warnings) {
  HashSeeds seeds;
  return load_pattern_packs(dir, warnings, seeds);
}

}  // namespace detect
