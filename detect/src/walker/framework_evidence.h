// Framework evidence, of one file's pass or of a whole run: framework id -> evidence text ->
// weight, where writing an (id, text) pair that is present replaces its weight and keeps its
// place. Candidates are listed in the order their ids were first written and each one's weights
// are summed in the order its texts were first written, so the same tree always gives the same
// manifest.
//
// The pairs are kept flat, in one list in the order each was first written, with the ids and the
// texts numbered once each, rather than as a table per id: a run over many frameworks then costs
// a few hashes and no allocation per pair, instead of a table of its own per id. The order per id
// is that list's order restricted to the id, which `by_framework` gathers when it is needed.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/position_table.h"
#include "detect/hash_seeds.h"

namespace detect {

struct EvidenceItem {
  std::uint32_t framework = 0;  // the id's number, in first-written order
  std::uint32_t text = 0;       // the text's number
  float weight = 0.0f;
};

class FrameworkEvidence {
 public:
  // The hash keys of its tables come from `seeds`.
  explicit FrameworkEvidence(HashSeeds& seeds);

  // Writes `weight` under (framework_id, text).
  void put(std::string_view framework_id, std::string_view text, float weight);

  [[nodiscard]] bool empty() const { return items_.empty(); }
  [[nodiscard]] std::size_t framework_count() const { return frameworks_.size(); }
  [[nodiscard]] const std::string& framework_id(std::uint32_t framework) const { return frameworks_[framework]; }
  [[nodiscard]] const std::string& text(std::uint32_t text) const { return texts_[text]; }
  // The number of `framework_id`, or PositionTable::kNone when it has no evidence.
  [[nodiscard]] std::uint32_t find_framework(std::string_view framework_id) const;

  // Every pair once, in the order each was first written, with its last weight.
  [[nodiscard]] std::span<const EvidenceItem> items() const { return items_; }
  // The same pairs grouped by id: ids in first-written order, each id's pairs in the order they
  // were first written.
  [[nodiscard]] std::vector<EvidenceItem> by_framework() const;

 private:
  std::uint32_t number(std::vector<std::string>& names, PositionTable& table, HashKey key, std::string_view name);

  HashKey framework_key_;
  HashKey text_key_;
  HashKey item_key_;
  std::vector<std::string> frameworks_;
  PositionTable framework_table_;
  std::vector<std::string> texts_;
  PositionTable text_table_;
  std::vector<EvidenceItem> items_;
  PositionTable item_table_;  // by (framework, text)
};

}  // namespace detect
