// Files and folders told apart by what they are rather than by the path that reached them: the
// device and inode numbers of their status. Symbolic links, hard links and bind mounts let many
// paths lead to one file, and each level of links can double their number, so whatever follows
// paths counts its visits per identity to keep its work proportional to the tree itself.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <unordered_set>
#include <vector>

#include "common/position_table.h"
#include "common/seeded_hash.h"

namespace detect {

// How many times one call may use the same file or folder. A project commonly reaches a folder
// under its own name and under a link or two (`src`, and `lib` pointing at it): three lets every
// such path be walked as before, while a tree of links that reaches one folder along 2^40 paths
// costs at most three times what it would cost without its links.
inline constexpr std::uint8_t kMaxVisitsPerIdentity = 3;

struct FileIdentity {
  dev_t device = 0;
  ino_t inode = 0;

  static FileIdentity of(const struct stat& status) { return {status.st_dev, status.st_ino}; }
  friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

// Keyed like the text tables: the numbers come from a tree nobody vetted.
struct FileIdentityHash {
  HashKey key;
  std::size_t operator()(const FileIdentity& identity) const;
};

using FileIdentitySet = std::unordered_set<FileIdentity, FileIdentityHash>;

// The visits made so far, one counter per distinct identity. Every file a walk or a pack folder
// meets is counted, so this is asked once per entry: the counters lie in one list and a flat table
// finds them (a node-based map, scattered among the pack texts and parser buffers, spent 6% of
// loading 100,000 packs in its lookups).
class VisitCounts {
 public:
  explicit VisitCounts(HashKey key) : hash_{key} {}

  // Counts one more visit of the file that `status` describes; false, counting nothing, once that
  // file has had kMaxVisitsPerIdentity.
  [[nodiscard]] bool admit(const struct stat& status) {
    const FileIdentity identity = FileIdentity::of(status);
    const auto next = static_cast<std::uint32_t>(counts_.size());
    const std::uint32_t at = table_.find_or_insert(
        hash_(identity), next, [&](std::uint32_t position) { return counts_[position].identity == identity; });
    if (at == next) {
      counts_.push_back(Count{identity, 1});
      return true;
    }
    std::uint8_t& count = counts_[at].visits;
    if (count == kMaxVisitsPerIdentity) return false;
    ++count;
    return true;
  }

 private:
  struct Count {
    FileIdentity identity;
    std::uint8_t visits = 0;
  };

  FileIdentityHash hash_;
  std::vector<Count> counts_;
  PositionTable table_;
};

}  // namespace detect
