// `match` patterns: or-patterns, as-patterns, literals (with CPython's signed and complex
// number forms), captures, wildcards, dotted values, groups, sequences, mappings and classes.
#include "parser/parser.h"

namespace pysyntax::parser {

Pattern* Parser::placeholder_pattern() {
  // The shape of the wildcard `_`: no subpattern and an empty name, with an empty range at the
  // current token.
  return pattern<MatchAs>(Range{tok().start, tok().start}, nullptr, Identifier{});
}

/// patterns: open_sequence_pattern | pattern
Pattern* Parser::parse_patterns() {
  const uint32_t start = this->start();
  Pattern* first = parse_maybe_star_pattern();
  if (failed()) return first;
  // Without a comma the pattern stands alone, and a lone star is refused: `case *x:` fails where
  // `case *x,:` is a sequence of one.
  if (!at(TokenKind::Comma)) {
    if (first->kind == PatternKind::MatchStar) fail(ParseErrorKind::InvalidPattern, first->range);
    return first;
  }
  // A trailing comma is allowed before the `:` or the `if` of a guard, so `case a, b,:` gives a
  // sequence of two.
  Span<Pattern*> items = comma_separated(
      first, [](TokenKind k) { return k == TokenKind::Colon || k == TokenKind::If; },
      [this] { return parse_maybe_star_pattern(); });
  return pattern<MatchSequence>(from(start), items);
}

/// maybe_star_pattern: '*' (capture_target | '_') | pattern
Pattern* Parser::parse_maybe_star_pattern() {
  if (!at(TokenKind::Star)) return parse_pattern();
  const uint32_t start = this->start();
  bump(TokenKind::Star);
  Identifier name = expect_identifier();
  // `*_` keeps an empty name, as the wildcard does.
  if (name.id == "_") name = Identifier{};
  return pattern<MatchStar>(from(start), name);
}

/// pattern: or_pattern 'as' pattern_capture_target | or_pattern
Pattern* Parser::parse_pattern() {
  // Groups, class arguments and mapping values all come back here, so the guard bounds pattern
  // recursion.
  DepthGuard guard(*this);
  if (!guard) return placeholder_pattern();
  const uint32_t start = this->start();
  Pattern* p = parse_or_pattern();
  if (!at(TokenKind::As) || failed()) return p;
  bump(TokenKind::As);
  Identifier name = expect_identifier();
  if (failed()) return p;
  // `as _` is refused, and so is a target followed by `.`, `(` or `=`, as in `case x as y.z:`.
  if (name.id == "_" || at(TokenKind::Dot) || at(TokenKind::LeftParen) || at(TokenKind::Equal)) {
    fail(ParseErrorKind::InvalidPattern, name.range);
    return p;
  }
  return pattern<MatchAs>(from(start), p, name);
}

/// or_pattern: '|'.closed_pattern+
Pattern* Parser::parse_or_pattern() {
  const uint32_t start = this->start();
  Pattern* first = parse_closed_pattern();
  // A single alternative is returned as it is, never wrapped in a MatchOr of one.
  if (!at(TokenKind::VerticalBar)) return first;
  auto alternatives = list<Pattern*>();
  alternatives.push_back(first);
  while (eat(TokenKind::VerticalBar) && !failed()) alternatives.push_back(parse_closed_pattern());
  return pattern<MatchOr>(from(start), alternatives.take(arena_));
}

/// A literal usable as a pattern value or mapping key: signed_number, complex_number, strings,
/// None, True, False. Sets `*is_value` false for the singletons, whose pattern is MatchSingleton.
Expr* Parser::parse_value_expr_in_pattern(bool* is_value) {
  const uint32_t start = this->start();
  *is_value = true;
  switch (kind()) {
    case TokenKind::String:
    case TokenKind::FStringStart:
      return parse_strings();
    case TokenKind::None:
      bump(TokenKind::None);
      *is_value = false;
      return expr<NoneLiteral>(from(start));
    case TokenKind::True:
    case TokenKind::False: {
      const bool value = at(TokenKind::True);
      bump_any();
      *is_value = false;
      return expr<BooleanLiteral>(from(start), value);
    }
    case TokenKind::Minus:
    case TokenKind::Int:
    case TokenKind::Float:
    case TokenKind::Complex: {
      // A minus must be followed by a number: `-x` fails with ExpectedPattern.
      const bool negative = eat(TokenKind::Minus);
      if (!at(TokenKind::Int) && !at(TokenKind::Float) && !at(TokenKind::Complex)) {
        fail_at_token(ParseErrorKind::ExpectedPattern);
        return placeholder();
      }
      // The complex form is real plus or minus imaginary: `1 + 2j` gives BinOp(1, Add, 2j) and `-1
      // - 2j` gives BinOp(-1, Sub, 2j), while `2j + 1` and `1 + 2` fail.
      const bool left_imaginary = at(TokenKind::Complex);
      Expr* value = parse_number();
      // The sign wraps only the left number, before any `+` or `-` is read.
      if (negative) value = expr<UnaryOp>(from(start), UnaryOperator::USub, value);
      if (!at(TokenKind::Plus) && !at(TokenKind::Minus)) return value;
      const BinaryOperator op = at(TokenKind::Plus) ? BinaryOperator::Add : BinaryOperator::Sub;
      bump_any();
      if (left_imaginary || !at(TokenKind::Complex)) {
        fail(ParseErrorKind::InvalidPattern, from(start));
        return value;
      }
      Expr* imaginary = parse_number();
      return expr<BinOp>(from(start), value, op, imaginary);
    }
    case TokenKind::Name: {
      // attr: name_or_attr '.' NAME (a bare name is no value)
      Identifier first = identifier(bump(TokenKind::Name));
      Expr* e = expr<Name>(first.range, first.id);
      if (!at(TokenKind::Dot)) {
        fail(ParseErrorKind::InvalidPattern, first.range);
        return e;
      }
      while (eat(TokenKind::Dot) && !failed()) {
        Identifier attr = expect_identifier();
        e = expr<Attribute>(from(start), e, attr);
      }
      return e;
    }
    default:
      fail_at_token(ParseErrorKind::ExpectedPattern);
      return placeholder();
  }
}

/// closed_pattern: literal | capture | wildcard | value | group | sequence | mapping | class
Pattern* Parser::parse_closed_pattern() {
  const uint32_t start = this->start();
  switch (kind()) {
    case TokenKind::Name: {
      Identifier first = identifier(bump(TokenKind::Name));
      Expr* e = expr<Name>(first.range, first.id);
      bool dotted = false;
      // `a.b.c` builds Attribute(Attribute(a, b), c), each node ranging from the first name.
      while (at(TokenKind::Dot) && !failed()) {
        bump(TokenKind::Dot);
        Identifier attr = expect_identifier();
        e = expr<Attribute>(from(start), e, attr);
        dotted = true;
      }
      if (failed()) return placeholder_pattern();
      if (at(TokenKind::LeftParen)) {
        // Only an undotted `_` is refused as a class: `_(x)` fails, `_.C(x)` does not.
        if (!dotted && first.id == "_") {
          fail_at_token(ParseErrorKind::InvalidPattern);
          return placeholder_pattern();
        }
        // class_pattern: name_or_attr '(' [pattern_arguments ','?] ')'
        bump(TokenKind::LeftParen);
        auto positional = list<Pattern*>();
        auto keywords = list<PatternKeyword>();
        while (!at(TokenKind::RightParen) && !failed()) {
          const uint32_t item_start = this->start();
          // One token of lookahead tells a keyword `name=pattern` from a positional pattern that
          // starts with a name.
          if (at(TokenKind::Name) && peek().kind == TokenKind::Equal) {
            Identifier attr = identifier(bump(TokenKind::Name));
            bump(TokenKind::Equal);
            Pattern* p = parse_pattern();
            keywords.push_back(PatternKeyword{from(item_start), attr, p});
          } else {
            Pattern* p = parse_pattern();
            // A positional after a keyword fails, as in `C(x=1, 2)`.
            if (!keywords.empty() && !failed()) {
              fail(ParseErrorKind::InvalidPattern, p->range);
              break;
            }
            positional.push_back(p);
          }
          // Without a comma the arguments end; expect then reports anything but `)`.
          if (!eat(TokenKind::Comma)) break;
        }
        // The class node is built even after a failure, so callers always get a node.
        expect(TokenKind::RightParen);
        return pattern<MatchClass>(from(start), e, positional.take(arena_),
                                   keywords.take(arena_));
      }
      // A dotted name is a value, `_` is the wildcard with an empty name, and any other name is a
      // capture.
      if (dotted) return pattern<MatchValue>(from(start), e);
      if (first.id == "_") return pattern<MatchAs>(from(start), nullptr, Identifier{});
      return pattern<MatchAs>(from(start), nullptr, first);
    }
    case TokenKind::LeftParen: {
      DepthGuard guard(*this);
      if (!guard) return placeholder_pattern();
      bump(TokenKind::LeftParen);
      // `()` is the empty sequence.
      if (eat(TokenKind::RightParen)) return pattern<MatchSequence>(from(start), Span<Pattern*>());
      Pattern* first = parse_maybe_star_pattern();
      // A comma makes a sequence, so `(a,)` has one item, while `(a)` is a group and returns `a`'s
      // own pattern.
      if (at(TokenKind::Comma)) {
        Span<Pattern*> items = comma_separated(
            first, [](TokenKind k) { return k == TokenKind::RightParen; },
            [this] { return parse_maybe_star_pattern(); });
        expect(TokenKind::RightParen);
        return pattern<MatchSequence>(from(start), items);
      }
      // A star may only sit inside a sequence: `(*x)` fails.
      if (first->kind == PatternKind::MatchStar && !failed()) {
        fail(ParseErrorKind::InvalidPattern, first->range);
        return first;
      }
      expect(TokenKind::RightParen);
      return first;
    }
    case TokenKind::LeftBracket: {
      DepthGuard guard(*this);
      if (!guard) return placeholder_pattern();
      bump(TokenKind::LeftBracket);
      auto items = list<Pattern*>();
      // Brackets always make a sequence, even `[a]` or `[]`.
      while (!at(TokenKind::RightBracket) && !failed()) {
        items.push_back(parse_maybe_star_pattern());
        if (!eat(TokenKind::Comma)) break;
      }
      expect(TokenKind::RightBracket);
      return pattern<MatchSequence>(from(start), items.take(arena_));
    }
    case TokenKind::LeftBrace:
      return parse_mapping_pattern();
    default: {
      bool is_value = true;
      Expr* value = parse_value_expr_in_pattern(&is_value);
      if (failed()) return placeholder_pattern();
      if (is_value) return pattern<MatchValue>(from(start), value);
      // The singletons None, True and False become MatchSingleton rather than MatchValue.
      Singleton singleton = value->kind == ExprKind::NoneLiteral ? Singleton::None
                            : value->as<BooleanLiteral>().value ? Singleton::True
                                                                : Singleton::False;
      return pattern<MatchSingleton>(from(start), singleton);
    }
  }
}

/// mapping_pattern: '{' [items_pattern ','] ['**' capture_target ','?] '}'
Pattern* Parser::parse_mapping_pattern() {
  DepthGuard guard(*this);
  if (!guard) return placeholder_pattern();
  const uint32_t start = this->start();
  bump(TokenKind::LeftBrace);
  auto keys = list<Expr*>();
  auto values = list<Pattern*>();
  // rest stays empty when no `**` entry appears.
  Identifier rest{};
  while (!at(TokenKind::RightBrace) && !failed()) {
    // `**rest` must come last: after it only a comma may follow before the `}` that expect
    // demands, and `**_` is refused.
    if (eat(TokenKind::DoubleStar)) {
      rest = expect_identifier();
      if (rest.id == "_" && !failed()) fail(ParseErrorKind::InvalidPattern, rest.range);
      eat(TokenKind::Comma);
      break;
    }
    bool is_value = true;
    // is_value is not checked here, so None, True and False are accepted as keys.
    Expr* key = parse_value_expr_in_pattern(&is_value);
    expect(TokenKind::Colon);
    Pattern* value = parse_pattern();
    // Keys and values are pushed together, so the two lists keep the same length and order.
    keys.push_back(key);
    values.push_back(value);
    if (!eat(TokenKind::Comma)) break;
  }
  expect(TokenKind::RightBrace);
  return pattern<MatchMapping>(from(start), keys.take(arena_),
                               values.take(arena_), rest);
}

}  // namespace pysyntax::parser
