/*
 * Collects evidence as (framework id, text, weight) items: each id and each text gets a number
 * once, in first-seen order, and each pair is stored once, with a later write replacing only its
 * weight. Three hash tables, each with its own seeded key, map hashes to positions in the id, text
 * and item lists. `by_framework` returns the items grouped by id number, keeping write order
 * within each id.
 */
#include "walker/framework_evidence.h"

#include <cstring>

#include "common/seeded_hash.h"

namespace detect {

FrameworkEvidence::FrameworkEvidence(HashSeeds& seeds)
    : framework_key_(seeds.next()), text_key_(seeds.next()), item_key_(seeds.next()) {}

// Returns the name's position in `names`; an unseen name is appended and its new position entered
// in `table`, so positions run 0, 1, 2 in first-seen order.
std::uint32_t FrameworkEvidence::number(std::vector<std::string>& names, PositionTable& table, HashKey key,
                                        std::string_view name) {
  const std::uint64_t hash = siphash13(key, name);
  const auto is_name = [&](std::uint32_t position) { return names[position] == name; };
  std::uint32_t found = table.find(hash, is_name);
  if (found == PositionTable::kNone) {
    found = static_cast<std::uint32_t>(names.size());
    names.emplace_back(name);
    table.find_or_insert(hash, found, is_name);
  }
  return found;
}

// Gives kNone for an id never put.
std::uint32_t FrameworkEvidence::find_framework(std::string_view framework_id) const {
  return framework_table_.find(siphash13(framework_key_, framework_id),
                               [&](std::uint32_t position) { return frameworks_[position] == framework_id; });
}

void FrameworkEvidence::put(std::string_view framework_id, std::string_view text, float weight) {
  const EvidenceItem item{number(frameworks_, framework_table_, framework_key_, framework_id),
                          number(texts_, text_table_, text_key_, text), weight};
  // The pair's two numbers laid side by side as 8 bytes, hashed as one key.
  char pair[2 * sizeof(std::uint32_t)];
  std::memcpy(pair, &item.framework, sizeof item.framework);
  std::memcpy(pair + sizeof item.framework, &item.text, sizeof item.text);
  const std::uint32_t position = item_table_.find_or_insert(
      siphash13(item_key_, std::string_view(pair, sizeof pair)), static_cast<std::uint32_t>(items_.size()),
      [&](std::uint32_t at) { return items_[at].framework == item.framework && items_[at].text == item.text; });
  // find_or_insert returns the offered position, items_.size(), only for a new pair; otherwise it
  // returns the stored pair's position.
  if (position == items_.size()) {
    items_.push_back(item);
  } else {
    items_[position].weight = weight;
  }
}

std::vector<EvidenceItem> FrameworkEvidence::by_framework() const {
  // A counting sort by id, stable: each id's pairs keep their order.
  std::vector<std::size_t> start(frameworks_.size() + 1, 0);
  for (const EvidenceItem& item : items_) ++start[item.framework + 1];
  // Shifted counts become start offsets: items of ids 1, 0, 1 give counts [0,1,2], starts [0,1,3],
  // and are placed at 1, 0, 2.
  for (std::size_t i = 1; i < start.size(); ++i) start[i] += start[i - 1];
  std::vector<EvidenceItem> grouped(items_.size());
  for (const EvidenceItem& item : items_) grouped[start[item.framework]++] = item;
  return grouped;
}

}  // namespace detect
