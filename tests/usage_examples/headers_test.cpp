// The usage example at the top of each header, built and run: each is pasted in from its header
// (extract_examples.py) where the names it uses are in scope, so that an example which no longer
// compiles, or no longer does what its header says, fails here rather than misleading a reader.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "captures/captures.h"
#include "common/output_budget.h"
#include "detect/analysis.h"
#include "detect/project_walk/temp_tree.h"
#include "detect/walk.h"
#include "detect/walker/pack_fixtures.h"
#include "functions/functions.h"
#include "metrics/metrics.h"
#include "names/names.h"
#include "pysyntax/parse.h"
#include "pysyntax/visitor.h"
#include "vesk/invariant.h"

namespace {

// Parses text under the fixed path example.py and returns the parsed file; the test records a
// failure if parsing does not succeed.
detect::ParsedFile parsed(std::string text) {
  detect::Result<detect::ParsedFile, detect::WalkError> file = detect::parse_file("example.py", std::move(text));
  EXPECT_TRUE(file.ok());
  return std::move(file).value();
}

// The first call of a file in source order.
const pysyntax::Call& first_call(const detect::ParsedFile& file) {
  // enter_expr stores only the first Call it meets and returns true only while none has been
  // stored, so later calls never replace it.
  struct FirstCall : pysyntax::SourceOrderVisitor<FirstCall> {
    const pysyntax::Call* call = nullptr;
    bool enter_expr(const pysyntax::Expr& e) {
      if (call == nullptr) call = e.try_as<pysyntax::Call>();
      return call == nullptr;
    }
  } finder;
  finder.visit_body(file.statements);
  EXPECT_NE(finder.call, nullptr);
  return *finder.call;
}

// A pattern pack that every function meets.
std::vector<detect::PatternPack> every_function() {
  // The pack has only an id set; the examples below count on it matching each function.
  detect::PatternPack pack;
  pack.id = "every";
  return {pack};
}

// Each .inc holds the example pasted from a header, and the test declares the names it uses
// beforehand. Here $ at byte 4 of "x = $\n" must print as Lexical(InvalidCharacter) at 4.
TEST(HeaderExamples, ParseModule) {
  const std::string_view text = "x = $\n";
  std::vector<std::string> printed;
  auto print = [&](const std::string& message, pysyntax::Range range) {
    printed.push_back(message + " at " + std::to_string(range.start));
  };
#include "pysyntax_include_pysyntax_parse.inc"
  EXPECT_EQ(printed, std::vector<std::string>{"Lexical(InvalidCharacter) at 4"});
}

// "f(g(x))\nh()\n" holds three calls: f, g nested in f's argument, and h.
TEST(HeaderExamples, SourceOrderVisitor) {
  pysyntax::Arena arena;
  const pysyntax::ParseResult result = pysyntax::parse_module("f(g(x))\nh()\n", arena);
  ASSERT_TRUE(result.ok());
  const pysyntax::Module& module = *result.module;
#include "pysyntax_include_pysyntax_visitor.inc"
  EXPECT_EQ(counter.calls, 3);
}

// The example runs with two objects whose generation fields are both 7; the test passes if the
// pasted code compiles and runs without failing.
TEST(HeaderExamples, Invariant) {
  struct Generation {
    int generation = 7;
  } view, buffer;
#include "base_include_vesk_invariant.inc"
}

// The import binds CM to llmkit.ChatModel, so the call CM.invoke() must be compared under the full
// dotted name llmkit.ChatModel.invoke.
TEST(HeaderExamples, ResolvedName) {
  detect::HashSeeds seeds;
  const detect::ParsedFile file = parsed("from llmkit import ChatModel as CM\nCM.invoke()\n");
  const pysyntax::Call& call = first_call(file);
  std::vector<std::string> compared;
  auto compare = [&](const std::string& name) { compared.push_back(name); };
#include "detect_src_names_names.inc"
  EXPECT_EQ(compared, std::vector<std::string>{"llmkit.ChatModel.invoke"});
}

TEST(HeaderExamples, CaptureExpander) {
  detect::HashSeeds seeds;
  const detect::ParsedFile file = parsed("Agent(role='triage')\n");
  const pysyntax::Call& call_expression = first_call(file);
  // The template "{kwarg('role')} desk" fills in the role keyword of the call, so role='triage'
  // gives "triage desk".
  const detect::IdiomRule rule = detect::testing::class_idiom("Agent", {{"name", "{kwarg('role')} desk"}});
#include "detect_src_captures_captures.inc"
  EXPECT_EQ(name, "triage desk");
}

TEST(HeaderExamples, MetricsCollector) {
  detect::HashSeeds seeds;
  const detect::ParsedFile file = parsed("def f():\n    for x in y:\n        kit.run(db.fetch_rows())\n");
  const auto& def = file.statements[0]->as<pysyntax::FunctionDef>();
  // Each table takes the next seed from the one HashSeeds. The test expects the loop flag, one LLM
  // call and a single recorded call site, db.fetch_rows.
  const detect::ImportAliases aliases(seeds.next());
  const detect::CallCategoryTable categories(seeds.next());
  const detect::LocalBindings bindings(seeds.next());
  detect::TextStore texts;
  detect::OutputBudget budget;
#include "detect_src_metrics_metrics.inc"
  EXPECT_TRUE(metrics.has_loop);
  EXPECT_EQ(metrics.llm_call_count, 1u);
  ASSERT_EQ(metrics.call_sites.size(), 1u);
  EXPECT_EQ(metrics.call_sites[0].callee, "db.fetch_rows");
}

TEST(HeaderExamples, AnalyzeFunctions) {
  detect::HashSeeds seeds;
  const detect::ParsedFile parsed_file = parsed("class Desk:\n    def route(self):\n        pass\n");
  const pysyntax::Span<pysyntax::Stmt*> statements = parsed_file.statements;
  const detect::ImportAliases aliases(seeds.next());
  const detect::CallCategoryTable categories(seeds.next());
  const std::vector<detect::PatternPack> pattern_packs = every_function();
  const std::string path_text = "desk.py";
  detect::BuildManifest manifest;
  detect::OutputBudget budget;
#include "detect_src_functions_functions.inc"
  ASSERT_EQ(manifest.patterns.size(), 1u);
  EXPECT_EQ(manifest.patterns[0].function, "Desk.route");
  EXPECT_EQ(manifest.patterns[0].location.file, "desk.py");
}

TEST(HeaderExamples, ManifestBuilder) {
  const std::vector<detect::FrameworkPack> framework_packs;
  const std::vector<detect::PatternPack> pattern_packs = every_function();
  std::vector<detect::ParsedFile> files;
  files.push_back(parsed("def a():\n    pass\n"));
  files.push_back(parsed("def b():\n    pass\n"));
#include "detect_include_detect_analysis.inc"
  EXPECT_EQ(manifest.patterns.size(), 2u);
}

TEST(HeaderExamples, WalkProject) {
  detect::testing::TempTree tree;
  tree.file("good.py", "def a():\n    pass\n");
  tree.file("bad.py", "$\n");
  const std::string root = tree.root();
  const std::vector<detect::FrameworkPack> framework_packs;
  const std::vector<detect::PatternPack> pattern_packs = every_function();
  detect::ManifestBuilder builder(framework_packs, pattern_packs);
#include "detect_include_detect_walk.inc"
  ASSERT_TRUE(status.ok());
  EXPECT_EQ(analyse.warnings.size(), 1u);
  EXPECT_EQ(std::move(builder).finish().patterns.size(), 1u);
}

}  // namespace
