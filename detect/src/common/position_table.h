// A hash table of positions in a list that its owner keeps: the owner hashes each key with its
// secret key (siphash13) and, when two hashes agree, tells whether the key at a position is the
// one sought. The table itself is one flat array of 8-byte slots, kept at most half full and
// probed linearly, so a lookup costs the owner's hash and mostly a single cache line however many
// keys there are, and an insertion allocates nothing but, now and then, the doubled array. The
// node-based std::unordered_map costs an allocation per key and a few scattered reads per lookup,
// which over the hundred thousand keys of a large run were most of its time. The hashes are
// keyed, so crafted keys cannot gather in one run of slots.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <vector>

namespace detect {

class PositionTable {
 public:
  static constexpr std::uint32_t kNone = UINT32_MAX;

  // The position under `hash` whose key `is_key(position)` confirms, or kNone.
  template <typename IsKey>
  [[nodiscard]] std::uint32_t find(std::uint64_t hash, IsKey&& is_key) const {
    if (slots_.empty()) return kNone;
    const std::uint32_t tag = tag_of(hash);
    for (std::size_t i = tag & mask();; i = (i + 1) & mask()) {  // ends at an empty slot: never full
      const Slot& slot = slots_[i];
      if (slot.position == kNone) return kNone;
      if (slot.tag == tag && is_key(slot.position)) return slot.position;
    }
  }

  // The position found as `find` finds it; when there is none, `position` is stored under `hash`
  // and returned.
  template <typename IsKey>
  std::uint32_t find_or_insert(std::uint64_t hash, std::uint32_t position, IsKey&& is_key) {
    if (2 * (size_ + 1) > slots_.size()) grow();
    const std::uint32_t tag = tag_of(hash);
    for (std::size_t i = tag & mask();; i = (i + 1) & mask()) {
      Slot& slot = slots_[i];
      if (slot.position == kNone) {
        slot = Slot{position, tag};
        ++size_;
        return position;
      }
      if (slot.tag == tag && is_key(slot.position)) return slot.position;
    }
  }

  [[nodiscard]] std::size_t size() const { return size_; }

 private:
  struct Slot {
    std::uint32_t position = kNone;
    std::uint32_t tag = 0;  // the hash folded to 32 bits: it places the slot, and filters compares
  };

  static std::uint32_t tag_of(std::uint64_t hash) {
    return static_cast<std::uint32_t>(hash) ^ static_cast<std::uint32_t>(hash >> 32);
  }
  [[nodiscard]] std::size_t mask() const { return slots_.size() - 1; }

  // Doubles the array (16 slots at first) and places every position again by its tag; a table
  // placed by 32-bit tags holds at most 2^31 keys, more than a run's memory could list.
  void grow() {
    const std::size_t count = slots_.empty() ? 16 : 2 * slots_.size();
    if (count > (std::size_t{1} << 32)) throw std::bad_alloc();
    std::vector<Slot> old(count);
    old.swap(slots_);
    for (const Slot& slot : old) {
      if (slot.position == kNone) continue;
      std::size_t i = slot.tag & mask();
      while (slots_[i].position != kNone) i = (i + 1) & mask();
      slots_[i] = slot;
    }
  }

  std::vector<Slot> slots_;  // a power of two in size, or empty until the first insertion
  std::size_t size_ = 0;
};

}  // namespace detect
