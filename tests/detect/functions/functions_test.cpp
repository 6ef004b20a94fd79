// The per-function pass over a file: which functions are analysed and under what qualified name,
// the records made for them, receiver bindings and factories, and the pattern test.
#include "functions/functions.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "detect/metrics/parsed_source.h"
#include "functions/pattern_thresholds.h"

namespace detect {
namespace {

using testing::ParsedSource;

// The file name every record should carry: listed() and PatternHitsFollowPackOrder check each
// record's location against it.
constexpr std::string_view kFile = "pkg/app.py";

// The records of one file, in a manifest of their own (which also holds their texts).
struct FileRecords {
  // FunctionRecords in analyze writes into this manifest; the tests read it back only through
  // patterns() and calls().
  BuildManifest manifest;
  OutputBudget budget;
  const RecordList<PatternHit>& patterns() const { return manifest.patterns; }
  const RecordList<UnclassifiedCall>& calls() const { return manifest.unclassified_calls; }
};

// Runs the per-function pass over a whole source: it parses it, builds the call categories and the
// factory map with fixed hash keys, and feeds every top-level statement in source order to
// analyze_functions. The factory map is built from all statements before any function is analysed,
// so a factory defined below its use still binds (see "a factory of the file, defined below").
FileRecords analyze(const std::string& source, const std::vector<PatternPack>& packs) {
  ParsedSource parsed(source);
  const CallCategoryTable categories(HashKey{3, 4});
  const FactoryMap factories = map_factories(parsed.statements(), parsed.aliases, HashKey{1, 2});
  FileRecords out;
  HashSeeds seeds;
  // records writes into out's manifest and budget, so out must outlive it; records ends with this
  // call, before out is returned.
  FunctionRecords records(out.manifest, packs, out.budget, seeds);
  for (const pysyntax::Stmt* statement : parsed.statements()) {
    analyze_functions(*statement, parsed.aliases, categories, factories, packs, kFile, HashKey{5, 6}, records);
  }
  return out;
}

// Every pack gets the display name "Shown", which PatternHitsFollowPackOrder expects on each hit.
// A match left at its defaults holds for any function ("nothing set" below).
PatternPack pack(std::string id, PatternMatch match = {}) {
  PatternPack p;
  p.id = std::move(id);
  p.display_name = "Shown";
  p.match = match;
  return p;
}

// Every analysed function, in order, by qualified name (a pack that matches everything).
std::vector<std::string> analysed(const std::string& source) {
  std::vector<std::string> names;
  // The single pack "any" sets no constraint, so each analysed function yields exactly one hit,
  // and the hits' function names list the analysed functions in order.
  const FileRecords records = analyze(source, {pack("any")});
  for (const PatternHit& hit : records.patterns()) names.push_back(std::string(hit.function));
  return names;
}

TEST(AnalyzeFunctions, QualifiedNamesAndWhichDefinitionsAreAnalysed) {
  struct Case {
    const char* what;
    const char* source;
    std::vector<std::string> names;
  };
  // A name is qualified by its nearest enclosing class only: inner, defined in method A.m, is
  // "A.inner", while g inside f stays "g" and K.m keeps just its class. in_loop is absent because
  // a definition under a loop is not analysed, even inside a function.
  const Case cases[] = {
      {"methods, nested classes, functions in methods and in functions",
       "class A:\n    def m(self):\n        def inner(): pass\n    class B:\n        def m(self): pass\n"
       "def f():\n    def g(): pass\n    class K:\n        def m(self): pass\n",
       {"A.m", "A.inner", "B.m", "f", "g", "K.m"}},
      {"under a module-level if, its elif and its else",
       "if a:\n    def f(): pass\nelif b:\n    def g(): pass\nelse:\n    class C:\n        def m(self): pass\n",
       {"f", "g", "C.m"}},
      {"not under try, with, for, while or match",
       "try:\n    def t(): pass\nexcept E:\n    pass\n"
       "with x:\n    def w(): pass\n"
       "for i in y:\n    class C:\n        def m(self): pass\n"
       "while z:\n    def l(): pass\n"
       "match v:\n    case _:\n        def c(): pass\n"
       "def f():\n    for i in y:\n        def in_loop(): pass\n",
       {"f"}},
      {"async functions, and a function defined twice",
       "async def f(): pass\ndef f(): pass\n", {"f", "f"}},
  };
  for (const Case& c : cases) {
    // Labels each failure with its case, since all cases share one assertion.
    SCOPED_TRACE(c.what);
    EXPECT_EQ(analysed(c.source), c.names);
  }
}

std::vector<std::string> listed(const FileRecords& records) {
  std::vector<std::string> out;
  for (const UnclassifiedCall& call : records.calls()) {
    EXPECT_EQ(call.location.file, kFile);
    EXPECT_EQ(call.location.line, 0u);
    std::string line(call.function);
    line.append(": ").append(call.callee).append(" | ").append(call.resolved_callee).append(" | ");
    line.append(call.receiver_rewrite.value_or("-"));
    out.push_back(std::move(line));
  }
  return out;
}

// Calls outside any function body are not listed: the module-level call, the class-body call, the
// decorator's argument and the parameter default. A function also counts the calls of functions
// nested in it: f lists inner.call from g and loop.call from h, though h, under a for, gets no
// record of its own.
TEST(AnalyzeFunctions, UnclassifiedCallsPerFunction) {
  const FileRecords records = analyze(
      "import os\n"
      "top.level()\n"
      "class A:\n"
      "    body.call()\n"
      "    @deco.make(arg.x())\n"
      "    def m(self, d=default.value()):\n"
      "        os.getcwd()\n"
      "def f():\n"
      "    def g():\n"
      "        inner.call()\n"
      "    for i in xs:\n"
      "        def h():\n"
      "            loop.call()\n",
      {});
  EXPECT_EQ(listed(records), (std::vector<std::string>{
                                 "A.m: os.getcwd | os.getcwd | -",
                                 "f: inner.call | inner.call | -",
                                 "f: loop.call | loop.call | -",
                                 "g: inner.call | inner.call | -",
                             }));
}

TEST(AnalyzeFunctions, PatternHitsFollowPackOrder) {
  PatternMatch two_llm_calls;
  two_llm_calls.min_llm_calls_per_function = 2;
  PatternMatch loops;
  loops.has_loop = true;
  PatternPack shown = pack("first");
  shown.confidence = 0.25f;
  const FileRecords records = analyze(
      "def a():\n    c.invoke()\n    c.ask()\n"
      "def b():\n    for x in y:\n        pass\n",
      {shown, pack("two", two_llm_calls), pack("loop", loops)});
  std::vector<std::string> hits;
  for (const PatternHit& hit : records.patterns()) {
    EXPECT_EQ(hit.display_name, "Shown");
    EXPECT_EQ(hit.location.file, kFile);
    hits.push_back(std::string(hit.function) + ": " + std::string(hit.id));
  }
  // a has two LLM-looking calls and no loop, b a loop and none; each function's hits come in pack
  // order, and a's come before b's.
  EXPECT_EQ(hits, (std::vector<std::string>{"a: first", "a: two", "b: first", "b: loop"}));
  EXPECT_EQ(records.patterns().front().confidence, 0.25f);
  // With no packs there is nothing to match, so no hit is made.
  EXPECT_TRUE(analyze("def a(): pass\n", {}).patterns().empty());
}

TEST(PatternTest, BoundsAreInclusiveAndUnsetConstraintsHold) {
  // Distinct counts and mixed flags, so that a constraint tested against the wrong metric fails.
  FunctionMetrics m;
  // Counts 2, 5, 7 and 3 are all different, so a bound compared against the wrong count lands on
  // the wrong side of at least one case.
  m.llm_call_count = 2;
  m.tool_call_count = 5;
  m.agent_spawn_count = 7;
  m.max_branches = 3;
  m.has_loop = false;
  m.has_parallel = true;
  m.has_branch_on_llm = false;
  struct Case {
    const char* what;
    // A plain function pointer: captureless lambdas convert to it, so each case sets only its own
    // field.
    void (*set)(PatternMatch&);
    bool holds;
  };
  const Case cases[] = {
      {"nothing set", [](PatternMatch&) {}, true},
      {"min llm equal", [](PatternMatch& p) { p.min_llm_calls_per_function = 2; }, true},
      {"min llm above", [](PatternMatch& p) { p.min_llm_calls_per_function = 3; }, false},
      {"max llm equal", [](PatternMatch& p) { p.max_llm_calls_per_function = 2; }, true},
      {"max llm below", [](PatternMatch& p) { p.max_llm_calls_per_function = 1; }, false},
      {"min tool equal", [](PatternMatch& p) { p.min_tool_calls_per_function = 5; }, true},
      {"min tool above", [](PatternMatch& p) { p.min_tool_calls_per_function = 6; }, false},
      {"max tool equal", [](PatternMatch& p) { p.max_tool_calls_per_function = 5; }, true},
      {"max tool below", [](PatternMatch& p) { p.max_tool_calls_per_function = 4; }, false},
      {"min spawns equal", [](PatternMatch& p) { p.min_agent_spawns_per_function = 7; }, true},
      {"min spawns above", [](PatternMatch& p) { p.min_agent_spawns_per_function = 8; }, false},
      {"min branches equal", [](PatternMatch& p) { p.min_branches = 3; }, true},
      {"min branches above", [](PatternMatch& p) { p.min_branches = 4; }, false},
      {"has_loop false", [](PatternMatch& p) { p.has_loop = false; }, true},
      {"has_loop true", [](PatternMatch& p) { p.has_loop = true; }, false},
      {"has_parallel true", [](PatternMatch& p) { p.has_parallel = true; }, true},
      {"has_parallel false", [](PatternMatch& p) { p.has_parallel = false; }, false},
      {"has_branch_on_llm false", [](PatternMatch& p) { p.has_branch_on_llm = false; }, true},
      {"has_branch_on_llm true", [](PatternMatch& p) { p.has_branch_on_llm = true; }, false},
      {"min above max",
       [](PatternMatch& p) {
         p.min_llm_calls_per_function = 3;
         p.max_llm_calls_per_function = 1;
       },
       false},
  };
  // Each case alone, then all of them in one matcher, where each meets the pack of its own case.
  HashSeeds seeds;
  std::vector<PatternPack> all;
  // Positions into all of the cases that hold alone; packs_met reports positions into its pack
  // list.
  std::vector<std::uint32_t> holding;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PatternMatch match;
    c.set(match);
    PatternMatcher alone({pack("one", match)}, seeds);
    EXPECT_EQ(alone.packs_met(m).size(), c.holds ? 1u : 0u);
    // Recorded before the push_back, so the position is the index the pack is about to get.
    if (c.holds) holding.push_back(static_cast<std::uint32_t>(all.size()));
    all.push_back(pack("one", match));
  }
  PatternMatcher together(all, seeds);
  const std::span<const std::uint32_t> met = together.packs_met(m);
  // Together, the matcher must report exactly the positions that held alone, in ascending pack
  // order, with no pack answered by another's section.
  EXPECT_EQ(std::vector<std::uint32_t>(met.begin(), met.end()), holding);
  PatternMatch none_allowed;
  none_allowed.max_llm_calls_per_function = 0;
  // Default metrics count zero LLM calls, and a maximum of 0 is inclusive, so the pack is met.
  EXPECT_EQ(PatternMatcher({pack("none", none_allowed)}, seeds).packs_met(FunctionMetrics{}).size(), 1u);
}

// A profile met again is answered from what it met the first time; identical sections are tested
// once and their packs, interleaved with others', come out in pack order.
TEST(PatternTest, PacksMetInPackOrderForEveryProfile) {
  PatternMatch loops, two_or_more, none, llm_zero;
  loops.has_loop = true;
  two_or_more.min_llm_calls_per_function = 2;
  none.min_llm_calls_per_function = 0;  // the same as nothing set
  llm_zero.max_llm_calls_per_function = 0;
  HashSeeds seeds;
  // Positions 0 to 6: a and c need a loop, b and e at least two LLM calls, d and f set nothing,
  // and g allows at most zero LLM calls.
  PatternMatcher matcher({pack("a", loops), pack("b", two_or_more), pack("c", loops), pack("d", {}),
                          pack("e", two_or_more), pack("f", none), pack("g", llm_zero)},
                         seeds);
  FunctionMetrics looping_twice, once, looping_never;
  looping_twice.has_loop = true;
  looping_twice.llm_call_count = 2;
  once.llm_call_count = 1;
  looping_never.has_loop = true;
  auto met = [&](const FunctionMetrics& metrics) {
    const std::span<const std::uint32_t> positions = matcher.packs_met(metrics);
    return std::vector<std::uint32_t>(positions.begin(), positions.end());
  };
  const std::vector<std::uint32_t> all_but_zero{0, 1, 2, 3, 4, 5};
  // With a loop and 2 LLM calls every pack holds but g (2 > 0), giving 0 to 5.
  EXPECT_EQ(met(looping_twice), all_but_zero);
  // One LLM call and no loop: only d and f, which constrain nothing, hold; b and e need two and g
  // allows none.
  EXPECT_EQ(met(once), (std::vector<std::uint32_t>{3, 5}));
  // Asked again after a different profile, the same metrics must give the same positions.
  EXPECT_EQ(met(looping_twice), all_but_zero);
  // A loop and no LLM calls: a, c, d, f and g hold, while b and e miss their minimum of two.
  EXPECT_EQ(met(looping_never), (std::vector<std::uint32_t>{0, 2, 3, 5, 6}));
  // A matcher without packs meets nothing for any profile.
  EXPECT_TRUE(PatternMatcher({}, seeds).packs_met(once).empty());
}

// The receiver rewrite of the probe call `x.probe()` in `f`, which shows what `x` is bound to.
std::optional<std::string> binding_of_x(const std::string& source) {
  const FileRecords records = analyze(source, {});
  for (const UnclassifiedCall& call : records.calls()) {
    if (call.function == "f" && call.callee == "x.probe") {
      if (!call.receiver_rewrite) return std::nullopt;
      return std::string(*call.receiver_rewrite);
    }
  }
  // Without this, a missing probe call would be taken for "no binding" and cases expecting nullopt
  // would pass.
  ADD_FAILURE() << "no probe call listed";
  return std::nullopt;
}

TEST(Bindings, WhatAVariableIsBoundTo) {
  // os and json come in as modules, ChatModel and Other from llmkit; the rewrite is the bound
  // call's resolved callee with ".probe" appended.
  const std::string imports = "import os, json\nfrom llmkit import ChatModel, Other\n";
  struct Case {
    const char* what;
    const char* body;
    std::optional<std::string> bound;
  };
  // A binding is made only by a single plain-name target assigned an unawaited call whose callee
  // resolves through an import or to a file factory; json() is passed over because "json" resolves
  // only to itself. Of the nested bodies, match cases, nested functions and while-else bodies hide
  // the assignment, while for-else, elif, with and finally bodies do not.
  const Case cases[] = {
      {"an imported class", "    x = ChatModel()\n", "llmkit.ChatModel.probe"},
      {"an annotated assignment", "    x: ChatModel = ChatModel()\n", "llmkit.ChatModel.probe"},
      {"an annotation alone", "    x: ChatModel\n", std::nullopt},
      {"several targets", "    x = y = ChatModel()\n", std::nullopt},
      {"an attribute target", "    self.x = ChatModel()\n", std::nullopt},
      {"an augmented assignment", "    x += ChatModel()\n", std::nullopt},
      {"a tuple target", "    x, y = ChatModel(), 1\n", std::nullopt},
      {"the first binding stays", "    x = ChatModel()\n    x = Other()\n", "llmkit.ChatModel.probe"},
      {"a dotted callee", "    x = os.getcwd()\n", "os.getcwd.probe"},
      {"a dotted callee that does not resolve", "    x = kit.build()\n", std::nullopt},
      {"a bare name that resolves to itself", "    x = json()\n", std::nullopt},
      {"a class of the same file", "    x = Local()\n", std::nullopt},
      {"an awaited call", "    x = await ChatModel()\n", std::nullopt},
      {"not a call", "    x = ChatModel\n", std::nullopt},
      {"inside a match case", "    match v:\n        case _:\n            x = ChatModel()\n", std::nullopt},
      {"inside a nested function", "    def g():\n        x = ChatModel()\n", std::nullopt},
      {"inside a while else body", "    while a:\n        pass\n    else:\n        x = ChatModel()\n",
       std::nullopt},
      {"inside a for else body", "    for i in a:\n        pass\n    else:\n        x = ChatModel()\n",
       "llmkit.ChatModel.probe"},
      {"inside an elif", "    if a:\n        pass\n    elif b:\n        x = ChatModel()\n", "llmkit.ChatModel.probe"},
      {"inside a with", "    with a:\n        x = ChatModel()\n", "llmkit.ChatModel.probe"},
      {"inside a finally block", "    try:\n        pass\n    finally:\n        x = ChatModel()\n",
       "llmkit.ChatModel.probe"},
      {"a factory of the file, defined below", "    x = make_llm()\n", "llmkit.ChatModel.probe"},
      {"a factory reached through a module", "    x = tools.make_llm()\n", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // make_llm, appended after f, returns an imported class's call, which makes it the file's
    // factory that "defined below" and "reached through a module" rely on.
    EXPECT_EQ(binding_of_x(imports + "def f():\n" + c.body + "    x.probe()\n" +
                           "def make_llm():\n    return ChatModel(model=m)\n"),
              c.bound);
  }
}

TEST(FactoryReturn, FirstSuitableReturnedCall) {
  struct Case {
    const char* what;
    const char* body;
    std::optional<std::string> found;
  };
  // Returns reached in if, with and for bodies count, while for-else and while-else bodies, except
  // handlers, finally blocks, match cases and nested functions do not. A returned call whose
  // callee does not resolve through an import, such as helper(), is passed over for a later one.
  const Case cases[] = {
      {"a returned imported class", "    return ChatModel(model=m)\n", "llmkit.ChatModel"},
      {"a dotted imported callee", "    return os.getcwd()\n", "os.getcwd"},
      {"a dotted callee that does not resolve", "    return kit.build()\n", std::nullopt},
      {"a local callee is passed over for a later import",
       "    if a:\n        return helper()\n    return ChatModel()\n", "llmkit.ChatModel"},
      {"a bare return and a non-call", "    return\n    return ChatModel\n", std::nullopt},
      {"in a with body", "    with a:\n        return ChatModel()\n", "llmkit.ChatModel"},
      {"in an if's else clause", "    if a:\n        pass\n    else:\n        return ChatModel()\n",
       "llmkit.ChatModel"},
      {"in a for body", "    for i in a:\n        return ChatModel()\n", "llmkit.ChatModel"},
      {"only in a for else body", "    for i in a:\n        pass\n    else:\n        return ChatModel()\n",
       std::nullopt},
      {"only in a while else body", "    while a:\n        pass\n    else:\n        return ChatModel()\n",
       std::nullopt},
      {"only in an except handler",
       "    try:\n        pass\n    except E:\n        return ChatModel()\n", std::nullopt},
      {"only in a finally block", "    try:\n        pass\n    finally:\n        return ChatModel()\n",
       std::nullopt},
      {"only in a match case", "    match v:\n        case _:\n            return ChatModel()\n", std::nullopt},
      {"only in a nested function", "    def g():\n        return ChatModel()\n", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ParsedSource parsed(std::string("import os\nfrom llmkit import ChatModel\ndef make():\n") + c.body);
    const pysyntax::FunctionDef* make = parsed.function("make");
    ASSERT_NE(make, nullptr);
    std::optional<std::string> found;
    for (const pysyntax::Stmt* statement : make->body) {
      // Top-level statements of make are tried in order and the first one that yields a call ends
      // the search.
      if ((found = find_factory_return(*statement, parsed.aliases))) break;
    }
    EXPECT_EQ(found, c.found);
  }
}

namespace deep {

// One space per level, which is enough for Python indentation.
std::string indent(std::uint32_t level) { return std::string(level, ' '); }

// `def d0():` ... `def dN():` nested, the innermost holding an if whose test is a `+` chain of
// the greatest admitted height and a call nested as deep as brackets may go.
std::string nested_definitions(std::uint32_t levels, std::uint32_t height, std::uint32_t calls) {
  std::string text;
  for (std::uint32_t i = 0; i < levels; ++i) text += indent(i) + "def d" + std::to_string(i) + "():\n";
  text += indent(levels) + "if intent";
  for (std::uint32_t i = 1; i < height; ++i) text += " + a";
  text += ":\n" + indent(levels + 1) + "x = ";
  for (std::uint32_t i = 0; i < calls; ++i) text += "c.invoke(";
  text += std::string(calls, ')') + "\n";
  return text;
}

// A factory whose return stands under as many compound statements as indentation allows.
std::string nested_factory(std::uint32_t levels) {
  static const char* const openers[] = {"if a:", "for i in a:", "while a:", "with a:", "try:"};
  std::string text = "def make():\n";
  std::vector<bool> is_try;
  for (std::uint32_t i = 0; i + 1 < levels; ++i) {
    const char* opener = openers[i % 5];
    text += indent(i + 1) + opener + "\n";
    is_try.push_back(i % 5 == 4);
  }
  text += indent(levels) + "return ChatModel()\n";
  // Close the try statements from the inside out.
  for (std::uint32_t i = static_cast<std::uint32_t>(is_try.size()); i-- > 0;) {
    if (is_try[i]) text += indent(i + 1) + "finally:\n" + indent(i + 2) + "pass\n";
  }
  return text;
}

}  // namespace deep

TEST(AnalyzeFunctions, DeepestAdmittedNestingIsWalkedWithoutExhaustingTheStack) {
  // Indentation levels count the unindented one; the innermost definition's if and its body take
  // the last two.
  const std::uint32_t levels = pysyntax::kMaxIndentationLevels - 2;
  const std::uint32_t height = pysyntax::kMaxExpressionHeight;
  const std::uint32_t calls = pysyntax::kMaxBracketDepth;
  PatternMatch routing;
  routing.has_branch_on_llm = true;
  PatternMatch every_call;
  // Met only where a function counts all `calls` nested invocations as LLM calls.
  every_call.min_llm_calls_per_function = calls;
  // The factory gets one more level than the definitions, so its return sits at indentation levels
  // + 1.
  const FileRecords records = analyze("from llmkit import ChatModel\n" +
                                          deep::nested_definitions(levels, height, calls) +
                                          deep::nested_factory(levels + 1) +
                                          "def use():\n    m = make()\n    m.probe()\n",
                                      {pack("routing", routing), pack("calls", every_call)});
  std::vector<std::string> routing_hits;
  std::size_t call_hits = 0;
  for (const PatternHit& hit : records.patterns()) {
    if (hit.id == "routing") routing_hits.push_back(std::string(hit.function));
    if (hit.id == "calls") ++call_hits;
  }
  // Only the innermost function opens the if; every enclosing one counts its calls.
  EXPECT_EQ(routing_hits, std::vector<std::string>{"d" + std::to_string(levels - 1)});
  // One hit for each of d0 to d(levels - 1), since the innermost function's calls count in every
  // enclosing one.
  EXPECT_EQ(call_hits, levels);
  // The c.invoke calls are not listed, so the only unclassified call is m.probe in use. Its
  // rewrite shows that find_factory_return reached the return under the deepest nesting and that m
  // was bound through make.
  ASSERT_EQ(records.calls().size(), 1u);
  EXPECT_EQ(records.calls()[0].receiver_rewrite, "llmkit.ChatModel.probe");
}

}  // namespace
}  // namespace detect
