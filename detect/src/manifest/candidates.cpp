// Scoring the run's framework evidence into candidates.
#include <algorithm>
#include <cmath>

#include "manifest/assembly.h"

namespace detect {

PackDisplayNames::PackDisplayNames(const std::vector<FrameworkPack>& packs, HashKey key) : names_(key) {
  // The first pack with an id names it: a later one with the same id leaves the entry alone.
  for (const FrameworkPack& pack : packs) (void)names_.try_insert(pack.id, &pack.display_name);
}

FrameworkCandidate make_candidate(const PackDisplayNames& names, std::string_view framework_id,
                                  EvidenceWeights weights) {
  FrameworkCandidate candidate;
  candidate.id = std::string(framework_id);
  const std::string* display_name = names.find(framework_id);
  candidate.display_name = display_name != nullptr ? *display_name : candidate.id;
  float sum = -0.0f;
  candidate.matched_rules.reserve(weights.size());
  for (auto& [text, weight] : weights.entries()) {
    sum += weight;
    candidate.matched_rules.push_back(std::move(text));
  }
  // fmin is IEEE minNum: a NaN sum gives the other operand.
  candidate.confidence = std::fmin(sum, 1.0f);
  std::sort(candidate.matched_rules.begin(), candidate.matched_rules.end());
  return candidate;
}

std::vector<FrameworkCandidate> score_candidates(const std::vector<FrameworkPack>& packs,
                                                 FrameworkEvidence run_evidence, HashKey key) {
  std::vector<FrameworkCandidate> candidates;
  if (run_evidence.empty()) return candidates;
  const PackDisplayNames names(packs, key);
  candidates.reserve(run_evidence.size());
  for (auto& [id, weights] : run_evidence.entries())
    candidates.push_back(make_candidate(names, id, std::move(weights)));
  std::stable_sort(candidates.begin(), candidates.end(),
                   [](const FrameworkCandidate& a, const FrameworkCandidate& b) { return a.confidence > b.confidence; });
  return candidates;
}

}  // namespace detect
