// A generic walk over statements, expressions and patterns in source order. Derive with CRTP and
// hide the hooks you need (see the example at the end of this comment).
//
// `enter_expr` runs before an expression's sub-expressions; returning false skips them. A hook
// that walks the children itself calls `walk_expr(e)` (which hands each child to `visit_expr`,
// and so to the hook) and returns false. `enter_stmt` and `enter_pattern` work alike. Every
// other member may be hidden too: the walk always dispatches through the derived class.
//
// The order is the order in which constructs begin in the source, with these fixed choices: a
// function's decorators, type parameters (bound, default), parameters (annotation, then
// default), return annotation, body; a class's decorators, type parameters, bases and keywords,
// body; assignment targets, then value; a comprehension's element(s) before its `for` clauses;
// a conditional expression's body, test, else part. Recursion depth is bounded by the parser's
// nesting bounds, so a walk of any parsed tree cannot exhaust the stack.
//
//   struct CallCounter : pysyntax::SourceOrderVisitor<CallCounter> {
//     int calls = 0;
//     bool enter_expr(const pysyntax::Expr& e) { calls += e.kind == pysyntax::ExprKind::Call; return true; }
//   };
//   CallCounter counter; counter.visit_body(module.body);
#pragma once

#include "pysyntax/ast.h"

namespace pysyntax {

// Derived must inherit from SourceOrderVisitor<Derived>, because self() downcasts this object to
// it; the base keeps no state of its own, so whatever a walk collects lives in Derived.
template <class Derived>
class SourceOrderVisitor {
 public:
  // Hooks.
  bool enter_stmt(const Stmt&) { return true; }
  // The default keeps every sub-expression in the walk; a hook that returns false prunes only that
  // subtree, and the siblings and the rest of the enclosing statement are still visited.
  bool enter_expr(const Expr&) { return true; }
  // Patterns have a hook of their own: the expressions inside a pattern (a value pattern's value,
  // mapping keys, a class pattern's class) go to enter_expr, while the patterns themselves go only
  // here.
  bool enter_pattern(const Pattern&) { return true; }

  // Entry points.
  void visit_module(const Module& module) { self().visit_body(module.body); }
  void visit_body(Span<Stmt*> body) {
    // Each entry is dereferenced without a null check; an empty body visits nothing.
    for (const Stmt* stmt : body) self().visit_stmt(*stmt);
  }
  void visit_stmt(const Stmt& stmt) {
    // Returning false from enter_stmt skips everything under the statement; for a FunctionDef that
    // includes its decorators, defaults and annotations, since walk_header runs inside walk_stmt.
    if (self().enter_stmt(stmt)) self().walk_stmt(stmt);
  }
  void visit_expr(const Expr& expr) {
    if (self().enter_expr(expr)) self().walk_expr(expr);
  }
  void visit_pattern(const Pattern& pattern) {
    if (self().enter_pattern(pattern)) self().walk_pattern(pattern);
  }

  // Parts shared by several constructs.
  void visit_optional(const Expr* expr) {
    // Absent optional children are null pointers here, such as a bare return or a slice bound left
    // out.
    if (expr != nullptr) self().visit_expr(*expr);
  }
  void visit_exprs(Span<Expr*> exprs) {
    for (const Expr* expr : exprs) self().visit_expr(*expr);
  }
  void visit_decorators(Span<Decorator> decorators) {
    // Only the decorator's expression is visited; the Decorator record itself reaches no hook.
    for (const Decorator& decorator : decorators) self().visit_expr(*decorator.expression);
  }
  void visit_type_params(Span<TypeParam> params) {
    // Only a type parameter's bound and default are expressions here, either possibly null; for
    // `[T: int = str]` the walk visits `int`, then `str`.
    for (const TypeParam& param : params) {
      visit_optional(param.bound);
      visit_optional(param.default_value);
    }
  }
  void visit_parameter(const Parameter& param) {
    // The annotation comes before the default, as in `x: int = 0`, which visits `int`, then `0`.
    visit_optional(param.annotation);
    visit_optional(param.default_value);
  }
  void visit_parameters(const Parameters& params) {
    // Positional-only, ordinary, `*` parameter, keyword-only, `**` parameter: for `def f(a, /, b,
    // *c, d, **e)` that is a, b, c, d, e; vararg and kwarg are single pointers, skipped when null.
    for (const Parameter& p : params.posonly) self().visit_parameter(p);
    for (const Parameter& p : params.args) self().visit_parameter(p);
    if (params.vararg != nullptr) self().visit_parameter(*params.vararg);
    for (const Parameter& p : params.kwonly) self().visit_parameter(p);
    if (params.kwarg != nullptr) self().visit_parameter(*params.kwarg);
  }
  void visit_arguments(Span<Argument> arguments) {
    // Each argument contributes only its value expression.
    for (const Argument& argument : arguments) self().visit_expr(*argument.value);
  }
  void visit_comprehensions(Span<Comprehension> generators) {
    for (const Comprehension& generator : generators) {
      // Per `for` clause: target, iterable, then that clause's conditions, so `[x for x in xs if x
      // for y in x]` visits the clauses as x, xs, x, then y, x, after the element that walk_expr
      // has already visited.
      self().visit_expr(*generator.target);
      self().visit_expr(*generator.iter);
      visit_exprs(generator.ifs);
    }
  }
  void visit_interpolated(Span<InterpolatedElement> elements) {
    for (const InterpolatedElement& element : elements) {
      // Elements without an expression are skipped, and only elements with an expression are
      // visited; a format spec is walked right after its field's expression and may hold fields of
      // its own, so `f"{x:{w}}"` visits x, then w.
      if (element.expression == nullptr) continue;
      self().visit_expr(*element.expression);
      if (element.format_spec != nullptr) self().visit_interpolated(element.format_spec->elements);
    }
  }

  /// What a definition holds before its body, in source order; its walk is this, then the body.
  void walk_header(const FunctionDef& s) {
    // Every step here goes through self(), so a derived class may replace any one part of a header
    // and still get the rest and the body.
    self().visit_decorators(s.decorators);
    self().visit_type_params(s.type_params);
    self().visit_parameters(*s.parameters);
    visit_optional(s.returns);
  }
  void walk_header(const ClassDef& s) {
    self().visit_decorators(s.decorators);
    self().visit_type_params(s.type_params);
    self().visit_arguments(s.arguments);
  }

  /// The sub-expressions and sub-statements of a statement, in source order.
  void walk_stmt(const Stmt& stmt) {
    // The switch lists every StmtKind and has no default, so a kind added to the enum and left out
    // here can be caught by the compiler's switch warning.
    switch (stmt.kind) {
      case StmtKind::FunctionDef: {
        const auto& s = stmt.as<FunctionDef>();
        self().walk_header(s);
        self().visit_body(s.body);
        break;
      }
      case StmtKind::ClassDef: {
        const auto& s = stmt.as<ClassDef>();
        self().walk_header(s);
        self().visit_body(s.body);
        break;
      }
      case StmtKind::Return:
        visit_optional(stmt.as<Return>().value);
        break;
      case StmtKind::Delete:
        visit_exprs(stmt.as<Delete>().targets);
        break;
      case StmtKind::Assign: {
        const auto& s = stmt.as<Assign>();
        // A chained assignment keeps all its targets in one span: `a = b = c` visits a, b, then c.
        visit_exprs(s.targets);
        self().visit_expr(*s.value);
        break;
      }
      case StmtKind::AugAssign: {
        const auto& s = stmt.as<AugAssign>();
        self().visit_expr(*s.target);
        self().visit_expr(*s.value);
        break;
      }
      case StmtKind::AnnAssign: {
        const auto& s = stmt.as<AnnAssign>();
        self().visit_expr(*s.target);
        self().visit_expr(*s.annotation);
        // The value is null for a bare annotation such as `x: int`.
        visit_optional(s.value);
        break;
      }
      case StmtKind::TypeAlias: {
        const auto& s = stmt.as<TypeAlias>();
        // The alias name is an expression and is visited before the type parameters, matching
        // `type A[T] = ...`.
        self().visit_expr(*s.name);
        self().visit_type_params(s.type_params);
        self().visit_expr(*s.value);
        break;
      }
      case StmtKind::For: {
        const auto& s = stmt.as<For>();
        self().visit_expr(*s.target);
        self().visit_expr(*s.iter);
        self().visit_body(s.body);
        // The else body is an empty span when there is no else, so this call then visits nothing.
        self().visit_body(s.orelse);
        break;
      }
      case StmtKind::While: {
        const auto& s = stmt.as<While>();
        self().visit_expr(*s.test);
        self().visit_body(s.body);
        self().visit_body(s.orelse);
        break;
      }
      case StmtKind::If: {
        const auto& s = stmt.as<If>();
        self().visit_expr(*s.test);
        self().visit_body(s.body);
        for (const ElifElseClause& clause : s.clauses) {
          // A trailing else clause has a null test, so only its body is visited; each elif visits
          // its test before its body.
          visit_optional(clause.test);
          self().visit_body(clause.body);
        }
        break;
      }
      case StmtKind::With: {
        const auto& s = stmt.as<With>();
        for (const WithItem& item : s.items) {
          // Items are visited in order, each as its context expression, then its `as` target if
          // any, and all of them before the shared body.
          self().visit_expr(*item.context_expr);
          visit_optional(item.optional_vars);
        }
        self().visit_body(s.body);
        break;
      }
      case StmtKind::Match: {
        const auto& s = stmt.as<Match>();
        self().visit_expr(*s.subject);
        for (const MatchCase& c : s.cases) {
          // Per case: the pattern through visit_pattern and so enter_pattern, then the guard if
          // present, then the body.
          self().visit_pattern(*c.pattern);
          visit_optional(c.guard);
          self().visit_body(c.body);
        }
        break;
      }
      case StmtKind::Raise: {
        const auto& s = stmt.as<Raise>();
        visit_optional(s.exc);
        // Either part may be null: `raise` alone visits nothing, and `raise E from C` visits E,
        // then C.
        visit_optional(s.cause);
        break;
      }
      case StmtKind::Try: {
        const auto& s = stmt.as<Try>();
        self().visit_body(s.body);
        for (const ExceptHandler& handler : s.handlers) {
          // Only the handler's type is visited, null for a bare `except:`, before that handler's
          // body.
          visit_optional(handler.type);
          self().visit_body(handler.body);
        }
        self().visit_body(s.orelse);
        self().visit_body(s.finalbody);
        break;
      }
      case StmtKind::Assert: {
        const auto& s = stmt.as<Assert>();
        self().visit_expr(*s.test);
        visit_optional(s.msg);
        break;
      }
      case StmtKind::ExprStmt:
        self().visit_expr(*stmt.as<ExprStmt>().value);
        break;
      // These kinds still pass through enter_stmt in visit_stmt, but walk_stmt has no
      // sub-expressions to descend into.
      case StmtKind::Import:
      case StmtKind::ImportFrom:
      case StmtKind::Global:
      case StmtKind::Nonlocal:
      case StmtKind::Pass:
      case StmtKind::Break:
      case StmtKind::Continue:
        break;
    }
  }

  /// The direct sub-expressions of an expression, in source order, each through `visit_expr`.
  void walk_expr(const Expr& expr) {
    switch (expr.kind) {
      case ExprKind::BoolOp:
        // All operands of one chain of the same operator sit in one span: `a and b and c` visits
        // a, b, c as siblings.
        visit_exprs(expr.as<BoolOp>().values);
        break;
      case ExprKind::NamedExpr: {
        const auto& e = expr.as<NamedExpr>();
        self().visit_expr(*e.target);
        self().visit_expr(*e.value);
        break;
      }
      case ExprKind::BinOp: {
        const auto& e = expr.as<BinOp>();
        self().visit_expr(*e.left);
        self().visit_expr(*e.right);
        break;
      }
      case ExprKind::UnaryOp:
        self().visit_expr(*expr.as<UnaryOp>().operand);
        break;
      case ExprKind::Lambda: {
        const auto& e = expr.as<Lambda>();
        // A null parameters pointer is skipped, leaving only the body to visit; visit_parameters
        // itself dereferences its argument.
        if (e.parameters != nullptr) self().visit_parameters(*e.parameters);
        self().visit_expr(*e.body);
        break;
      }
      case ExprKind::IfExp: {
        const auto& e = expr.as<IfExp>();
        self().visit_expr(*e.body);
        self().visit_expr(*e.test);
        self().visit_expr(*e.orelse);
        break;
      }
      case ExprKind::Dict:
        for (const DictItem& item : expr.as<Dict>().items) {
          // An item without a key, which in Python's tree is a `**mapping` entry, visits only its
          // value: `{**m, k: v}` visits m, then k, v.
          visit_optional(item.key);
          self().visit_expr(*item.value);
        }
        break;
      case ExprKind::Set:
        visit_exprs(expr.as<Set>().elts);
        break;
      case ExprKind::ListComp: {
        const auto& e = expr.as<ListComp>();
        // The element is visited before the generators, even though the generators bind the names
        // the element reads.
        self().visit_expr(*e.elt);
        self().visit_comprehensions(e.generators);
        break;
      }
      case ExprKind::SetComp: {
        const auto& e = expr.as<SetComp>();
        self().visit_expr(*e.elt);
        self().visit_comprehensions(e.generators);
        break;
      }
      case ExprKind::DictComp: {
        const auto& e = expr.as<DictComp>();
        // A dict comprehension visits key, then value, then its `for` clauses.
        self().visit_expr(*e.key);
        self().visit_expr(*e.value);
        self().visit_comprehensions(e.generators);
        break;
      }
      case ExprKind::GeneratorExp: {
        const auto& e = expr.as<GeneratorExp>();
        self().visit_expr(*e.elt);
        self().visit_comprehensions(e.generators);
        break;
      }
      case ExprKind::Await:
        self().visit_expr(*expr.as<Await>().value);
        break;
      case ExprKind::Yield:
        // A bare `yield` has a null value and visits nothing.
        visit_optional(expr.as<Yield>().value);
        break;
      case ExprKind::YieldFrom:
        self().visit_expr(*expr.as<YieldFrom>().value);
        break;
      case ExprKind::Compare: {
        const auto& e = expr.as<Compare>();
        // One Compare holds a whole chain: `a < b < c` visits left a, then comparators b and c;
        // the operators are not expressions.
        self().visit_expr(*e.left);
        visit_exprs(e.comparators);
        break;
      }
      case ExprKind::Call: {
        const auto& e = expr.as<Call>();
        self().visit_expr(*e.func);
        self().visit_arguments(e.arguments);
        break;
      }
      case ExprKind::FString:
        // Each part's elements go through visit_interpolated in part order; only elements holding
        // an expression produce visits.
        for (const InterpolatedPart& part : expr.as<FString>().parts) self().visit_interpolated(part.elements);
        break;
      case ExprKind::TString:
        for (const InterpolatedPart& part : expr.as<TString>().parts) self().visit_interpolated(part.elements);
        break;
      case ExprKind::Attribute:
        // Only the object is visited; the attribute name is not an expression.
        self().visit_expr(*expr.as<Attribute>().value);
        break;
      case ExprKind::Subscript: {
        const auto& e = expr.as<Subscript>();
        self().visit_expr(*e.value);
        // The slice is a single expression, as in Python's tree: a Slice for `a[1:2]`, a Tuple for
        // `a[i, j]`.
        self().visit_expr(*e.slice);
        break;
      }
      case ExprKind::Starred:
        self().visit_expr(*expr.as<Starred>().value);
        break;
      case ExprKind::List:
        visit_exprs(expr.as<List>().elts);
        break;
      case ExprKind::Tuple:
        visit_exprs(expr.as<Tuple>().elts);
        break;
      case ExprKind::Slice: {
        const auto& e = expr.as<Slice>();
        // Each bound may be absent: `a[::2]` visits only the step.
        visit_optional(e.lower);
        visit_optional(e.upper);
        visit_optional(e.step);
        break;
      }
      // Literals and names are leaves and have no sub-expressions.
      case ExprKind::StringLiteral:
      case ExprKind::BytesLiteral:
      case ExprKind::IntLiteral:
      case ExprKind::FloatLiteral:
      case ExprKind::ComplexLiteral:
      case ExprKind::BooleanLiteral:
      case ExprKind::NoneLiteral:
      case ExprKind::EllipsisLiteral:
      case ExprKind::Name:
        break;
    }
  }

  /// The sub-patterns and the expressions inside a pattern, in source order.
  void walk_pattern(const Pattern& pattern) {
    switch (pattern.kind) {
      case PatternKind::MatchValue:
        // A value pattern's expression goes through visit_expr, so enter_expr sees it, not
        // enter_pattern.
        self().visit_expr(*pattern.as<MatchValue>().value);
        break;
      case PatternKind::MatchSingleton:
      // These two kinds hold nothing the walk visits.
      case PatternKind::MatchStar:
        break;
      case PatternKind::MatchSequence:
        for (const Pattern* p : pattern.as<MatchSequence>().patterns) self().visit_pattern(*p);
        break;
      case PatternKind::MatchMapping: {
        const auto& p = pattern.as<MatchMapping>();
        // Keys and patterns are parallel spans read at the same index, so each key is visited
        // right before its pattern, as `{"k": p}` reads; patterns must have at least as many
        // entries as keys.
        for (uint32_t i = 0; i < p.keys.size(); ++i) {
          self().visit_expr(*p.keys[i]);
          self().visit_pattern(*p.patterns[i]);
        }
        break;
      }
      case PatternKind::MatchClass: {
        const auto& p = pattern.as<MatchClass>();
        // The class expression, then positional sub-patterns, then keyword sub-patterns; keyword
        // names are not visited.
        self().visit_expr(*p.cls);
        for (const Pattern* sub : p.patterns) self().visit_pattern(*sub);
        for (const PatternKeyword& keyword : p.keywords) self().visit_pattern(*keyword.pattern);
        break;
      }
      case PatternKind::MatchAs:
        // A null sub-pattern, as in a bare capture or wildcard, leaves nothing to visit; `case p
        // as x` visits p.
        if (const Pattern* sub = pattern.as<MatchAs>().pattern) self().visit_pattern(*sub);
        break;
      case PatternKind::MatchOr:
        // The alternatives are visited in source order.
        for (const Pattern* p : pattern.as<MatchOr>().patterns) self().visit_pattern(*p);
        break;
    }
  }

 private:
  // The downcast is valid only when this object really is a Derived.
  Derived& self() { return static_cast<Derived&>(*this); }
};

}  // namespace pysyntax
