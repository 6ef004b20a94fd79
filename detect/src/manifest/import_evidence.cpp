// Framework evidence from what a file imports, matched on the import targets (never the local
// names): the module itself, anything under it, or its top package.
#include "manifest/assembly.h"

namespace detect {

void add_import_evidence(ImportRuleIndex& rules, const ImportAliases& aliases, FrameworkEvidence& run_evidence) {
  if (aliases.empty()) return;
  std::vector<std::uint32_t> matched;
  rules.match(aliases, matched);
  // Positions run pack by pack, each pack's rules in list order: the order the items are written.
  std::string text;
  for (const std::uint32_t position : matched) {
    const ImportRuleIndex::Rule& rule = rules.rule(position);
    text.assign("import:").append(rule.rule->module);
    run_evidence.put(rule.framework_id, text, rule.rule->weight);
  }
}

}  // namespace detect
