// The class-instantiation and decorator rules of all packs, by the name each compares.
#include "walker/file_pass.h"

namespace detect {
namespace {

bool fits_function(const IdiomRule& rule) { return !rule.target || *rule.target == IdiomTarget::Function; }
bool fits_class(const IdiomRule& rule) { return !rule.target || *rule.target == IdiomTarget::Class; }

}  // namespace

RuleIndex::RuleIndex(const std::vector<FrameworkPack>& packs, HashSeeds& seeds)
    : classes_(seeds.next()), decorators_(seeds.next()), last_segments_(seeds.next()) {
  // One pass in the order the file pass applies the rules, so each name's lists are in that order.
  for (const FrameworkPack& pack : packs) {
    for (const DetectRule& rule : pack.detect.symbol_patterns) {
      if (rule.kind == DetectRuleKind::ClassInstantiation && rule.class_name) {
        add_class(*rule.class_name, {pack.id, &rule, nullptr, HitCategory::None});
      } else if (rule.kind == DetectRuleKind::Decorator && rule.name) {
        add_decorator(*rule.name, {pack.id, &rule, nullptr, HitCategory::None});
      }
    }
    for (const auto& [category_key, rules] : pack.idioms) {
      const HitCategory category = hit_category(category_key);
      if (category == HitCategory::None) continue;
      for (const IdiomRule& rule : rules) {
        if (rule.kind == IdiomKind::ClassInstantiation && rule.class_name) {
          add_class(*rule.class_name, {pack.id, nullptr, &rule, category});
        } else if (rule.kind == IdiomKind::Decorator && rule.name) {
          add_decorator(*rule.name, {pack.id, nullptr, &rule, category});
        }
      }
    }
  }
  symbols_given_.assign(names_.size(), false);
}

RuleIndex::NameRules& RuleIndex::entry(TextMap<std::uint32_t>& names, std::string_view name) {
  if (const std::uint32_t* known = names.find(name)) return names_[*known];
  const auto index = static_cast<std::uint32_t>(names_.size());
  names.try_insert(name, index);
  NameRules& added = names_.emplace_back();
  added.index = index;
  added.name = name;
  return added;
}

void RuleIndex::add_class(std::string_view name, IndexedRule rule) {
  NameRules& rules = entry(classes_, name);
  (rule.symbol != nullptr ? rules.symbols : rules.idioms).push_back(rule);
  if (const std::size_t dot = name.rfind('.'); dot != std::string_view::npos)
    last_segments_.try_insert(name.substr(dot + 1), true);
}

// A decorator idiom is sorted by the `target` it fits once, rather than tested at every decorator
// met: an idiom for classes alone then costs nothing at a decorated function, where it yields nothing.
void RuleIndex::add_decorator(std::string_view name, IndexedRule rule) {
  NameRules& rules = entry(decorators_, name);
  if (rule.symbol != nullptr) {
    rules.symbols.push_back(rule);
    return;
  }
  if (fits_function(*rule.idiom)) rules.idioms.push_back(rule);
  if (fits_class(*rule.idiom)) rules.class_idioms.push_back(rule);
}

}  // namespace detect
