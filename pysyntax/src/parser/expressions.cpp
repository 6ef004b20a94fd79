// Expressions: precedence climbing for the binary operators, the unary and power levels,
// primaries with their trailers, atoms and displays, comprehensions, lambdas, call arguments
// and subscripts.
#include "literals/literals.h"
#include "parser/parser.h"

namespace pysyntax::parser {
namespace {

/// Tokens that end every expression level: after an atom, none of them continues it.
bool ends_expression(TokenKind k) {
  // The fast path in parse_expression uses this test: a lone name, number, string or constant
  // followed by one of these tokens is the whole expression. In `f(x, y)` the `x` is followed by
  // Comma, and in `x = 1` the `x` is followed by Equal.
  switch (k) {
    case TokenKind::Comma: case TokenKind::RightParen: case TokenKind::RightBracket:
    case TokenKind::RightBrace: case TokenKind::Colon: case TokenKind::Newline: case TokenKind::Equal:
    case TokenKind::Semicolon:
      return true;
    default:
      return false;
  }
}

/// Tokens that begin an atom, so that the expression starts with a primary.
bool starts_primary(TokenKind k) {
  // These are the tokens that parse_atom turns into a node without failing. Star and DoubleStar
  // are left out: parse_atom only reports an error for them.
  switch (k) {
    case TokenKind::Name: case TokenKind::Int: case TokenKind::Float: case TokenKind::Complex:
    case TokenKind::String: case TokenKind::FStringStart: case TokenKind::LeftParen:
    case TokenKind::LeftBracket: case TokenKind::LeftBrace: case TokenKind::True: case TokenKind::False:
    case TokenKind::None: case TokenKind::Ellipsis:
      return true;
    default:
      return false;
  }
}

// This is a superset of starts_primary that adds the prefix operators `- + ~ not`, `lambda`,
// `await` and `*`. parse_yield uses it to decide whether a value follows, and ends_sequence uses
// it to stop after a trailing comma.
bool starts_expression(TokenKind k) {
  switch (k) {
    case TokenKind::Name: case TokenKind::Int: case TokenKind::Float: case TokenKind::Complex:
    case TokenKind::String: case TokenKind::FStringStart: case TokenKind::LeftParen:
    case TokenKind::LeftBracket: case TokenKind::LeftBrace: case TokenKind::Minus: case TokenKind::Plus:
    case TokenKind::Tilde: case TokenKind::Not: case TokenKind::Lambda: case TokenKind::Await:
    case TokenKind::True: case TokenKind::False: case TokenKind::None: case TokenKind::Ellipsis:
    case TokenKind::Star:
      return true;
    default:
      return false;
  }
}

/// Binding power of a binary operator token: `|` 1, `^` 2, `&` 3, shifts 4, `+ -` 5,
/// `* / // % @` 6; 0 for tokens that are no binary operator.
struct BinaryInfo {
  // Zero means the token is not a binary operator; parse_binary stops there before reading `op`.
  int power;
  // The operator is only meaningful when `power` is non-zero.
  BinaryOperator op;
};
// It is constexpr so that the static_assert below can check the levels at compile time.
constexpr BinaryInfo binary_info(TokenKind k) {
  switch (k) {
    case TokenKind::VerticalBar: return {1, BinaryOperator::BitOr};
    case TokenKind::Circumflex: return {2, BinaryOperator::BitXor};
    case TokenKind::Ampersand: return {3, BinaryOperator::BitAnd};
    case TokenKind::LeftShift: return {4, BinaryOperator::LShift};
    case TokenKind::RightShift: return {4, BinaryOperator::RShift};
    case TokenKind::Plus: return {5, BinaryOperator::Add};
    case TokenKind::Minus: return {5, BinaryOperator::Sub};
    case TokenKind::Star: return {6, BinaryOperator::Mult};
    case TokenKind::Slash: return {6, BinaryOperator::Div};
    case TokenKind::DoubleSlash: return {6, BinaryOperator::FloorDiv};
    case TokenKind::Percent: return {6, BinaryOperator::Mod};
    case TokenKind::At: return {6, BinaryOperator::MatMult};
    // Non-operators get power 0 together with a filler Add; every caller tests `power` first.
    default: return {0, BinaryOperator::Add};
  }
}
/// Tokens that some operator level takes after a primary: `**`, binary and comparison
/// operators, `and`, `or`, `if`. After any other token the primary is the whole expression.
bool continues_primary(TokenKind k) {
  // Not is listed for the `not in` comparison and If for the conditional expression. `in` and `is`
  // start comparisons.
  switch (k) {
    case TokenKind::DoubleStar: case TokenKind::EqualEqual: case TokenKind::NotEqual: case TokenKind::Less:
    case TokenKind::LessEqual: case TokenKind::Greater: case TokenKind::GreaterEqual: case TokenKind::In:
    case TokenKind::Is: case TokenKind::Not: case TokenKind::And: case TokenKind::Or: case TokenKind::If:
      return true;
    default:
      // Every binary operator also continues a primary, so `a.b + 1` enters the operator levels.
      return binary_info(k).power != 0;
  }
}

/// After a comma of an unbracketed sequence: a token that starts no element ends it.
bool ends_sequence(TokenKind k) { return !starts_expression(k); }

// The assert compares one token per level in ascending order; tokens that share a level, such as
// Minus and Plus, are not compared.
static_assert(binary_info(TokenKind::VerticalBar).power < binary_info(TokenKind::Circumflex).power &&
              binary_info(TokenKind::Circumflex).power < binary_info(TokenKind::Ampersand).power &&
              binary_info(TokenKind::Ampersand).power < binary_info(TokenKind::LeftShift).power &&
              binary_info(TokenKind::LeftShift).power < binary_info(TokenKind::Plus).power &&
              binary_info(TokenKind::Plus).power < binary_info(TokenKind::Star).power,
              "binary operators bind in CPython's order");

}  // namespace

/// star_expressions: star_expression (',' star_expression)* [',']
Expr* Parser::parse_star_expressions() {
  // The start is taken before the first element so that the Tuple's range covers every element.
  const uint32_t start = this->start();
  Expr* first = parse_star_expression();
  // A single element without a comma is returned unwrapped: `a` stays a Name, while `a,` becomes a
  // one-element Tuple.
  if (!at(TokenKind::Comma) || failed()) return first;
  // With ends_sequence as the stop test a trailing comma is allowed: in `a, b,` the following
  // Newline starts no element, so the sequence ends.
  Span<Expr*> elts = comma_separated(first, ends_sequence, [this] { return parse_star_expression(); });
  // False marks a tuple written without parentheses; parse_parenthesized passes true.
  return expr<Tuple>(from(start), elts, false);
}

/// star_expression: '*' bitwise_or | expression
Expr* Parser::parse_star_expression() {
  // The operand is parsed from the `|` level, so in `*a + b` the Starred wraps `a + b`.
  // Comparisons, `not`, `and`, `or` and conditionals stay outside it.
  if (at(TokenKind::Star)) {
    const uint32_t start = this->start();
    bump(TokenKind::Star);
    Expr* value = parse_binary(1);
    return expr<Starred>(from(start), value);
  }
  return parse_expression();
}

/// star_named_expression: '*' bitwise_or | named_expression
Expr* Parser::parse_star_named_expression() {
  // The starred operand stops at the `|` level here too, as in parse_star_expression.
  if (!at(TokenKind::Star)) return parse_named_expression();
  const uint32_t start = this->start();
  bump(TokenKind::Star);
  Expr* value = parse_binary(1);
  return expr<Starred>(from(start), value);
}

/// star_named_expressions as a tuple when there is a comma (match subjects):
/// star_named_expression (',' star_named_expression)* [',']
Expr* Parser::parse_star_named_expressions_tuple() {
  const uint32_t start = this->start();
  Expr* first = parse_star_named_expression();
  // The branch is taken when there is no comma or an error has already occurred.
  if (!at(TokenKind::Comma) || failed()) {
    // A lone starred element is only valid inside a tuple: `match *a:` fails while `match *a,:`
    // gives a Tuple. The `!failed()` check keeps an earlier error rather than overwriting it.
    if (first->kind == ExprKind::Starred && !failed()) fail(ParseErrorKind::InvalidStarredExpression, first->range);
    return first;
  }
  Span<Expr*> elts = comma_separated(first, ends_sequence, [this] { return parse_star_named_expression(); });
  return expr<Tuple>(from(start), elts, false);
}

/// named_expression: NAME ':=' expression | expression !':='
Expr* Parser::parse_named_expression() {
  const uint32_t start = this->start();
  // peek looks one token ahead. Only a plain name directly followed by `:=` becomes a NamedExpr.
  if (at(TokenKind::Name) && peek().kind == TokenKind::ColonEqual) {
    Identifier name = identifier(bump(TokenKind::Name));
    bump(TokenKind::ColonEqual);
    Expr* target = expr<Name>(name.range, name.id);
    // The walrus target is a Name that is assigned to, so it gets the Store context.
    target->ctx = ExprContext::Store;
    Expr* value = parse_expression();
    return expr<NamedExpr>(from(start), target, value);
  }
  Expr* e = parse_expression();
  // A `:=` after any other expression, such as `a.b := 1`, is reported over the target's range.
  if (at(TokenKind::ColonEqual) && !failed()) fail(ParseErrorKind::InvalidNamedExpressionTarget, e->range);
  return e;
}

/// expression: disjunction 'if' disjunction 'else' expression | disjunction | lambdef
Expr* Parser::parse_expression() {
  // Most expressions are one name, number or string: skip the precedence levels for them.
  switch (kind()) {
    // Only these token kinds take the shortcut. Adjacent strings (`'a' 'b'`) are followed by
    // String, which is not an ending token, so they go through the full path.
    case TokenKind::Name: case TokenKind::Int: case TokenKind::Float: case TokenKind::String:
    case TokenKind::True: case TokenKind::False: case TokenKind::None:
      if (ends_expression(peek().kind)) return parse_atom();
      break;
    default:
      break;
  }
  // When the depth limit is reached, a placeholder is returned without reading any token.
  DepthGuard guard(*this);
  if (!guard) return placeholder();
  // A lambda is not a disjunction, so it is handled before the operator levels.
  if (at(TokenKind::Lambda)) return parse_lambda();
  const uint32_t start = this->start();
  Expr* body;
  if (starts_primary(kind())) {
    // Many expressions are one primary (`f(x)`, `a.b[c]`): the operator levels are entered
    // only when an operator follows it.
    const Head head{start, parse_primary()};
    // For example, in `f(x)` followed by `)` the Call is returned directly.
    if (failed() || !continues_primary(kind())) return head.primary;
    // For `a.b + 1`, the Head passes `a.b` down through disjunction, conjunction, comparison and
    // binary to parse_power, which uses it as the base.
    body = parse_disjunction(&head);
  } else {
    // Expressions that start with `not`, a prefix operator, `await` or `*` take every level from
    // the top.
    body = parse_disjunction();
  }
  // `body` is already parsed; a following `if` turns it into a conditional such as `a if c else
  // b`.
  if (!at(TokenKind::If) || failed()) return body;
  bump(TokenKind::If);
  Expr* test = parse_disjunction();
  // Without `else` the whole conditional becomes a placeholder.
  if (!expect(TokenKind::Else)) return placeholder();
  // `orelse` is parsed as a full expression, so `a if b else c if d else e` nests the second
  // conditional inside `orelse`.
  Expr* orelse = parse_expression();
  return expr<IfExp>(from(start), body, test, orelse);
}

/// disjunction: conjunction ('or' conjunction)+ | conjunction
Expr* Parser::parse_disjunction(const Head* head) { return parse_bool_operation(TokenKind::Or, head); }

/// conjunction: inversion ('and' inversion)+ | inversion
Expr* Parser::parse_conjunction(const Head* head) { return parse_bool_operation(TokenKind::And, head); }

/// One `or` or `and` chain as a single BoolOp.
Expr* Parser::parse_bool_operation(TokenKind op_token, const Head* head) {
  // One routine serves both levels: `or` chains conjunctions, and `and` chains inversions.
  const bool is_or = op_token == TokenKind::Or;
  const uint32_t start = head ? head->start : this->start();
  // Only the first operand receives the head; later operands are parsed from their own tokens.
  Expr* first = is_or ? parse_conjunction(head) : parse_inversion(head);
  // A single operand is returned without a BoolOp.
  if (!at(op_token)) return first;
  auto values = list<Expr*>();
  // The chain is flattened: `a or b or c` gives one BoolOp with three values, while `a or b and c`
  // gives Or over [a, And[b, c]].
  values.push_back(first);
  while (eat(op_token) && !failed()) values.push_back(is_or ? parse_conjunction() : parse_inversion());
  return expr<BoolOp>(from(start), is_or ? BoolOperator::Or : BoolOperator::And, values.take(arena_));
}

/// inversion: 'not' inversion | comparison
Expr* Parser::parse_inversion(const Head* head) {
  // With a head, the expression began with a primary, so no leading `not` is possible and the head
  // is passed on unchanged.
  if (head || !at(TokenKind::Not)) return parse_comparison(head);
  DepthGuard guard(*this);
  if (!guard) return placeholder();
  const uint32_t start = this->start();
  bump(TokenKind::Not);
  // `not not x` nests one UnaryOp per `not`, and each one is depth-guarded.
  Expr* operand = parse_inversion();
  return expr<UnaryOp>(from(start), UnaryOperator::Not, operand);
}

/// comparison: bitwise_or compare_op_bitwise_or_pair+ | bitwise_or
Expr* Parser::parse_comparison(const Head* head) {
  // Comparisons chain into one node: `a < b < c` gives a Compare with ops [Lt, Lt] and comparators
  // [b, c].
  const uint32_t start = head ? head->start : this->start();
  Expr* left = parse_binary(1, head);
  auto ops = list<CompareOperator>();
  auto comparators = list<Expr*>();
  for (;;) {
    if (failed()) break;
    CompareOperator op;
    switch (kind()) {
      case TokenKind::EqualEqual: op = CompareOperator::Eq; break;
      case TokenKind::NotEqual: op = CompareOperator::NotEq; break;
      case TokenKind::Less: op = CompareOperator::Lt; break;
      case TokenKind::LessEqual: op = CompareOperator::LtE; break;
      case TokenKind::Greater: op = CompareOperator::Gt; break;
      case TokenKind::GreaterEqual: op = CompareOperator::GtE; break;
      case TokenKind::In: op = CompareOperator::In; break;
      case TokenKind::Is:
        // `is` followed by `not` is read as the single operator IsNot.
        op = peek().kind == TokenKind::Not ? CompareOperator::IsNot : CompareOperator::Is;
        break;
      case TokenKind::Not:
        // A `not` that is not followed by `in` is not a comparison operator, so the chain ends
        // there.
        if (peek().kind != TokenKind::In) goto done;
        op = CompareOperator::NotIn;
        break;
      default:
        goto done;
    }
    // Two-token operators consume their first token here, and the shared bump_any below consumes
    // the last.
    if (op == CompareOperator::IsNot || op == CompareOperator::NotIn) bump_any();
    bump_any();
    ops.push_back(op);
    // Each comparator is parsed at the `|` level, so `a < b + c` compares `a` with `b + c`.
    comparators.push_back(parse_binary(1));
  }
done:
  // With no operator, `left` is returned without a Compare node.
  if (ops.empty()) return left;
  const Span<Expr*> comparator_span = comparators.take(arena_);
  return expr<Compare>(from(start), left, ops.take(arena_), comparator_span);
}

/// bitwise_or .. term: left-associative binary operators by binding power
Expr* Parser::parse_binary(int min_power, const Head* head) {
  // This is precedence climbing. With min_power 1 every binary operator is accepted.
  const uint32_t start = head ? head->start : this->start();
  // With a head the primary is already parsed, so prefix operators cannot occur and parsing
  // resumes at the power level.
  Expr* left = head ? parse_power(head) : parse_factor();
  for (;;) {
    if (failed()) return left;
    const BinaryInfo info = binary_info(kind());
    // An operator that binds looser than `min_power` belongs to a caller up the recursion, which
    // then picks it up.
    if (info.power == 0 || info.power < min_power) return left;
    bump_any();
    // The right operand only takes tighter operators. For `a - b - c`, the recursion with power 6
    // reads `b` and stops at the second `-`, and this loop then builds `(a - b) - c`. For `a + b *
    // c`, the right operand becomes `b * c`.
    Expr* right = parse_binary(info.power + 1);
    // Each BinOp's range runs from the leftmost operand's start.
    left = expr<BinOp>(from(start), left, info.op, right);
  }
}

/// factor: '+' factor | '-' factor | '~' factor | power
Expr* Parser::parse_factor() {
  // Prefix operators recurse (`-~x`), and each level is depth-guarded.
  UnaryOperator op;
  switch (kind()) {
    case TokenKind::Plus: op = UnaryOperator::UAdd; break;
    case TokenKind::Minus: op = UnaryOperator::USub; break;
    case TokenKind::Tilde: op = UnaryOperator::Invert; break;
    // With no prefix operator, parsing continues at the power level. So `-x ** 2` becomes USub
    // applied to `x ** 2`.
    default: return parse_power();
  }
  DepthGuard guard(*this);
  if (!guard) return placeholder();
  const uint32_t start = this->start();
  bump_any();
  Expr* operand = parse_factor();
  return expr<UnaryOp>(from(start), op, operand);
}

/// power: await_primary '**' factor | await_primary
/// await_primary: 'await' primary | primary
Expr* Parser::parse_power(const Head* head) {
  const uint32_t start = head ? head->start : this->start();
  Expr* base;
  if (head) {
    // The head's primary is the base; `await` cannot precede a primary that has already been
    // parsed.
    base = head->primary;
  } else if (at(TokenKind::Await)) {
    bump(TokenKind::Await);
    // `await` takes only a primary, so `await a ** b` becomes Pow(Await(a), b).
    Expr* value = parse_primary();
    base = expr<Await>(from(start), value);
  } else {
    base = parse_primary();
  }
  if (!at(TokenKind::DoubleStar) || failed()) return base;
  // `**` is right-associative: a chain nests one level per operator.
  DepthGuard guard(*this);
  // When the depth limit is reached, the base is returned and the `**` is left unconsumed.
  if (!guard) return base;
  bump(TokenKind::DoubleStar);
  // The exponent is a factor, which allows `2 ** -1`. Because parse_factor reaches parse_power
  // again, `a ** b ** c` groups as `a ** (b ** c)`.
  Expr* exponent = parse_factor();
  return expr<BinOp>(from(start), base, BinaryOperator::Pow, exponent);
}

/// primary: primary '.' NAME | primary genexp | primary '(' [arguments] ')' | primary '[' slices ']' | atom
Expr* Parser::parse_primary() {
  const uint32_t start = this->start();
  // Trailers wrap `e` from left to right, and each node spans from the atom's start. `a.b(c)[d]`
  // becomes Subscript(Call(Attribute(a, b), c), d).
  Expr* e = parse_atom();
  for (;;) {
    if (failed()) return e;
    switch (kind()) {
      case TokenKind::Dot: {
        bump(TokenKind::Dot);
        Identifier attr = expect_identifier();
        e = expr<Attribute>(from(start), e, attr);
        break;
      }
      case TokenKind::LeftParen: {
        Range range;
        // parse_arguments consumes both parentheses and stores the span from `(` to `)` in
        // `range`.
        Span<Argument> arguments = parse_arguments(TokenKind::RightParen, &range);
        e = expr<Call>(from(start), e, arguments, range);
        break;
      }
      case TokenKind::LeftBracket: {
        DepthGuard guard(*this);
        // When the depth limit is reached, the expression so far is returned and `[` is left
        // unconsumed.
        if (!guard) return e;
        bump(TokenKind::LeftBracket);
        Expr* slice = parse_slices();
        expect(TokenKind::RightBracket);
        e = expr<Subscript>(from(start), e, slice);
        break;
      }
      default:
        return e;
    }
  }
}

/// slices: slice !',' | ','.(slice | starred_expression)+ [',']
Expr* Parser::parse_slices() {
  const uint32_t start = this->start();
  Expr* first = parse_slice();
  // `a[x]` keeps the plain index; only a comma makes a Tuple.
  if (!at(TokenKind::Comma) || failed()) {
    // `a[*b]` subscripts with a one-element tuple, as CPython builds it.
    if (first->kind == ExprKind::Starred) return expr<Tuple>(from(start), arena_.copy(&first, 1), false);
    return first;
  }
  // The elements stop at `]`, so `a[1,]` is a one-element Tuple.
  Span<Expr*> elts = comma_separated(
      first, [](TokenKind k) { return k == TokenKind::RightBracket; }, [this] { return parse_slice(); });
  return expr<Tuple>(from(start), elts, false);
}

/// slice: [expression] ':' [expression] [':' [expression]] | named_expression | '*' bitwise_or
Expr* Parser::parse_slice() {
  const uint32_t start = this->start();
  // A starred element inside a subscript is parsed from the `|` level, as in star_expression.
  if (at(TokenKind::Star)) {
    bump(TokenKind::Star);
    Expr* value = parse_binary(1);
    return expr<Starred>(from(start), value);
  }
  Expr* lower = nullptr;
  if (!at(TokenKind::Colon)) {
    // The index is a named expression, so `a[x := 1]` is allowed.
    lower = parse_named_expression();
    // With no colon after it, this is an index and not a Slice.
    if (!at(TokenKind::Colon)) return lower;
  }
  bump(TokenKind::Colon);
  // A bound is absent when the next token closes it, so `a[:]` has all three parts null, and
  // `a[::2]` has only a step.
  auto bound = [&]() -> Expr* {
    if (at(TokenKind::Colon) || at(TokenKind::Comma) || at(TokenKind::RightBracket)) return nullptr;
    return parse_expression();
  };
  Expr* upper = bound();
  Expr* step = nullptr;
  // `a[1:2:]` consumes the second colon but leaves the step null.
  if (eat(TokenKind::Colon)) step = bound();
  return expr<Slice>(from(start), lower, upper, step);
}

/// arguments: '(' [args [',']] ')' with CPython's ordering rules; a lone generator
/// expression argument may go without its own parentheses.
Span<Argument> Parser::parse_arguments(TokenKind closer, Range* range_out) {
  // `open` is the offset of `(`. It starts both the argument range and the range of an
  // unparenthesized generator.
  const uint32_t open = this->start();
  DepthGuard guard(*this);
  // When the depth limit is reached, the result is an empty range at `(` and no arguments; nothing
  // is consumed.
  if (!guard) {
    *range_out = Range{open, open};
    return {};
  }
  bump(TokenKind::LeftParen);
  auto arguments = list<Argument>();
  // These flags enforce CPython's ordering. A positional argument after a keyword or after `**`
  // fails, and `*` after `**` fails. `*` after a keyword and a keyword after `**` are both
  // accepted.
  bool seen_keyword = false, seen_double_star = false;
  while (!at(closer) && !failed()) {
    const uint32_t arg_start = this->start();
    if (at(TokenKind::Star)) {
      bump(TokenKind::Star);
      // The value is parsed before the order check, so the error range covers the whole `*x`.
      Expr* value = parse_expression();
      if (seen_double_star) {
        fail(ParseErrorKind::IterableUnpackingAfterKeywordUnpacking, from(arg_start));
        break;
      }
      Expr* starred = expr<Starred>(from(arg_start), value);
      arguments.push_back(Argument{from(arg_start), ArgumentKind::Starred, Identifier{}, starred});
    } else if (at(TokenKind::DoubleStar)) {
      bump(TokenKind::DoubleStar);
      Expr* value = parse_expression();
      seen_double_star = true;
      arguments.push_back(Argument{from(arg_start), ArgumentKind::DoubleStarred, Identifier{}, value});
    } else if (at(TokenKind::Name) && peek().kind == TokenKind::Equal) {
      Identifier name = identifier(bump(TokenKind::Name));
      bump(TokenKind::Equal);
      Expr* value = parse_expression();
      seen_keyword = true;
      arguments.push_back(Argument{from(arg_start), ArgumentKind::Keyword, name, value});
    } else {
      Expr* value = parse_named_expression();
      if (failed()) break;
      if (at(TokenKind::For) || (at(TokenKind::Async) && peek().kind == TokenKind::For)) {
        Span<Comprehension> generators = parse_comprehension_clauses();
        if (failed()) break;
        // At the end of the tokens (after a lexical error, which is reported instead) the
        // missing closer is the fault, not the generator.
        const bool alone = arguments.empty() && (at(closer) || at(TokenKind::EndOfFile));
        if (!alone) {
          fail(ParseErrorKind::UnparenthesizedGenerator, from(arg_start));
          break;
        }
        // The current token is the closer, so the generator's range runs from `(` through `)`.
        value = expr<GeneratorExp>(Range{open, tok().end}, value, generators);
      } else if (at(TokenKind::Equal)) {
        fail(ParseErrorKind::InvalidKeywordArgument, from(arg_start));
        break;
      }
      if (seen_double_star) {
        fail(ParseErrorKind::PositionalAfterKeywordUnpacking, value->range);
        break;
      }
      if (seen_keyword) {
        fail(ParseErrorKind::PositionalAfterKeywordArgument, value->range);
        break;
      }
      arguments.push_back(Argument{value->range, ArgumentKind::Positional, Identifier{}, value});
    }
    if (failed()) break;
    // A missing comma ends the list, and expect(closer) then reports any stray token. A trailing
    // comma is consumed, and at(closer) ends the loop.
    if (!eat(TokenKind::Comma)) break;
  }
  expect(closer);
  *range_out = from(open);
  return arguments.take(arena_);
}

/// for_if_clauses: (['async'] 'for' star_targets 'in' disjunction ('if' disjunction)*)+
Span<Comprehension> Parser::parse_comprehension_clauses() {
  // Callers check for `for` or `async for` first. The loop ends at the first position where
  // neither starts another clause.
  auto clauses = list<Comprehension>();
  while (!failed()) {
    const uint32_t start = this->start();
    bool is_async = false;
    // `async` is consumed only when `for` follows it.
    if (at(TokenKind::Async) && peek().kind == TokenKind::For) {
      bump(TokenKind::Async);
      is_async = true;
    }
    if (!eat(TokenKind::For)) break;
    Expr* target = parse_star_targets();
    expect(TokenKind::In);
    // The iterable is a disjunction, so in `x for x in a if b` the `if` starts a filter instead of
    // a conditional expression.
    Expr* iter = parse_disjunction();
    auto ifs = list<Expr*>();
    // A clause may have several filters, each parsed as a disjunction.
    while (at(TokenKind::If) && !failed()) {
      bump(TokenKind::If);
      ifs.push_back(parse_disjunction());
    }
    clauses.push_back(Comprehension{from(start), target, iter, ifs.take(arena_), is_async});
  }
  return clauses.take(arena_);
}

/// star_targets for `for` loops and comprehensions: ','.star_target+ [','], stopping before `in`
Expr* Parser::parse_star_targets() {
  const uint32_t start = this->start();
  Expr* first = parse_target_item();
  Expr* result = first;
  if (at(TokenKind::Comma) && !failed()) {
    // Elements stop at `in` for loops and comprehensions, and at `=`.
    Span<Expr*> elts = comma_separated(
        first, [](TokenKind k) { return k == TokenKind::In || k == TokenKind::Equal; },
        [this] { return parse_target_item(); });
    result = expr<Tuple>(from(start), elts, false);
  }
  // The targets are parsed as expressions first, then checked with the Assign rule, but only if
  // parsing succeeded.
  if (!failed()) check_target(result, TargetRule::Assign);
  return result;
}

/// star_target: '*' star_target | target_with_star_atom (parsed at the `|` level, then checked)
Expr* Parser::parse_target_item() {
  // Nested stars such as `* *a` recurse, and each level is depth-guarded.
  if (at(TokenKind::Star)) {
    DepthGuard guard(*this);
    if (!guard) return placeholder();
    const uint32_t start = this->start();
    bump(TokenKind::Star);
    Expr* value = parse_target_item();
    return expr<Starred>(from(start), value);
  }
  // Items are parsed at the `|` level so that in `for x in y` the `in` is not taken as a
  // comparison.
  return parse_binary(1);
}

/// lambdef: 'lambda' [lambda_params] ':' expression
Expr* Parser::parse_lambda() {
  const uint32_t start = this->start();
  bump(TokenKind::Lambda);
  const Parameters* parameters = parse_parameters(TokenKind::Colon, true);
  expect(TokenKind::Colon);
  // The body is a full expression, so it can be a conditional or another lambda.
  Expr* body = parse_expression();
  return expr<Lambda>(from(start), parameters, body);
}

/// yield_expr: 'yield' 'from' expression | 'yield' [star_expressions]
Expr* Parser::parse_yield() {
  const uint32_t start = this->start();
  bump(TokenKind::Yield);
  // `yield from` requires an operand.
  if (eat(TokenKind::From)) {
    Expr* value = parse_expression();
    return expr<YieldFrom>(from(start), value);
  }
  // A bare `yield` before `)` or a newline gets a null value. `yield a, b` yields a Tuple.
  Expr* value = starts_expression(kind()) ? parse_star_expressions() : nullptr;
  return expr<Yield>(from(start), value);
}

// This handles positions that accept either a yield expression or a star_expressions list.
Expr* Parser::parse_yield_or_star_expressions() {
  if (at(TokenKind::Yield)) return parse_yield();
  return parse_star_expressions();
}

Expr* Parser::parse_number() {
  const Token& t = bump_any();
  std::string_view text = text_of(t);
  if (t.kind == TokenKind::Int) {
    // When integer_value gives no value, 0 is stored, the flag is set false, and the source text
    // is kept alongside.
    std::optional<uint64_t> value = literals::integer_value(text);
    return expr<IntLiteral>(t.range(), value.value_or(0), value.has_value(), text);
  }
  if (t.kind == TokenKind::Float) return expr<FloatLiteral>(t.range(), literals::float_value(text));
  // parse_atom calls this only for Int, Float and Complex, so the remaining kind is Complex.
  return expr<ComplexLiteral>(t.range(), literals::imaginary_value(text));
}

/// atom
Expr* Parser::parse_atom() {
  const uint32_t start = this->start();
  switch (kind()) {
    case TokenKind::Name: {
      Identifier name = identifier(bump(TokenKind::Name));
      return expr<Name>(name.range, name.id);
    }
    case TokenKind::True:
    case TokenKind::False: {
      // The value is read from the current token before bump_any moves past it.
      const bool value = at(TokenKind::True);
      bump_any();
      return expr<BooleanLiteral>(from(start), value);
    }
    case TokenKind::None:
      bump(TokenKind::None);
      return expr<NoneLiteral>(from(start));
    case TokenKind::Ellipsis:
      bump(TokenKind::Ellipsis);
      return expr<EllipsisLiteral>(from(start));
    case TokenKind::Int:
    case TokenKind::Float:
    case TokenKind::Complex:
      return parse_number();
    case TokenKind::String:
    // Both plain strings and f-string starts go to parse_strings.
    case TokenKind::FStringStart:
      return parse_strings();
    case TokenKind::LeftParen:
      return parse_parenthesized();
    case TokenKind::LeftBracket:
      return parse_list_display();
    case TokenKind::LeftBrace:
      return parse_brace_display();
    // A stray `*` or `**` in atom position gets its own error kind instead of ExpectedExpression.
    case TokenKind::Star:
      fail_at_token(ParseErrorKind::InvalidStarredExpression);
      return placeholder();
    case TokenKind::DoubleStar:
      fail_at_token(ParseErrorKind::InvalidDoubleStarredExpression);
      return placeholder();
    default:
      fail_at_token(ParseErrorKind::ExpectedExpression);
      return placeholder();
  }
}

/// tuple | group | genexp: '(' ... ')'
Expr* Parser::parse_parenthesized() {
  DepthGuard guard(*this);
  if (!guard) return placeholder();
  const uint32_t start = this->start();
  bump(TokenKind::LeftParen);
  // `()` is the empty tuple, marked as parenthesized.
  if (eat(TokenKind::RightParen)) return expr<Tuple>(from(start), Span<Expr*>(), true);
  // This handles `(yield x)` and `(yield)`.
  if (at(TokenKind::Yield)) {
    Expr* e = parse_yield();
    expect(TokenKind::RightParen);
    return e;
  }
  // Parsing the first item as a star_named_expression accepts both `(x := 1)` and `(*a, b)`.
  Expr* first = parse_star_named_expression();
  if (failed()) return first;
  if (at(TokenKind::For) || (at(TokenKind::Async) && peek().kind == TokenKind::For)) {
    // A generator cannot start with a starred element: `(*a for a in b)` fails.
    if (first->kind == ExprKind::Starred) {
      fail(ParseErrorKind::InvalidStarredExpression, first->range);
      return first;
    }
    Span<Comprehension> generators = parse_comprehension_clauses();
    expect(TokenKind::RightParen);
    return expr<GeneratorExp>(from(start), first, generators);
  }
  if (at(TokenKind::Comma)) {
    // The elements stop at `)`, so `(a,)` is a one-element Tuple.
    Span<Expr*> elts = comma_separated(
        first, [](TokenKind k) { return k == TokenKind::RightParen; },
        [this] { return parse_star_named_expression(); });
    expect(TokenKind::RightParen);
    return expr<Tuple>(from(start), elts, true);
  }
  // A lone starred element in parentheses, such as `(*a)`, is an error.
  if (first->kind == ExprKind::Starred) {
    fail(ParseErrorKind::InvalidStarredExpression, first->range);
    return first;
  }
  expect(TokenKind::RightParen);
  // A group returns the inner expression itself; its range does not include the parentheses.
  return first;
}

/// list | listcomp: '[' ... ']'
Expr* Parser::parse_list_display() {
  DepthGuard guard(*this);
  if (!guard) return placeholder();
  const uint32_t start = this->start();
  bump(TokenKind::LeftBracket);
  auto elts = list<Expr*>();
  while (!at(TokenKind::RightBracket) && !failed()) {
    Expr* element = parse_star_named_expression();
    // Only a first, non-starred element can start a comprehension. In `[*a for a in b]` the `for`
    // is left unconsumed, and expect reports it.
    if (elts.empty() && element->kind != ExprKind::Starred &&
        (at(TokenKind::For) || (at(TokenKind::Async) && peek().kind == TokenKind::For))) {
      Span<Comprehension> generators = parse_comprehension_clauses();
      expect(TokenKind::RightBracket);
      return expr<ListComp>(from(start), element, generators);
    }
    elts.push_back(element);
    // A trailing comma is consumed, and the loop then stops at `]`, as in `[a,]`.
    if (!eat(TokenKind::Comma)) break;
  }
  expect(TokenKind::RightBracket);
  return expr<List>(from(start), elts.take(arena_));
}

/// double_starred_kvpairs: ','.('**' bitwise_or | expression ':' expression)+ [','], up to `}`
void Parser::parse_dict_items(ListBuilder<DictItem>& items) {
  // `}` is tested at the top of the loop so that a trailing comma before it is allowed.
  do {
    if (at(TokenKind::RightBrace)) break;
    if (eat(TokenKind::DoubleStar)) {
      // `**` items have a null key, and their value is parsed at the `|` level.
      items.push_back(DictItem{nullptr, parse_binary(1)});
      continue;
    }
    // Keys and values are full expressions, so an unparenthesized walrus cannot appear in them.
    Expr* key = parse_expression();
    expect(TokenKind::Colon);
    items.push_back(DictItem{key, parse_expression()});
  } while (eat(TokenKind::Comma) && !failed());
}

/// dict | set | dictcomp | setcomp: '{' ... '}'
Expr* Parser::parse_brace_display() {
  DepthGuard guard(*this);
  if (!guard) return placeholder();
  const uint32_t start = this->start();
  bump(TokenKind::LeftBrace);
  // `{}` is an empty Dict, not a Set.
  if (eat(TokenKind::RightBrace)) return expr<Dict>(from(start), Span<DictItem>());
  auto comprehension_follows = [&] {
    return at(TokenKind::For) || (at(TokenKind::Async) && peek().kind == TokenKind::For);
  };
  if (!at(TokenKind::DoubleStar) && !at(TokenKind::Star)) {
    // First element: a key or a set element.
    const uint32_t first_start = this->start();
    // The first item is a named expression so that `{x := 1}` is a valid set.
    Expr* first = parse_named_expression();
    if (failed()) return first;
    if (!at(TokenKind::Colon)) {
      // A set.
      if (comprehension_follows()) {
        Span<Comprehension> generators = parse_comprehension_clauses();
        expect(TokenKind::RightBrace);
        return expr<SetComp>(from(start), first, generators);
      }
      // After the first element, the rest may be starred, and elements stop at `}`.
      Span<Expr*> elts = comma_separated(
          first, [](TokenKind k) { return k == TokenKind::RightBrace; },
          [this] { return parse_star_named_expression(); });
      expect(TokenKind::RightBrace);
      return expr<Set>(from(start), elts);
    }
    // An unparenthesized walrus key starts at the same offset as `first`. So `{a := 1: 2}` fails
    // at the colon, while `{(a := 1): 2}` has `(` at that offset and becomes a dict key.
    if (first->kind == ExprKind::NamedExpr && first->range.start == first_start) {
      fail_at_token(ParseErrorKind::UnexpectedToken);
      return first;
    }
    bump(TokenKind::Colon);
    Expr* value = parse_expression();
    // A comprehension is recognised only right after the first key-value pair.
    if (comprehension_follows()) {
      Span<Comprehension> generators = parse_comprehension_clauses();
      expect(TokenKind::RightBrace);
      return expr<DictComp>(from(start), first, value, generators);
    }
    auto items = list<DictItem>();
    items.push_back(DictItem{first, value});
    // After the first pair and a comma, the remaining items, including `**` items, are parsed by
    // parse_dict_items.
    if (eat(TokenKind::Comma)) parse_dict_items(items);
    expect(TokenKind::RightBrace);
    return expr<Dict>(from(start), items.take(arena_));
  }
  // A dict that starts with `**` is never checked for a comprehension.
  if (at(TokenKind::DoubleStar)) {
    auto items = list<DictItem>();
    parse_dict_items(items);
    expect(TokenKind::RightBrace);
    return expr<Dict>(from(start), items.take(arena_));
  }
  // A set starting with a starred element.
  auto elts = list<Expr*>();
  // A set that starts with a starred element, such as `{*a, b}`, never forms a comprehension.
  do {
    if (at(TokenKind::RightBrace)) break;
    elts.push_back(parse_star_named_expression());
  } while (eat(TokenKind::Comma) && !failed());
  expect(TokenKind::RightBrace);
  return expr<Set>(from(start), elts.take(arena_));
}

}  // namespace pysyntax::parser
