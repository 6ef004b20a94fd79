// Memory for the few buffers of one analysis that can grow large (the texts of the bulk records,
// the record lists, the JSON text). Below 1 MiB a block is ordinary heap memory (malloc and
// realloc); from 1 MiB on it is taken from the system in whole pages, aligned to a huge page, and
// grows by remapping, which moves pages instead of copying bytes. Below that none of it pays,
// while every mapping costs system calls and, when it goes, a flush of the address translations:
// a small analysis repeated over and over then spends a third of its time in the kernel. The heap
// keeps what a call freed for the next one.
//
// The pages are not asked for as huge pages. A huge page needs 2 MiB of free memory in one piece,
// and in a virtual machine that hands its free memory back to the host such memory is mostly
// memory the host has to supply again on first touch, at a tenth of the speed or less of memory
// freed a moment ago; small pages come first from what the system freed lately. A call a few
// seconds after the last one then spends about a quarter less CPU time on a large tree; only calls
// run back to back on a quiet machine, each finding the huge pages the one before just freed, can
// be a few percent slower.
#pragma once

#include <cstddef>
#include <utility>

namespace detect {

class LargeBlock {
 public:
  // Blocks of this capacity and more live in pages of their own; smaller ones on the heap.
  static constexpr std::size_t kPagesFrom = std::size_t{1} << 20;
  // The huge page of x86-64 and most other systems: a paged block starts at one, spans whole
  // ones and gives memory back in whole ones, so that where the system backs it with huge pages
  // of its own accord none is split into small pages.
  static constexpr std::size_t kHugePageSize = std::size_t{2} << 20;

  LargeBlock() = default;
  LargeBlock(LargeBlock&& other) noexcept
      : data_(std::exchange(other.data_, nullptr)), capacity_(std::exchange(other.capacity_, 0)) {}
  LargeBlock& operator=(LargeBlock&& other) noexcept {
    std::swap(data_, other.data_);
    std::swap(capacity_, other.capacity_);
    return *this;
  }
  LargeBlock(const LargeBlock&) = delete;
  LargeBlock& operator=(const LargeBlock&) = delete;
  ~LargeBlock() { release(); }

  // Room for at least `capacity` bytes in all, the bytes held so far kept in place or moved
  // along; false (and the block unchanged) when the system has no memory to give.
  [[nodiscard]] bool grow_to(std::size_t capacity);
  void release();
  // Gives the whole pages that lie inside bytes [from, to) back to the system, which then no
  // longer counts them as resident; their bytes are not to be read again. For a block that is
  // read once from front to back, so that it does not stay in memory beside what is made of it.
  // A heap block keeps its memory: it is small.
  void discard(std::size_t from, std::size_t to);

  [[nodiscard]] char* data() const { return data_; }
  [[nodiscard]] std::size_t capacity() const { return capacity_; }

 private:
  char* data_ = nullptr;
  std::size_t capacity_ = 0;  // below kPagesFrom exactly when the block is on the heap
};

}  // namespace detect
