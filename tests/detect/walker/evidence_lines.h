// Test helper: framework evidence as "{id}/{text}={weight}" lines, ids in first-written order and
// each id's texts in first-written order.
#pragma once

#include <string>
#include <vector>

#include "walker/framework_evidence.h"

namespace detect::testing {

inline std::vector<std::string> evidence_lines(const FrameworkEvidence& evidence) {
  std::vector<std::string> out;
  for (const EvidenceItem& item : evidence.by_framework()) {
    out.push_back(evidence.framework_id(item.framework) + "/" + evidence.text(item.text) + "=" +
                  std::to_string(item.weight));
  }
  return out;
}

}  // namespace detect::testing
