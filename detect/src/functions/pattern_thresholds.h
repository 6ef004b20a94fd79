// Which pattern packs a function meets: those whose `match` thresholds its metrics meet. Every
// constraint a pack sets must hold; one it leaves out always holds. Bounds are inclusive, and a
// minimum above its maximum simply matches nothing.
//
// Testing every function against every pack would cost their product, with no output to show for
// most of it (100,000 packs that match nothing over 60,000 functions). So the matcher, which lives
// for one analysis, works on the distinct `match` sections (identical packs are tested as one) and
// the distinct profiles of the five measures the test reads (LLM calls, tool calls, agent spawns,
// branches, the three flags), and remembers the packs that each profile met: a function whose
// profile was met before costs only its hits. A new profile is answered from one set of sections
// per measure and value (those that the value of that measure meets), made once when the value is
// first met and kept; the profile's sections are where all five sets agree, 64 sections a step.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <unordered_map>
#include <vector>

#include "common/seeded_hash.h"
#include "detect/packs.h"
#include "metrics/metrics.h"

namespace detect {

class PatternMatcher {
 public:
  PatternMatcher(const std::vector<PatternPack>& packs, HashSeeds& seeds);

  // The positions in the pack list of the packs whose `match` the metrics meet, ascending. The
  // view lasts until the next call.
  [[nodiscard]] std::span<const std::uint32_t> packs_met(const FunctionMetrics& metrics);

 private:
  // The measures the test reads, in this order; the flags are has_loop, has_parallel and
  // has_branch_on_llm in bits 0 to 2.
  static constexpr std::size_t kMeasures = 5;
  static constexpr std::size_t kFlags = 4;
  using Profile = std::array<std::uint32_t, kMeasures>;
  // Keyed: the counts come from a tree nobody vetted.
  struct ProfileHash {
    HashKey key;
    std::size_t operator()(const Profile& profile) const;
  };
  struct ValueHash {
    HashKey key;
    std::size_t operator()(std::uint64_t measure_and_value) const;
  };
  // The packs a profile meets: a stretch of `met_`.
  struct Stretch {
    std::size_t begin;
    std::size_t size;
  };
  // The kept sets of sections take at most this many words; past it they are dropped and made
  // again as needed, which costs what testing every section would.
  static constexpr std::size_t kMaxSetWords = std::size_t{4} << 20;  // 32 MiB

  // Whether section `k` lets `value` of `measure` through.
  [[nodiscard]] bool lets_through(std::size_t measure, std::size_t k, std::uint32_t value) const;
  // Where the set of sections that `value` of `measure` meets begins in `set_words_`.
  std::size_t set_of(std::size_t measure, std::uint32_t value);

  // The distinct sections in the order first met, each constraint made a bound, so that sections
  // that mean the same are one: by measure, the least and the most value let through (a minimum
  // left out is 0, a maximum UINT32_MAX); for the flags, the mask of the flags set and their
  // wanted bits instead.
  std::array<std::vector<std::uint32_t>, kMeasures> low_;
  std::array<std::vector<std::uint32_t>, kMeasures> high_;
  std::vector<std::vector<std::uint32_t>> section_packs_;  // by section: the packs' positions, ascending
  std::size_t words_per_set_ = 0;

  std::unordered_map<std::uint64_t, std::size_t, ValueHash> sets_;  // (measure << 32 | value) -> offset
  std::vector<std::uint64_t> set_words_;
  std::unordered_map<Profile, Stretch, ProfileHash> profiles_;
  std::vector<std::uint32_t> met_;
};

}  // namespace detect
