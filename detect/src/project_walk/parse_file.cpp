// One source text to a parsed file, or to the message of its first parse error.
#include <cstdint>
#include <limits>
#include <memory>

#include "detect/path.h"
#include "detect/walk.h"
#include "project_walk/limits.h"
#include "project_walk/parse_text.h"
#include "pysyntax/parse.h"

namespace detect {
namespace {

std::string parse_message(const pysyntax::ParseError& error) {
  std::string message = "ParseError { error: ";
  message += pysyntax::error_debug_text(error);
  message += ", location: ";
  message += std::to_string(error.range.start);
  message += "..";
  message += std::to_string(error.range.end);
  message += " }";
  return message;
}

}  // namespace

Result<ParsedFile, WalkError> parse_file(std::string_view path, std::string text) {
  auto owned_text = std::make_unique<std::string>(std::move(text));
  pysyntax::Arena arena;
  const std::uint64_t size = owned_text->size();
  return parse_text(path, owned_text, arena, size);
}

Result<ParsedFile, WalkError> parse_text(std::string_view path, std::unique_ptr<std::string>& text,
                                        pysyntax::Arena& arena, std::uint64_t file_size) {
  // The parser's offsets are 32-bit; a longer text must never reach it.
  if (text->size() > kMaxSourceBytes) {
    return WalkError{WalkError::Kind::ParseFailed, std::string(path), kSourceTooLargeText};
  }
  // A text cut after its first NUL parses to the error the whole text gives, but for the one
  // refusal that looks at the whole: a text of 4 GiB - 1 bytes or more, which 32-bit offsets and
  // the end of text after it cannot span.
  if (file_size >= kMaxSourceBytes) {
    pysyntax::ParseError too_large;
    too_large.kind = pysyntax::ParseErrorKind::Lexical;
    too_large.lexical = pysyntax::LexicalErrorKind::TextTooLarge;
    return WalkError{WalkError::Kind::ParseFailed, std::string(path), parse_message(too_large)};
  }
  arena.reset();
  const pysyntax::ParseResult result = pysyntax::parse_module(*text, arena);
  if (!result.ok()) {
    return WalkError{WalkError::Kind::ParseFailed, std::string(path), parse_message(*result.error)};
  }
  return ParsedFile(std::string(path), std::move(text), std::move(arena), *result.module);
}

std::string display_walk_error(const WalkError& error) {
  std::string text = error.kind == WalkError::Kind::ReadFailed ? "io error reading " : "ruff parse error in ";
  append_path_text(text, error.path);
  text += ": ";
  text += error.detail;
  return text;
}

}  // namespace detect
