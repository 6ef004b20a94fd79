// Every error kind has its own CamelCase debug name, and the details print in the forms the
// project walk's message quotes.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "pysyntax/parse.h"

namespace pysyntax {
namespace {

// Accepts a name only if its first byte is an ASCII capital and every byte is an ASCII letter or
// digit, so "UnterminatedString" passes, "unterminatedString" fails on its first byte, "Bad_Name"
// fails on the underscore and an empty name fails at once.
bool is_camel_case(std::string_view name) {
  if (name.empty() || !(name[0] >= 'A' && name[0] <= 'Z')) return false;
  for (char c : name)
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) return false;
  return true;
}

TEST(ErrorKinds, EveryKindHasItsOwnCamelCaseName) {
  // Each category has its own set, so duplicates are caught only within one category; the same
  // spelling in two categories passes.
  std::set<std::string_view> names;
// Including the .def file with this macro defined turns each lexical entry into three checks. The
// name function must return the enumerator's own spelling, the spelling must be CamelCase, and
// insert().second turns false on a repeated name.
#define PYSYNTAX_LEXICAL(name)                                               \
  EXPECT_EQ(lexical_error_kind_name(LexicalErrorKind::name), #name);         \
  EXPECT_TRUE(is_camel_case(#name)) << #name;                                \
  EXPECT_TRUE(names.insert(#name).second) << #name;
#include "pysyntax/error_kinds.def"
  std::set<std::string_view> syntax_names;
// The details argument of each entry is ignored; only the name is checked.
#define PYSYNTAX_SYNTAX(name, details)                                       \
  EXPECT_EQ(parse_error_kind_name(ParseErrorKind::name), #name);             \
  EXPECT_TRUE(is_camel_case(#name)) << #name;                                \
  EXPECT_TRUE(syntax_names.insert(#name).second) << #name;
#include "pysyntax/error_kinds.def"
  std::set<std::string_view> string_names;
#define PYSYNTAX_STRING(name)                                                \
  EXPECT_EQ(string_error_kind_name(StringErrorKind::name), #name);           \
  EXPECT_TRUE(is_camel_case(#name)) << #name;                                \
  EXPECT_TRUE(string_names.insert(#name).second) << #name;
#include "pysyntax/error_kinds.def"
// Token kinds are checked only for giving back their own spelling, not for CamelCase or
// uniqueness.
#define PYSYNTAX_TOKEN(name, spelling) EXPECT_EQ(token_kind_name(TokenKind::name), #name);
#include "pysyntax/token_kinds.def"
}

// Builds one error of each detail shape and fixes the printed forms. A nested kind is printed in
// parentheses, two token fields in braces with expected before found, and one token field in
// braces. A kind with no details prints its bare name.
TEST(ErrorKinds, DebugTextShowsTheDetails) {
  ParseError lexical;
  lexical.kind = ParseErrorKind::Lexical;
  lexical.lexical = LexicalErrorKind::UnterminatedString;
  ParseError expected;
  expected.kind = ParseErrorKind::ExpectedToken;
  expected.expected = TokenKind::Colon;
  expected.found = TokenKind::Newline;
  ParseError found;
  found.kind = ParseErrorKind::UnexpectedToken;
  found.found = TokenKind::RightParen;
  // Only kind is set, so whatever defaults the other fields hold must not show in the text.
  ParseError bare;
  bare.kind = ParseErrorKind::UnexpectedIndentation;
  ParseError string;
  string.kind = ParseErrorKind::InvalidStringLiteral;
  string.string_error = StringErrorKind::TruncatedHexEscape;

  EXPECT_EQ(error_debug_text(lexical), "Lexical(UnterminatedString)");
  EXPECT_EQ(error_debug_text(expected), "ExpectedToken { expected: Colon, found: Newline }");
  EXPECT_EQ(error_debug_text(found), "UnexpectedToken { found: RightParen }");
  EXPECT_EQ(error_debug_text(bare), "UnexpectedIndentation");
  EXPECT_EQ(error_debug_text(string), "InvalidStringLiteral(TruncatedHexEscape)");
}

}  // namespace
}  // namespace pysyntax
