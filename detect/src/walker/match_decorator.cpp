// Decorator rules: symbol rules of kind "decorator" give evidence, idiom rules of kind
// "decorator" give hits named after the decorated function or class.
#include "walker/file_pass.h"

namespace detect {

void match_decorator(FileContext& context, const pysyntax::Expr& decorator, bool decorated_is_class,
                     std::string_view decorated_name) {
  std::string resolved;
  if (!resolved_name(decorator, context.aliases, resolved)) return;
  const RuleIndex::NameRules* rules = context.rules.decorator_rules(resolved);
  if (rules == nullptr) return;
  for (const IndexedRule& rule : context.rules.symbols_once(*rules))
    add_evidence(context, rule.framework_id, "decorator:" + *rule.symbol->name, rule.symbol->weight);
  // Captures are never expanded for decorators: an LLM client has no provider or model.
  for (const IndexedRule& rule : decorated_is_class ? rules->class_idioms : rules->idioms)
    emit_idiom_hit(context, rule.framework_id, rule.category, *rule.idiom, {std::string(decorated_name), {}, {}});
}

}  // namespace detect
