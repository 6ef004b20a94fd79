// Parser primitives (cursor, errors, node finishing) and the entry point `parse_module`.
#include "parser/parser.h"

#include <algorithm>

#include "literals/literals.h"
#include "pysyntax/visitor.h"

namespace pysyntax::parser {
namespace {

/// Reads the heights of an expression's direct children.
struct ChildHeights : SourceOrderVisitor<ChildHeights> {
  // Greatest direct-child height; 0 for a leaf, which set_height turns into height 1.
  uint32_t max = 0;
  bool enter_expr(const Expr& e) {
    max = std::max<uint32_t>(max, e.height);
    return false;
  }
};

}  // namespace

void Parser::fail(ParseErrorKind kind, Range range) {
  // Only the first error is kept; calls made while callers unwind change nothing.
  if (failed()) return;
  const uint32_t size = static_cast<uint32_t>(text_.size());
  // Clamped into the text: with 10 bytes, {12, 15} becomes {10, 10} and {5, 20} becomes {5, 10}.
  if (range.end > size) range.end = size;
  if (range.start > range.end) range.start = range.end;
  ParseError error;
  error.kind = kind;
  error.range = range;
  error.found = tok().kind;
  error_ = error;
  // The last token is EndOfFile, so every loop waiting for a closer or the end now stops.
  pos_ = static_cast<uint32_t>(token_count_ - 1);
}

void Parser::fail_at_token(ParseErrorKind kind) { fail(kind, tok().range()); }

void Parser::fail_expected(TokenKind expected) {
  if (failed()) return;
  // Read before fail, which moves the cursor to EndOfFile.
  const TokenKind found = kind();
  fail(ParseErrorKind::ExpectedToken, tok().range());
  error_->expected = expected;
  error_->found = found;
}

bool Parser::expect(TokenKind k) {
  if (eat(k)) return true;
  fail_expected(k);
  return false;
}

void Parser::restore(const Snapshot& s) {
  pos_ = s.pos;
  last_end_ = s.last_end;
  // A failed trial is forgotten, so the next alternative starts without an error.
  error_.reset();
}

void Parser::finish_expr(Expr* node) {
  ChildHeights heights;
  heights.walk_expr(*node);
  set_height(node, heights.max);
}

Expr* Parser::placeholder() {
  Range here{tok().start, tok().start};
  return arena_.make<Name>(Name{{ExprKind::Name, ExprContext::Load, 1, here}, std::string_view("_")});
}

Identifier Parser::normalized_identifier(const Token& t) {
  std::string_view text = text_of(t);
  scratch_.clear();
  // scratch_ is shared by every call, so a normalized form goes into the arena before it can be
  // overwritten.
  if (literals::normalize_identifier(text, scratch_)) text = arena_.copy(scratch_);
  return Identifier{text, t.range()};
}

Identifier Parser::expect_identifier() {
  if (!at(TokenKind::Name)) {
    fail_expected(TokenKind::Name);
    return Identifier{"_", tok().range()};
  }
  return identifier(bump(TokenKind::Name));
}

Module* Parser::parse_file() {
  auto statements = list<Stmt*>();
  while (!at(TokenKind::EndOfFile) && !failed()) {
    const uint32_t before = pos_;
    parse_statement(statements);
    // A statement that consumed nothing and did not fail would repeat forever; failing moves the
    // cursor to EndOfFile.
    if (pos_ == before && !failed()) fail_at_token(ParseErrorKind::UnexpectedToken);
  }
  return arena_.make<Module>(Module{{0, static_cast<uint32_t>(text_.size())}, statements.take(arena_)});
}

}  // namespace pysyntax::parser

namespace pysyntax {

ParseResult parse_module(std::string_view text, Arena& arena) {
  lexer::TokenBuffer buffer = lexer::tokenize(text);
  parser::Parser parser(text, buffer.tokens, arena);
  Module* module = parser.parse_file();
  std::optional<ParseError> error = parser.error();
  if (buffer.error) {
    // A lexical error wins when there is no parse error or it starts no later: lexical at 8 beats
    // parse at 12, while parse at 3 is kept.
    if (!error || buffer.error->range.start <= error->range.start) {
      ParseError lexical;
      lexical.kind = ParseErrorKind::Lexical;
      lexical.lexical = buffer.error->kind;
      lexical.range = buffer.error->range;
      error = lexical;
    }
  }
  // Any error discards the module, so the result holds a tree or an error, never both.
  if (error) return {nullptr, error};
  return {module, std::nullopt};
}

}  // namespace pysyntax
