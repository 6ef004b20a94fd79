// One analysis, file by file: the run's tables live here from the first file to `finish`; each
// file's import table, file pass and factory map live only while the file is added.
#include <utility>

#include "detect/analysis.h"
#include "detect/path.h"
#include "functions/functions.h"
#include "manifest/assembly.h"
#include "walker/file_pass.h"

namespace detect {

struct ManifestBuilder::State {
  const std::vector<FrameworkPack>& framework_packs;
  const std::vector<PatternPack>& pattern_packs;
  HashSeeds seeds;
  CallCategoryTable categories;
  RuleIndex rules;
  ImportRuleIndex import_rules;
  CaptureExpander capture_expander;
  FrameworkEvidence run_evidence;
  BuildManifest manifest;
  // What the analysis may still make: lent to the file pass and to the per-function pass.
  OutputBudget budget;
  FunctionRecords records;

  State(const std::vector<FrameworkPack>& frameworks, const std::vector<PatternPack>& patterns, HashSeeds own_seeds)
      : framework_packs(frameworks),
        pattern_packs(patterns),
        seeds(own_seeds),
        categories(build_call_categories(frameworks, seeds.next())),
        rules(frameworks, seeds),
        import_rules(frameworks, seeds),
        capture_expander(seeds.next()),
        run_evidence(seeds),
        records(manifest, patterns, budget, seeds) {}
};

ManifestBuilder::ManifestBuilder(const std::vector<FrameworkPack>& framework_packs,
                                 const std::vector<PatternPack>& pattern_packs)
    : state_(std::make_unique<State>(framework_packs, pattern_packs, HashSeeds())) {}
ManifestBuilder::ManifestBuilder(const std::vector<FrameworkPack>& framework_packs,
                                 const std::vector<PatternPack>& pattern_packs, HashSeeds& call_seeds)
    : state_(std::make_unique<State>(framework_packs, pattern_packs, call_seeds.fork())) {}
ManifestBuilder::~ManifestBuilder() = default;
ManifestBuilder::ManifestBuilder(ManifestBuilder&&) noexcept = default;
ManifestBuilder& ManifestBuilder::operator=(ManifestBuilder&&) noexcept = default;

namespace {

template <typename T>
void append_all(std::vector<T>& to, std::vector<T>& from) {
  to.insert(to.end(), std::make_move_iterator(from.begin()), std::make_move_iterator(from.end()));
}

}  // namespace

void ManifestBuilder::add_file(std::string_view path, pysyntax::Span<pysyntax::Stmt*> statements,
                               std::size_t source_bytes) {
  State& s = *state_;
  s.budget.allow_source(source_bytes);
  if (s.budget.exceeded()) return;
  ImportAliases aliases(s.seeds.next());
  for (const pysyntax::Stmt* statement : statements) collect_import_aliases(*statement, aliases);

  add_import_evidence(s.import_rules, aliases, s.run_evidence);

  FileContext context(path_to_text(path), aliases, s.rules, s.capture_expander, s.seeds, s.budget);
  for (const pysyntax::Stmt* statement : statements) decorator_pass(context, *statement);
  // The file's pairs in the order each was first written: the run's ids, and each id's texts, then
  // come first in the same order as when the file's ids are merged one by one.
  for (const EvidenceItem& item : context.evidence.items())
    s.run_evidence.put(context.evidence.framework_id(item.framework), context.evidence.text(item.text), item.weight);
  append_all(s.manifest.agents, context.agents);
  append_all(s.manifest.tools, context.tools);
  append_all(s.manifest.llm_clients, context.llm_clients);

  const FactoryMap factories = map_factories(statements, aliases, s.seeds.next());
  const std::string_view file = s.records.texts.add(context.file);
  for (const pysyntax::Stmt* statement : statements) {
    analyze_functions(*statement, aliases, s.categories, factories, s.pattern_packs, file, s.seeds.next(),
                      s.records);
  }
}

bool ManifestBuilder::within_output_budget() const { return !state_->budget.exceeded(); }

std::size_t ManifestBuilder::output_limit() const { return state_->budget.limit(); }

BuildManifest ManifestBuilder::finish() && {
  State& s = *state_;
  BuildManifest manifest = std::move(s.manifest);
  manifest.framework_candidates = score_candidates(s.framework_packs, s.run_evidence);
  if (!manifest.framework_candidates.empty()) manifest.framework = manifest.framework_candidates.front();
  state_.reset();
  return manifest;
}

}  // namespace detect
