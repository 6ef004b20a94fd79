// The steps of manifest assembly that stand on their own: the run's call-category table, the
// import evidence of one file, and scoring one framework's evidence into a candidate.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/seeded_hash.h"
#include "detect/manifest.h"
#include "detect/packs.h"
#include "manifest/import_rule_index.h"
#include "metrics/call_category.h"
#include "names/names.h"
#include "walker/file_pass.h"

namespace detect {

// Idiom rules of the four call categories, pack by pack in load order and within a pack in the
// fixed category order llm_call, tool_call, agent_spawn, parallel_call; a later rule naming the
// same call takes it over.
[[nodiscard]] CallCategoryTable build_call_categories(const std::vector<FrameworkPack>& packs, HashKey key);

// "import:{module}" for every import rule whose module one of the file's import targets is,
// lies under, or is the top package of; written straight into the run's evidence, one item per
// rule, pack by pack in load order and each pack's rules in list order. `rules` belongs to the run
// and remembers what it wrote: the items an earlier file wrote are not written again.
void add_import_evidence(ImportRuleIndex& rules, const ImportAliases& aliases, FrameworkEvidence& run_evidence);

// One framework's candidate from its pairs in the order they were first written (`items`, not
// empty, all of one id): `display_name` (the id itself when none), weights summed in single
// precision from -0.0 in that order, capped at 1.0 (a NaN sum gives 1.0), rules sorted bytewise.
[[nodiscard]] FrameworkCandidate make_candidate(const FrameworkEvidence& evidence, std::span<const EvidenceItem> items,
                                                const std::string* display_name);

// Every framework of the run's evidence as a candidate, in the order their ids were first
// written, stably sorted by descending confidence; each named after the first pack in load order
// with its id. The packs are looked up in the evidence's own table of ids, so the candidates cost
// what the packs and the evidence hold, not their product.
[[nodiscard]] std::vector<FrameworkCandidate> score_candidates(const std::vector<FrameworkPack>& packs,
                                                               const FrameworkEvidence& run_evidence);

}  // namespace detect
