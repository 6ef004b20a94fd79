// The pattern test, and the matcher that spares repeating it.
#include "functions/pattern_thresholds.h"

#include <algorithm>
#include <bit>
#include <limits>
#include <string_view>

namespace detect {
namespace {

// Packs the three traits into bits 0, 1 and 2, so one uint32 measure holds them all: a loop plus a
// branch on an LLM result gives 1 | 4 = 5.
std::uint8_t flag_bits(bool loop, bool parallel, bool branch_on_llm) {
  return static_cast<std::uint8_t>((loop ? 1 : 0) | (parallel ? 2 : 0) | (branch_on_llm ? 4 : 0));
}

// The traits a pack tests at all: a bit is set for each flag the pack specifies, whether as true
// or as false.
std::uint8_t mask_of(const PatternMatch& match) {
  return flag_bits(match.has_loop.has_value(), match.has_parallel.has_value(), match.has_branch_on_llm.has_value());
}

// The value each tested trait must have; an untested trait is 0 both here and in the mask, so it
// never decides.
std::uint8_t wanted_of(const PatternMatch& match) {
  return flag_bits(match.has_loop.value_or(false), match.has_parallel.value_or(false),
                   match.has_branch_on_llm.value_or(false));
}

}  // namespace

// Hashes the profile's raw bytes under the matcher's own key, so functions with equal counts and
// flags share one cache entry.
std::size_t PatternMatcher::ProfileHash::operator()(const Profile& profile) const {
  return siphash13(key, std::string_view(reinterpret_cast<const char*>(profile.data()), sizeof profile));
}

std::size_t PatternMatcher::ValueHash::operator()(std::uint64_t measure_and_value) const {
  return siphash13(key, std::string_view(reinterpret_cast<const char*>(&measure_and_value), sizeof measure_and_value));
}

// Packs with identical bounds form one section, which is tested once for all of them; a section
// lists its packs in ascending position because positions are appended in order.
PatternMatcher::PatternMatcher(const std::vector<PatternPack>& packs, HashSeeds& seeds)
    : sets_(0, ValueHash{seeds.next()}), profiles_(0, ProfileHash{seeds.next()}) {
  // An absent minimum becomes 0 and an absent maximum the largest value, so each measure is a
  // closed interval that an absent bound never narrows.
  constexpr std::uint32_t kNone = 0, kAll = std::numeric_limits<std::uint32_t>::max();
  TextMap<std::uint32_t> known(seeds.next());
  for (std::uint32_t position = 0; position < packs.size(); ++position) {
    const PatternMatch& m = packs[position].match;
    // Agent spawns and branches have only a minimum; the flags pair is (mask, wanted) rather than
    // (low, high), and lets_through reads it that way.
    const std::array<std::uint32_t, 2 * kMeasures> bounds{
        m.min_llm_calls_per_function.value_or(kNone),    m.max_llm_calls_per_function.value_or(kAll),
        m.min_tool_calls_per_function.value_or(kNone),   m.max_tool_calls_per_function.value_or(kAll),
        m.min_agent_spawns_per_function.value_or(kNone), kAll,
        m.min_branches.value_or(kNone),                  kAll,
        mask_of(m),                                      wanted_of(m)};
    const std::string_view key(reinterpret_cast<const char*>(bounds.data()), sizeof bounds);
    // A new bound set opens a section: its bounds become column k of low_ and high_, where k is
    // the section's index.
    if (known.try_insert(key, static_cast<std::uint32_t>(section_packs_.size()))) {
      for (std::size_t measure = 0; measure < kMeasures; ++measure) {
        low_[measure].push_back(bounds[2 * measure]);
        high_[measure].push_back(bounds[2 * measure + 1]);
      }
      section_packs_.emplace_back();
    }
    section_packs_[*known.find(key)].push_back(position);
  }
  // The bitset width in 64-bit words: 70 sections take 2 words.
  words_per_set_ = (section_packs_.size() + 63) / 64;
}

bool PatternMatcher::lets_through(std::size_t measure, std::size_t k, std::uint32_t value) const {
  // Flags pass when the tested bits equal the wanted ones: mask 3 with wanted 1 (loop required,
  // parallel forbidden) lets 5 through, since 5 & 3 = 1, and rejects 3.
  if (measure == kFlags) return (value & low_[measure][k]) == high_[measure][k];
  return low_[measure][k] <= value && value <= high_[measure][k];
}

// Gives the offset in set_words_ of the bitset of sections that let `value` through on `measure`;
// it is computed once per pair and kept until the cache is cleared.
std::size_t PatternMatcher::set_of(std::size_t measure, std::uint32_t value) {
  const std::uint64_t key = std::uint64_t{measure} << 32 | value;
  if (const auto known = sets_.find(key); known != sets_.end()) return known->second;
  const std::size_t begin = set_words_.size();
  set_words_.resize(begin + words_per_set_);
  for (std::size_t k = 0; k < section_packs_.size(); ++k)
    if (lets_through(measure, k, value)) set_words_[begin + k / 64] |= std::uint64_t{1} << (k % 64);
  sets_.emplace(key, begin);
  return begin;
}

std::span<const std::uint32_t> PatternMatcher::packs_met(const FunctionMetrics& metrics) {
  const Profile profile{metrics.llm_call_count, metrics.tool_call_count, metrics.agent_spawn_count,
                        metrics.max_branches,
                        flag_bits(metrics.has_loop, metrics.has_parallel, metrics.has_branch_on_llm)};
  // A profile seen before returns its stored stretch of met_ without testing anything.
  auto [entry, added] = profiles_.try_emplace(profile, Stretch{met_.size(), 0});
  Stretch& stretch = entry->second;
  const auto packs_of_profile = [&] { return std::span<const std::uint32_t>(met_).subspan(stretch.begin, stretch.size); };
  if (!added || section_packs_.empty()) return packs_of_profile();

  // Room for this profile's sets is made first, so that none is dropped while the others are used.
  if (set_words_.size() + kMeasures * words_per_set_ > std::max(kMaxSetWords, kMeasures * words_per_set_)) {
    // Clearing drops every cached set. Because it happens before this profile's sets are made, the
    // five offsets taken below all stay valid.
    sets_.clear();
    set_words_.clear();
  }
  std::array<std::size_t, kMeasures> sets{};
  for (std::size_t measure = 0; measure < kMeasures; ++measure) sets[measure] = set_of(measure, profile[measure]);
  std::size_t sections_met = 0;
  // ANDs the per-measure bitsets, so a bit left set is a section that passes every measure;
  // countr_zero takes the lowest set bit, and bits &= bits - 1 clears it.
  for (std::size_t word = 0; word < words_per_set_; ++word) {
    std::uint64_t bits = ~std::uint64_t{0};
    for (const std::size_t set : sets) bits &= set_words_[set + word];
    for (; bits != 0; bits &= bits - 1) {
      const std::size_t section = word * 64 + static_cast<std::size_t>(std::countr_zero(bits));
      met_.insert(met_.end(), section_packs_[section].begin(), section_packs_[section].end());
      ++sections_met;
    }
  }
  // Each section's packs are ascending; the packs of several sections interleave, and are sorted.
  if (sections_met > 1) std::sort(met_.begin() + static_cast<std::ptrdiff_t>(stretch.begin), met_.end());
  // met_ only grows by appending, so the stretches of earlier profiles keep their offsets.
  stretch.size = met_.size() - stretch.begin;
  return packs_of_profile();
}

}  // namespace detect
