// The manifest written in one pass, straight from the records' fields.
#include "vesk/manifest_json.h"

namespace vesk {
namespace {

// `"name":[e0,e1,...]` with each element written by `write_element`.
template <typename T, typename WriteElement>
void write_array_member(JsonBuffer& out, std::string_view name, std::span<const T> items,
                        WriteElement write_element) {
  // The key comes first, then the elements with a comma before every one but the first, so an
  // empty span gives `"name":[]` and three items give `[e0,e1,e2]`.
  out.key(name);
  out.raw('[');
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i != 0) out.raw(',');
    write_element(out, items[i]);
  }
  out.raw(']');
}

void write_text_member(JsonBuffer& out, std::string_view name, std::string_view value) {
  out.key(name);
  out.string(value);
}

// The element writer for arrays of plain strings, such as `matched_rules` and `warnings`.
void write_text(JsonBuffer& out, const std::string& text) { out.string(text); }

// Agents, tools and LLM clients share one shape: two texts of their own, then `framework_id`
// and `location`.
void write_idiom_hit(JsonBuffer& out, std::string_view first_key, std::string_view first,
                     std::string_view second_key, std::string_view second,
                     std::string_view framework_id, const detect::SourceLocation& location) {
  // Members come in a fixed order with `location` last; `write_location_json` writes its own
  // `"location":` key, so only the comma goes before it here.
  out.raw('{');
  write_text_member(out, first_key, first);
  out.raw(',');
  write_text_member(out, second_key, second);
  out.raw(',');
  write_text_member(out, "framework_id", framework_id);
  out.raw(',');
  write_location_json(out, location.file, location.line);
  out.raw('}');
}

void write_agent(JsonBuffer& out, const detect::AgentEntry& agent) {
  write_idiom_hit(out, "name", agent.name, "class_path", agent.class_path, agent.framework_id, agent.location);
}

void write_tool(JsonBuffer& out, const detect::ToolEntry& tool) {
  write_idiom_hit(out, "name", tool.name, "function_path", tool.function_path, tool.framework_id, tool.location);
}

// Only the keys of the first two members differ between the three kinds; an LLM client uses
// `provider` and `model` where the others use `name` and a path.
void write_llm_client(JsonBuffer& out, const detect::LlmClientEntry& client) {
  write_idiom_hit(out, "provider", client.provider, "model", client.model, client.framework_id, client.location);
}

// A spawn edge has three texts and, unlike the other records, no `location` member.
void write_spawn_edge(JsonBuffer& out, const detect::SpawnEdge& edge) {
  out.raw('{');
  write_text_member(out, "parent", edge.parent);
  out.raw(',');
  write_text_member(out, "child", edge.child);
  out.raw(',');
  write_text_member(out, "kind", edge.kind);
  out.raw('}');
}

// The two bulk records are most of a large document: their members are written with the keys
// and punctuation before them in one piece.
void write_pattern_hit(JsonBuffer& out, const detect::PatternHit& hit) {
  // Each `member` call writes the punctuation and key given to it, then the value; the first one
  // carries the object's opening brace.
  out.member("{\"id\":", hit.id);
  out.member(",\"display_name\":", hit.display_name);
  // The confidence is a number and not a text, so its key is written as raw bytes and its value
  // through `f32`.
  out.raw(",\"confidence\":");
  out.f32(hit.confidence);
  out.member(",\"function\":", hit.function);
  out.raw(',');
  write_location_json(out, hit.location.file, hit.location.line);
  out.raw('}');
}

void write_unclassified_call(JsonBuffer& out, const detect::UnclassifiedCall& call) {
  out.member("{\"callee\":", call.callee);
  out.member(",\"resolved_callee\":", call.resolved_callee);
  // An absent rewrite leaves the key out entirely rather than writing null, so readers must treat
  // a missing `receiver_rewrite` as none.
  if (call.receiver_rewrite) out.member(",\"receiver_rewrite\":", *call.receiver_rewrite);
  out.member(",\"function\":", call.function);
  out.raw(',');
  write_location_json(out, call.location.file, call.location.line);
  out.raw('}');
}

}  // namespace

// Used both for the chosen `framework` and for each element of `framework_candidates`, so the two
// have the same shape.
void write_candidate_json(JsonBuffer& out, const detect::FrameworkCandidate& candidate) {
  out.raw('{');
  write_text_member(out, "id", candidate.id);
  out.raw(',');
  write_text_member(out, "display_name", candidate.display_name);
  out.raw(',');
  out.key("confidence");
  out.f32(candidate.confidence);
  out.raw(',');
  write_array_member(out, "matched_rules", std::span(candidate.matched_rules), write_text);
  out.raw('}');
}

void write_location_json(JsonBuffer& out, std::string_view file, std::uint32_t line) {
  // Every record of a file has the same location: its bytes are copied from the record before.
  out.repeated(file, line, [&](JsonBuffer& piece) {
    piece.key("location");
    piece.raw('{');
    write_text_member(piece, "file", file);
    piece.raw(',');
    piece.key("line");
    piece.u32(line);
    piece.raw('}');
  });
}

void write_unclassified_calls_json(JsonBuffer& out, std::span<const detect::UnclassifiedCall> calls) {
  write_array_member(out, "unclassified_calls", calls, write_unclassified_call);
}

namespace {

// Top-level members are written in a fixed order, each after a comma except the first.
void write_manifest(JsonBuffer& out, const detect::BuildManifest& manifest) {
  out.raw('{');
  write_text_member(out, "schema_version", manifest.schema_version);
  out.raw(',');
  out.key("framework");
  // A missing framework is written as a literal `null`, so the key is always present.
  if (manifest.framework) {
    write_candidate_json(out, *manifest.framework);
  } else {
    out.raw("null");
  }
  out.raw(',');
  write_array_member(out, "framework_candidates", std::span(manifest.framework_candidates), write_candidate_json);
  out.raw(',');
  write_array_member(out, "agents", std::span(manifest.agents), write_agent);
  out.raw(',');
  write_array_member(out, "tools", std::span(manifest.tools), write_tool);
  out.raw(',');
  write_array_member(out, "llm_clients", std::span(manifest.llm_clients), write_llm_client);
  out.raw(',');
  write_array_member(out, "spawn_graph", std::span(manifest.spawn_graph), write_spawn_edge);
  out.raw(',');
  write_array_member(out, "patterns", std::span(manifest.patterns), write_pattern_hit);
  out.raw(',');
  out.key("deploy_target");
  if (manifest.deploy_target) {
    out.string(*manifest.deploy_target);
  } else {
    out.raw("null");
  }
  out.raw(',');
  write_array_member(out, "warnings", std::span(manifest.warnings), write_text);
  // `unclassified_calls` is the only member left out when empty; its comma is written only
  // together with it, which keeps the object valid in both cases.
  if (!manifest.unclassified_calls.empty()) {
    out.raw(',');
    write_unclassified_calls_json(out, manifest.unclassified_calls);
  }
  out.raw('}');
}

}  // namespace

// `take` is called on the moved buffer, which hands over its text as the result, or an error if
// `take` reports one.
detect::Result<JsonText> write_manifest_json(const detect::BuildManifest& manifest) {
  JsonBuffer out;
  write_manifest(out, manifest);
  return std::move(out).take();
}

}  // namespace vesk
