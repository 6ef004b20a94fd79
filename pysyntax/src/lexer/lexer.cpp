// The Python lexer: source text to a flat token vector, following CPython 3.13's tokenizer
// (indentation with its tab rules, line continuation, bracket nesting, number forms, string
// ends, and the f-string modes of PEP 701, also used for template strings).
//
// Input contract: `text` is UTF-8; it need not end in a line break. A NUL byte ends the usable
// text with an error, as CPython refuses such source. Nothing past the text's end may be read.
//
// Names, comments and string bodies are read sixteen bytes a step with SSE2, and only while the
// sixteen bytes lie inside the text; the byte loops after them finish the job, and are the whole
// job without SSE2. The sanitizer build checks each such scan against its byte loop. Measured on
// the stdlib (paired medians of the best of 7 passes), lexing without them takes 1.29 times as
// long (names alone 1.09-1.15, the skipping search alone 1.11-1.18): about 4% of a whole call
// from Python, where lexing is about a seventh of the time.
#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "lexer/token_buffer.h"
#include "literals/literals.h"
#include "vesk/invariant.h"

namespace pysyntax::lexer {
namespace {

/// Bytes that may continue a name (ASCII letters, digits, `_`, and every non-ASCII byte, as
/// CPython's tokenizer takes them before validating the name).
struct NameTable {
  bool continues[256] = {};
  /// What a byte between tokens leads to, one load for the two questions asked first there.
  enum Lead : uint8_t { kOther, kBlank, kName };
  Lead lead[256] = {};
  constexpr NameTable() {
    for (int c = 0; c < 256; ++c) {
      const bool starts = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c >= 0x80;
      continues[c] = starts || (c >= '0' && c <= '9');
      if (c == ' ' || c == '\t' || c == '\f') {
        lead[c] = kBlank;  // whitespace between tokens
      } else if (starts) {
        lead[c] = kName;
      }
    }
  }
};
constexpr NameTable kNames;

constexpr bool is_ident_char(unsigned char c) { return kNames.continues[c]; }
constexpr bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }
constexpr bool is_hex(unsigned char c) {
  return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

/// The hard keywords in a table indexed by a hash of their letters that is unique among them: a
/// name is a keyword only if it equals the one in its slot. A word holds a name's first eight
/// letters in memory order (the first in the low byte), zero-padded.
struct KeywordTable {
  struct Slot {
    uint64_t word = 0;
    uint8_t size = 0;  ///< 0 for an empty slot
    TokenKind kind = TokenKind::Name;
  };
  Slot slots[128] = {};
  bool unique = true;

  /// The top seven bits of the word times an odd constant, picked because it puts the keywords in
  /// distinct slots (`unique` checks it; another that does would serve as well).
  static constexpr uint32_t hash(uint64_t word) { return static_cast<uint32_t>((word * 0x2AA3300B2B711343u) >> 57); }
  static constexpr uint64_t word_of(std::string_view s) {
    uint64_t word = 0;
    for (size_t i = 0; i < s.size() && i < 8; ++i) word |= uint64_t{static_cast<unsigned char>(s[i])} << (8 * i);
    return word;
  }
  constexpr KeywordTable() {
    const std::string_view spellings[] = {
#define PYSYNTAX_TOKEN(name, spelling)
#define PYSYNTAX_KEYWORD(name, spelling) spelling,
#include "pysyntax/token_kinds.def"
    };
    uint8_t kind = static_cast<uint8_t>(TokenKind::False);
    for (std::string_view spelling : spellings) {
      Slot& slot = slots[hash(word_of(spelling))];
      if (slot.size != 0 || spelling.size() > 8) unique = false;
      slot.word = word_of(spelling);
      slot.size = static_cast<uint8_t>(spelling.size());
      slot.kind = static_cast<TokenKind>(kind++);
    }
  }
};
constexpr KeywordTable kKeywords;
static_assert(kKeywords.unique);
static_assert(kKeywords.slots[KeywordTable::hash(KeywordTable::word_of("yield"))].kind == TokenKind::Yield);

/// The keyword of a name of `size` bytes whose word (its first eight bytes, and none after it)
/// is `word`, or Name.
inline TokenKind keyword_of(uint64_t word, size_t size) {
  const KeywordTable::Slot& slot = kKeywords.slots[KeywordTable::hash(word)];
  return word == slot.word && slot.size == size ? slot.kind : TokenKind::Name;
}

/// The keyword that `s` spells, or Name.
inline TokenKind keyword_kind(std::string_view s) { return keyword_of(KeywordTable::word_of(s), s.size()); }

#if defined(__SSE2__)
/// Bit k set when byte k of the block continues a name: letters, digits, `_` and non-ASCII
/// bytes (the sign bit). The complement has the bits above 15 set, so a count of its trailing
/// zeros is at most 16.
inline unsigned name_bytes(__m128i x) {
  const __m128i lower = _mm_or_si128(x, _mm_set1_epi8(0x20));
  const __m128i letter = _mm_and_si128(_mm_cmpgt_epi8(lower, _mm_set1_epi8('a' - 1)),
                                       _mm_cmplt_epi8(lower, _mm_set1_epi8('z' + 1)));
  const __m128i digit = _mm_and_si128(_mm_cmpgt_epi8(x, _mm_set1_epi8('0' - 1)),
                                      _mm_cmplt_epi8(x, _mm_set1_epi8('9' + 1)));
  const __m128i underscore = _mm_cmpeq_epi8(x, _mm_set1_epi8('_'));
  return static_cast<unsigned>(
      _mm_movemask_epi8(_mm_or_si128(_mm_or_si128(letter, digit), _mm_or_si128(underscore, x))));
}
#endif

/// The string flags of a prefix (`rb`, `F`, `t`), or nullopt when the letters are no prefix.
std::optional<uint8_t> string_prefix_flags(std::string_view prefix) {
  if (prefix.size() > 2) return std::nullopt;
  uint8_t bits = 0;
  for (char c : prefix) {
    uint8_t bit = 0;
    switch (c) {
      case 'r': case 'R': bit = StringFlags::kRaw; break;
      case 'u': case 'U': bit = StringFlags::kUnicode; break;
      case 'b': case 'B': bit = StringFlags::kBytes; break;
      case 'f': case 'F': bit = StringFlags::kFormat; break;
      case 't': case 'T': bit = StringFlags::kTemplate; break;
      default: return std::nullopt;
    }
    if (bits & bit) return std::nullopt;
    bits |= bit;
  }
  if (prefix.size() == 2 && !(bits & StringFlags::kRaw)) return std::nullopt;  // only r may pair
  if ((bits & StringFlags::kUnicode) && prefix.size() != 1) return std::nullopt;
  return bits;
}

class Lexer {
 public:
  Lexer(std::string_view text, TokenBuffer& out) : text_(text), out_(out) {}

  void run();

 private:
  enum class ModeKind : uint8_t { Body, Field, Specifier };
  /// One level of the f-string mode stack: the literal text of an f-string (Body), a
  /// replacement field lexed as ordinary tokens (Field), or a format specifier's text (Specifier).
  struct Mode {
    ModeKind kind;
    char quote;            ///< the owning f-string's quote character
    bool triple;           ///< the owning f-string is triple-quoted
    bool raw;              ///< the owning f-string is raw
    uint8_t fields;        ///< Field levels open in the owning f-string, this one included
    bool fresh;            ///< Specifier: no replacement field has opened in it yet
    uint32_t bracket_base; ///< Field: index of its `{` in the bracket stack
    uint32_t start;        ///< Body: offset of the f-string's start
  };
  struct Bracket {
    char kind;
    uint32_t offset;
  };

  unsigned char at(uint32_t i) const { return i < end_ ? static_cast<unsigned char>(text_[i]) : 0; }
  void emit(TokenKind kind, uint32_t start, uint32_t end, uint8_t flags = 0, uint8_t prefix_len = 0,
            uint8_t in_specifier = 0) {
    out_.tokens.push_back(
        Token{kind, flags, prefix_len, in_specifier, start, end});
  }
  void fail(LexicalErrorKind kind, uint32_t start, uint32_t end) {
    // Lookahead may run past the text; the range never does.
    const uint32_t size = static_cast<uint32_t>(text_.size());
    if (end > size) end = size;
    if (start > end) start = end;
    if (!failed_) out_.error = LexicalError{kind, {start, end}};
    failed_ = true;
  }
  bool in_field() const { return !modes_.empty() && modes_.back().kind == ModeKind::Field; }
  /// The offset of the first of the bytes `a`, `b`, `c` and `d` at or after `i`, or `end_`.
  /// Comments and string bodies are skipped by it. Every search stops at the first byte it is
  /// asked about, so each byte is searched once: a search for one far byte, made again from
  /// each line, would be quadratic in a text whose lines all end in `\r`.
  uint32_t find_any(uint32_t i, char a, char b, char c, char d) const {
    const char* const base = text_.data();
    const auto is_stop = [&](char ch) { return ch == a || ch == b || ch == c || ch == d; };
    uint32_t found = i;
#if defined(__SSE2__)
    // Sixteen bytes a step while they lie inside the text.
    while (found < end_ && end_ - found >= 16) {
      const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(base + found));
      const __m128i stop =
          _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(x, _mm_set1_epi8(a)), _mm_cmpeq_epi8(x, _mm_set1_epi8(b))),
                       _mm_or_si128(_mm_cmpeq_epi8(x, _mm_set1_epi8(c)), _mm_cmpeq_epi8(x, _mm_set1_epi8(d))));
      const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(stop));
      if (mask != 0) {
        found += static_cast<uint32_t>(__builtin_ctz(mask));
        break;
      }
      found += 16;
    }
#endif
    while (found < end_ && !is_stop(base[found])) ++found;
    if (found > end_) found = end_;
    VESK_INVARIANT(std::none_of(base + std::min(i, found), base + found, is_stop) &&
                       (found == end_ || is_stop(base[found])),
                   "a search a block at a time stopped elsewhere than the same search byte by byte");
    return found;
  }
  /// The offset of the next line break (`\n` or `\r`) at or after `i`, or `end_`.
  uint32_t line_end(uint32_t i) const { return find_any(i, '\n', '\r', '\n', '\r'); }
  uint32_t newline_length(uint32_t i) const {
    if (at(i) == '\n') return 1;
    if (at(i) == '\r') return at(i + 1) == '\n' ? 2 : 1;
    return 0;
  }

  void indentation();
  [[gnu::always_inline]] inline void tokens();
  /// A name as `scan_name` finds it.
  struct NameScan {
    uint32_t end;    ///< one past its last byte
    bool non_ascii;  ///< it has a byte above 7F
    uint64_t word;   ///< its keyword-table word (see KeywordTable)
  };
  [[gnu::always_inline]] inline NameScan scan_name(uint32_t start) const;
  [[gnu::noinline]] void name_or_prefix(uint32_t start, uint32_t i, bool non_ascii);
  void string(uint32_t start, uint32_t quote_pos, uint8_t flags);
  void fstring_start(uint32_t start, uint32_t quote_pos, uint8_t flags);
  void fstring_text();
  void number();
  bool number_end(uint32_t i);
  void decimal_tail(uint32_t& i);
  [[gnu::always_inline]] inline bool open_bracket(uint32_t i, char kind, TokenKind token);
  [[gnu::always_inline]] inline bool close_bracket(uint32_t i, char kind, TokenKind token);
  void finish();

  std::string_view text_;
  TokenBuffer& out_;
  uint32_t end_ = 0;
  uint32_t pos_ = 0;
  bool failed_ = false;
  bool at_line_start_ = true;
  std::vector<uint32_t> indents_{0};
  std::vector<uint32_t> alt_indents_{0};
  std::vector<Bracket> brackets_;
  std::vector<Mode> modes_;
  uint32_t fstring_depth_ = 0;
};

void Lexer::run() {
  if (text_.size() >= 0xFFFFFFFFu) {
    fail(LexicalErrorKind::TextTooLarge, 0, 0);
    emit(TokenKind::EndOfFile, 0, 0);
    return;
  }
  end_ = static_cast<uint32_t>(text_.size());
  if (const void* nul = std::memchr(text_.data(), 0, text_.size())) {
    end_ = static_cast<uint32_t>(static_cast<const char*>(nul) - text_.data());
  }
  if (text_.size() >= 3 && text_.substr(0, 3) == "\xEF\xBB\xBF") pos_ = 3;
  // Room for a token every four bytes: the stdlib and site-packages trees average 6.2 to 6.9
  // bytes a token, and the files denser than four (9% of their bytes) grow the array. Lexing
  // the stdlib with the array grown from empty takes 1.03 times as long.
  out_.tokens.reserve(text_.size() / 4 + 16);
  // Every step either consumes text, emits a token or fails; a step at the end of the text
  // ends the loop.
  while (!failed_) {
    if (pos_ >= end_) break;
    if (!modes_.empty() && modes_.back().kind != ModeKind::Field) {
      fstring_text();
      continue;
    }
    if (at_line_start_ && brackets_.empty()) {
      const uint32_t before = pos_;
      indentation();
      if (failed_) break;
      if (at_line_start_) {
        if (pos_ == before) break;
        continue;  // a blank line was skipped
      }
    }
    if (pos_ >= end_) break;
    tokens();
  }
  if (!failed_) {
    finish();
  } else {
    uint32_t at_error = out_.error->range.start;
    emit(TokenKind::EndOfFile, at_error, at_error);
  }
}

void Lexer::finish() {
  if (end_ < text_.size()) {
    fail(LexicalErrorKind::NulCharacter, end_, end_ + 1);
    emit(TokenKind::EndOfFile, end_, end_);
    return;
  }
  if (!modes_.empty()) {
    const Mode* body = nullptr;
    for (const Mode& m : modes_)
      if (m.kind == ModeKind::Body) body = &m;
    fail(modes_.back().kind == ModeKind::Body ? LexicalErrorKind::UnterminatedFString
                                              : LexicalErrorKind::FStringUnclosedBrace,
         body->start, end_);
    emit(TokenKind::EndOfFile, end_, end_);
    return;
  }
  if (!brackets_.empty()) {
    fail(LexicalErrorKind::UnclosedBracket, brackets_.back().offset, brackets_.back().offset + 1);
    emit(TokenKind::EndOfFile, end_, end_);
    return;
  }
  if (!at_line_start_) emit(TokenKind::Newline, end_, end_);
  for (size_t i = 1; i < indents_.size(); ++i) emit(TokenKind::Dedent, end_, end_);
  emit(TokenKind::EndOfFile, end_, end_);
}

/// At the start of a line outside brackets: measures the indentation, skips blank and
/// comment-only lines, and emits Indent or Dedent tokens. Tabs advance `col` to the next
/// multiple of 8 and `alt_col` by one; both measures must agree on every comparison, which is
/// how CPython rejects indentation whose meaning depends on the tab size.
void Lexer::indentation() {
  uint32_t col = 0, alt_col = 0;
  uint32_t continuation_col = 0;
  bool continued = false;
  {
    // Spaces only, the common case.
    const char* const base = text_.data();
    uint32_t i = pos_;
    while (i < end_ && base[i] == ' ') ++i;
    col = alt_col = i - pos_;
    pos_ = i;
  }
  for (;;) {
    unsigned char c = at(pos_);
    if (pos_ >= end_) break;
    if (c == ' ') {
      ++col, ++alt_col;
    } else if (c == '\t') {
      col = (col / 8 + 1) * 8;
      ++alt_col;
    } else if (c == '\f') {
      col = alt_col = 0;
    } else if (c == '\\' && newline_length(pos_ + 1) != 0) {
      if (!continued) continuation_col = col;
      continued = true;
      pos_ += newline_length(pos_ + 1);
      if (pos_ + 1 >= end_) {
        fail(LexicalErrorKind::EofAfterLineContinuation, pos_, pos_ + 1);
        return;
      }
    } else {
      break;
    }
    ++pos_;
  }
  if (continued) col = continuation_col;
  unsigned char c = at(pos_);
  if (pos_ >= end_) return;  // trailing blank text: finish() closes the open blocks
  if (c == '#' || c == '\n' || c == '\r') {
    if (c == '#') pos_ = line_end(pos_);
    pos_ += newline_length(pos_);
    return;  // blank line: still at a line start
  }
  at_line_start_ = false;
  if (col == indents_.back()) {
    if (alt_col != alt_indents_.back()) fail(LexicalErrorKind::InconsistentTabs, pos_, pos_);
  } else if (col > indents_.back()) {
    if (alt_col <= alt_indents_.back()) {
      fail(LexicalErrorKind::InconsistentTabs, pos_, pos_);
      return;
    }
    if (indents_.size() >= kMaxIndentationLevels) {
      fail(LexicalErrorKind::TooManyIndentationLevels, pos_, pos_);
      return;
    }
    indents_.push_back(col);
    alt_indents_.push_back(alt_col);
    emit(TokenKind::Indent, pos_, pos_);
  } else {
    while (indents_.size() > 1 && col < indents_.back()) {
      indents_.pop_back();
      alt_indents_.pop_back();
      emit(TokenKind::Dedent, pos_, pos_);
    }
    if (col != indents_.back()) {
      fail(LexicalErrorKind::InconsistentDedent, pos_, pos_);
    } else if (alt_col != alt_indents_.back()) {
      fail(LexicalErrorKind::InconsistentTabs, pos_, pos_);
    }
  }
}

inline bool Lexer::open_bracket(uint32_t i, char kind, TokenKind token) {
  if (brackets_.size() >= kMaxBracketDepth) {
    fail(LexicalErrorKind::TooManyNestedBrackets, i, i + 1);
    return false;
  }
  brackets_.push_back({kind, i});
  emit(token, i, i + 1);
  return true;
}

inline bool Lexer::close_bracket(uint32_t i, char kind, TokenKind token) {
  if (brackets_.empty()) {
    fail(LexicalErrorKind::UnmatchedBracket, i, i + 1);
    return false;
  }
  if (brackets_.back().kind != kind) {
    // Inside a replacement field a stray `}` is the lone brace of f-string text.
    if (kind == '{' && in_field() && brackets_.size() - 1 == modes_.back().bracket_base) {
      fail(LexicalErrorKind::FStringSingleRightBrace, i, i + 1);
    } else {
      fail(LexicalErrorKind::MismatchedBracket, i, i + 1);
    }
    return false;
  }
  brackets_.pop_back();
  emit(token, i, i + 1);
  return true;
}

/// Ordinary tokens (outside f-string text, after a line's indentation) until one changes what
/// the lexer does next: a line break that ends a logical line, a string or number (lexed by
/// functions of their own), a replacement field's end, an error or the end of the text. Names,
/// operators, brackets and the text between them, most of the tokens, are lexed here with the
/// offset in a local; what is handed on finds and leaves its offset in `pos_`.
inline void Lexer::tokens() {
  const char* const base = text_.data();
  uint32_t i = pos_;
  for (;;) {
    // Whitespace, comments, line continuations and (inside brackets) line breaks give no tokens.
    unsigned char c;
    NameTable::Lead lead;
    for (;; ++i) {
      if (i >= end_) {
        pos_ = i;
        return;
      }
      c = static_cast<unsigned char>(base[i]);
      lead = kNames.lead[c];
      if (lead != NameTable::kBlank) break;
    }
    if (lead == NameTable::kName) {  // the most common token first
      const NameScan name = scan_name(i);
      const unsigned char next = at(name.end);
      if (name.non_ascii || next == '"' || next == '\'') [[unlikely]] {
        name_or_prefix(i, name.end, name.non_ascii);
        return;
      }
      emit(keyword_of(name.word, name.end - i), i, name.end);
      i = name.end;
      continue;
    }
    // One dispatch for the other tokens and for the text that gives none.
    uint32_t length = 1;
    TokenKind kind;
    // The second byte, for operators of two or three bytes.
    const auto second = [&] { return at(i + 1); };
    // `+=`, `+` and the like.
    const auto with_equal = [&](TokenKind pair, TokenKind single) {
      const bool equal = second() == '=';
      kind = equal ? pair : single;
      length = equal ? 2 : 1;
    };
    // `**=`, `**`, `*=`, `*` and the like.
    const auto doubled = [&](TokenKind doubled_equal, TokenKind twice, TokenKind single_equal, TokenKind single) {
      if (second() == c) {
        const bool equal = at(i + 2) == '=';
        kind = equal ? doubled_equal : twice;
        length = equal ? 3 : 2;
      } else {
        with_equal(single_equal, single);
      }
    };
    switch (c) {
      case '#':
        i = line_end(i);
        continue;
      case '\\': {
        const uint32_t n = newline_length(i + 1);
        if (n == 0) {
          fail(i + 1 >= end_ ? LexicalErrorKind::EofAfterLineContinuation : LexicalErrorKind::LineContinuation, i,
               i + 1);
          return;
        }
        i += 1 + n;
        if (i >= end_) {
          fail(LexicalErrorKind::EofAfterLineContinuation, i, i);
          return;
        }
        continue;
      }
      case '\n':
      case '\r': {
        const uint32_t n = newline_length(i);
        if (brackets_.empty()) {
          emit(TokenKind::Newline, i, i + n);
          pos_ = i + n;
          at_line_start_ = true;
          return;
        }
        i += n;
        continue;
      }
      case '(':
      case '[':
      case '{':
        if (!open_bracket(i, static_cast<char>(c),
                          c == '(' ? TokenKind::LeftParen : c == '[' ? TokenKind::LeftBracket : TokenKind::LeftBrace))
          return;
        ++i;
        continue;
      case ')':
      case ']':
        if (!close_bracket(i, c == ')' ? '(' : '[', c == ')' ? TokenKind::RightParen : TokenKind::RightBracket)) return;
        ++i;
        continue;
      case '}':
        if (in_field() && brackets_.size() - 1 == modes_.back().bracket_base) {
          brackets_.pop_back();
          modes_.pop_back();
          emit(TokenKind::RightBrace, i, i + 1);
          pos_ = i + 1;
          return;  // back to the f-string's text
        }
        if (!close_bracket(i, '{', TokenKind::RightBrace)) return;
        ++i;
        continue;
      case '"':
      case '\'':
        pos_ = i;
        return string(i, i, 0);
      case '0': case '1': case '2': case '3': case '4': case '5': case '6': case '7': case '8': case '9':
        pos_ = i;
        return number();
      case ',': kind = TokenKind::Comma; break;
      case ';': kind = TokenKind::Semicolon; break;
      case '~': kind = TokenKind::Tilde; break;
      case ':':
        if (in_field() && brackets_.size() - 1 == modes_.back().bracket_base) {
          Mode specifier = modes_.back();
          specifier.kind = ModeKind::Specifier;
          specifier.fresh = true;
          modes_.push_back(specifier);
          emit(TokenKind::Colon, i, i + 1);
          pos_ = i + 1;
          return;  // on to the format specifier's text
        }
        with_equal(TokenKind::ColonEqual, TokenKind::Colon);
        break;
      case '+': with_equal(TokenKind::PlusEqual, TokenKind::Plus); break;
      case '-':
        if (second() == '>') {
          kind = TokenKind::Arrow;
          length = 2;
        } else {
          with_equal(TokenKind::MinusEqual, TokenKind::Minus);
        }
        break;
      case '*': doubled(TokenKind::DoubleStarEqual, TokenKind::DoubleStar, TokenKind::StarEqual, TokenKind::Star); break;
      case '/':
        doubled(TokenKind::DoubleSlashEqual, TokenKind::DoubleSlash, TokenKind::SlashEqual, TokenKind::Slash);
        break;
      case '<': doubled(TokenKind::LeftShiftEqual, TokenKind::LeftShift, TokenKind::LessEqual, TokenKind::Less); break;
      case '>':
        doubled(TokenKind::RightShiftEqual, TokenKind::RightShift, TokenKind::GreaterEqual, TokenKind::Greater);
        break;
      case '|': with_equal(TokenKind::VerticalBarEqual, TokenKind::VerticalBar); break;
      case '&': with_equal(TokenKind::AmpersandEqual, TokenKind::Ampersand); break;
      case '^': with_equal(TokenKind::CircumflexEqual, TokenKind::Circumflex); break;
      case '%': with_equal(TokenKind::PercentEqual, TokenKind::Percent); break;
      case '@': with_equal(TokenKind::AtEqual, TokenKind::At); break;
      case '=': with_equal(TokenKind::EqualEqual, TokenKind::Equal); break;
      case '!': with_equal(TokenKind::NotEqual, TokenKind::Exclamation); break;
      case '.': {
        const unsigned char c1 = second();
        if (is_digit(c1)) {
          pos_ = i;
          return number();
        }
        if (c1 == '.' && at(i + 2) == '.') {
          kind = TokenKind::Ellipsis;
          length = 3;
        } else {
          kind = TokenKind::Dot;
        }
        break;
      }
      default:
        fail(LexicalErrorKind::InvalidCharacter, i, i + 1);
        return;
    }
    emit(kind, i, i + length);
    i += length;
  }
}

/// The name that starts at `start`: letters, digits, `_` and non-ASCII bytes.
inline Lexer::NameScan Lexer::scan_name(uint32_t start) const {
  const unsigned char* const base = reinterpret_cast<const unsigned char*>(text_.data());
  const unsigned char* p = base + start;
  const unsigned char* const end = base + end_;
  unsigned char high = 0;
  uint64_t word = 0;
  bool word_read = false;
#if defined(__SSE2__)
  // Sixteen bytes a step while they lie inside the text, and the first eight of them as the
  // word, masked below to the name's own bytes. The byte loop's end is a branch that names of
  // every length make the predictor miss.
  static_assert(std::endian::native == std::endian::little, "a word's first letter is its low byte");
  if (end - p >= 16) {
    std::memcpy(&word, p, 8);
    word_read = true;
    for (;;) {
      const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
      const unsigned taken = static_cast<unsigned>(__builtin_ctz(~name_bytes(x)));
      if (static_cast<unsigned>(_mm_movemask_epi8(x)) & ((1u << taken) - 1)) high = 0x80;
      p += taken;
      if (taken < 16 || end - p < 16) break;
    }
  }
#endif
  while (p < end && kNames.continues[*p]) high |= *p++;
  const uint32_t name_end = static_cast<uint32_t>(p - base);
  const uint32_t size = name_end - start;
  if (!word_read) {
    word = KeywordTable::word_of(text_.substr(start, size));
  } else if (size < 8) {
    word &= (uint64_t{1} << (8 * size)) - 1;
  }
  VESK_INVARIANT(([&] {
                   const std::string_view name = text_.substr(start, size);
                   const bool ends = name_end == end_ || !kNames.continues[base[name_end]];
                   const bool all_in = std::all_of(name.begin(), name.end(),
                                                   [](char c) { return kNames.continues[static_cast<unsigned char>(c)]; });
                   const bool any_high = std::any_of(name.begin(), name.end(),
                                                     [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
                   return ends && all_in && any_high == (high >= 0x80) && word == KeywordTable::word_of(name);
                 }()),
                 "a name scanned a block at a time differs from the same name scanned byte by byte");
  return {name_end, high >= 0x80, word};
}

/// The rarer ends of a name in `tokens`, kept out of its way: a name followed by a quote (maybe a
/// string prefix) or one with non-ASCII characters.
void Lexer::name_or_prefix(uint32_t start, uint32_t i, bool non_ascii) {
  std::string_view word = text_.substr(start, i - start);
  unsigned char next = at(i);
  if ((next == '"' || next == '\'') && i < end_) {
    if (auto flags = string_prefix_flags(word)) {
      pos_ = i;
      if (*flags & (StringFlags::kFormat | StringFlags::kTemplate)) return fstring_start(start, i, *flags);
      return string(start, i, *flags);
    }
  }
  pos_ = i;
  if (non_ascii) {
    if (auto bad = literals::find_invalid_identifier_character(word)) {
      fail(LexicalErrorKind::InvalidCharacter, start + bad->offset, start + bad->offset + bad->length);
      return;
    }
    emit(TokenKind::Name, start, i, kNameNonAscii);
    return;
  }
  emit(keyword_kind(word), start, i);
}

/// A complete string or bytes literal (not an f-string): finds its closing quote.
void Lexer::string(uint32_t start, uint32_t quote_pos, uint8_t flags) {
  const char quote = static_cast<char>(at(quote_pos));
  const bool triple = at(quote_pos + 1) == quote && at(quote_pos + 2) == quote;
  if (quote == '"') flags |= StringFlags::kDoubleQuote;
  uint32_t i = quote_pos + (triple ? 3 : 1);
  const uint8_t prefix_len = static_cast<uint8_t>(quote_pos - start);
  if (triple) {
    flags |= StringFlags::kTriple;
    for (;;) {
      // Jump to the next quote or backslash; everything else is body.
      i = find_any(i, quote, '\\', quote, '\\');
      if (i >= end_) {
        fail(LexicalErrorKind::UnterminatedTripleQuotedString, start, end_);
        return;
      }
      if (text_[i] == '\\') {
        i += 2;
        continue;
      }
      if (at(i + 1) == quote && at(i + 2) == quote && i + 2 < end_) {
        i += 3;
        break;
      }
      ++i;
    }
  } else {
    for (;;) {
      i = find_any(i, quote, '\\', '\n', '\r');
      if (i >= end_ || text_[i] == '\n' || text_[i] == '\r') {
        fail(LexicalErrorKind::UnterminatedString, start, i);
        return;
      }
      if (text_[i] == '\\') {
        if (i + 1 >= end_) {
          fail(LexicalErrorKind::UnterminatedString, start, end_);
          return;
        }
        i += 1 + (newline_length(i + 1) ? newline_length(i + 1) : 1);
        continue;
      }
      ++i;
      break;
    }
  }
  emit(TokenKind::String, start, i, flags, prefix_len);
  pos_ = i;
}

void Lexer::fstring_start(uint32_t start, uint32_t quote_pos, uint8_t flags) {
  const char quote = static_cast<char>(at(quote_pos));
  const bool triple = at(quote_pos + 1) == quote && at(quote_pos + 2) == quote;
  if (quote == '"') flags |= StringFlags::kDoubleQuote;
  if (triple) flags |= StringFlags::kTriple;
  if (fstring_depth_ + 1 >= kMaxFStringNesting) {
    fail(LexicalErrorKind::TooManyNestedFStrings, start, quote_pos + 1);
    return;
  }
  ++fstring_depth_;
  const uint32_t body = quote_pos + (triple ? 3 : 1);
  emit(TokenKind::FStringStart, start, body, flags, static_cast<uint8_t>(quote_pos - start));
  modes_.push_back(Mode{ModeKind::Body, quote, triple, (flags & StringFlags::kRaw) != 0, 0, false, 0, start});
  pos_ = body;
}

/// Literal text of an f-string body or format specifier, up to the next field, the end of the
/// field (in a specifier), or the closing quote.
void Lexer::fstring_text() {
  Mode& mode = modes_.back();
  const bool specifier = mode.kind == ModeKind::Specifier;
  const uint32_t start = pos_;
  uint32_t i = pos_;
  auto flush = [&](uint32_t to) {
    if (to > start) emit(TokenKind::FStringMiddle, start, to, mode.raw ? StringFlags::kRaw : 0, 0, specifier);
  };
  for (;;) {
    if (i >= end_) {
      pos_ = i;
      return;  // finish() reports the unterminated f-string
    }
    const char ch = text_[i];
    if (ch == mode.quote && (!mode.triple || (at(i + 1) == uint8_t(ch) && at(i + 2) == uint8_t(ch) && i + 2 < end_))) {
      if (specifier) {
        fail(LexicalErrorKind::FStringUnclosedBrace, i, i + 1);
        return;
      }
      flush(i);
      const uint32_t len = mode.triple ? 3 : 1;
      emit(TokenKind::FStringEnd, i, i + len);
      modes_.pop_back();
      --fstring_depth_;
      pos_ = i + len;
      return;
    }
    if ((ch == '\n' || ch == '\r') && !mode.triple) {
      // CPython ends a single-quoted specifier at a line break, back in its field, as long as no
      // field has opened in the specifier; after one the line break is the f-string's end.
      if (specifier && mode.fresh) {
        flush(i);
        modes_.pop_back();
        pos_ = i;
        return;
      }
      fail(LexicalErrorKind::UnterminatedFString, mode.start, i);
      return;
    }
    if (ch == '\\') {
      const unsigned char next = at(i + 1);
      if (next == '{' || next == '}') {
        ++i;
        continue;
      }
      if (!mode.raw && next == 'N' && at(i + 2) == '{') {
        // `\N{NAME}`: the braces belong to the escape, not to a field.
        i += 3;
        while (i < end_ && text_[i] != '}' && text_[i] != mode.quote && text_[i] != '\n' && text_[i] != '\r') ++i;
        if (i < end_ && text_[i] == '}') ++i;
        continue;
      }
      if (i + 1 >= end_) {
        i = end_;
        continue;
      }
      i += 1 + (newline_length(i + 1) ? newline_length(i + 1) : 1);
      continue;
    }
    if (ch == '{') {
      // In a specifier `{{` opens a field holding a dict or set display, unless a field has
      // already opened in that specifier: from there on it is an escaped brace, as in CPython.
      if ((!specifier || !mode.fresh) && at(i + 1) == '{') {
        i += 2;
        continue;
      }
      flush(i);
      pos_ = i;
      if (mode.fields >= 3) {
        fail(LexicalErrorKind::FStringNestedTooDeeply, i, i + 1);
        return;
      }
      mode.fresh = false;
      Mode field = mode;
      field.kind = ModeKind::Field;
      field.fields = static_cast<uint8_t>(mode.fields + 1);
      field.bracket_base = static_cast<uint32_t>(brackets_.size());
      if (!open_bracket(i, '{', TokenKind::LeftBrace)) return;
      pos_ = i + 1;
      modes_.push_back(field);
      return;
    }
    if (ch == '}') {
      if (specifier) {
        flush(i);
        modes_.pop_back();  // the specifier
        modes_.pop_back();  // its field
        brackets_.pop_back();
        emit(TokenKind::RightBrace, i, i + 1);
        pos_ = i + 1;
        return;
      }
      if (at(i + 1) == '}') {
        i += 2;
        continue;
      }
      fail(LexicalErrorKind::FStringSingleRightBrace, i, i + 1);
      return;
    }
    ++i;
  }
}

/// `tok_decimal_tail`: digits with single underscores between them.
void Lexer::decimal_tail(uint32_t& i) {
  for (;;) {
    while (is_digit(at(i))) ++i;
    if (at(i) != '_') return;
    if (!is_digit(at(i + 1))) {
      fail(LexicalErrorKind::InvalidNumber, pos_, i + 1);
      return;
    }
    ++i;
  }
}

/// `verify_end_of_number`: a number may be followed directly by a keyword that can follow it
/// in valid code (`1if x else 2`), but not by other name characters.
bool Lexer::number_end(uint32_t i) {
  const unsigned char c = at(i);
  auto ahead = [&](std::string_view s) { return text_.substr(i + 1, s.size()) == s; };
  bool keyword = false;
  switch (c) {
    case 'a': keyword = ahead("nd"); break;
    case 'e': keyword = ahead("lse"); break;
    case 'f': keyword = ahead("or"); break;
    case 'i': keyword = at(i + 1) == 'f' || at(i + 1) == 'n' || at(i + 1) == 's'; break;
    case 'o': keyword = ahead("r"); break;
    case 'n': keyword = ahead("ot"); break;
    default: break;
  }
  if (!keyword && c < 0x80 && is_ident_char(c) && i < end_) {
    fail(LexicalErrorKind::InvalidNumber, pos_, i + 1);
    return false;
  }
  return true;
}

void Lexer::number() {
  const uint32_t start = pos_;
  uint32_t i = pos_;
  TokenKind kind = TokenKind::Int;
  auto based = [&](auto is_base_digit, bool check_decimal_digits) {
    i += 2;
    do {
      if (at(i) == '_') ++i;
      if (!is_base_digit(at(i))) {
        fail(check_decimal_digits && is_digit(at(i)) ? LexicalErrorKind::InvalidDigit : LexicalErrorKind::InvalidNumber,
             start, i + 1);
        return false;
      }
      while (is_base_digit(at(i))) ++i;
    } while (at(i) == '_');
    if (check_decimal_digits && is_digit(at(i))) {
      fail(LexicalErrorKind::InvalidDigit, start, i + 1);
      return false;
    }
    return number_end(i);
  };
  const unsigned char c = at(i);
  if (c == '0' && (at(i + 1) == 'x' || at(i + 1) == 'X')) {
    if (!based(is_hex, false)) return;
  } else if (c == '0' && (at(i + 1) == 'o' || at(i + 1) == 'O')) {
    if (!based([](unsigned char d) { return d >= '0' && d <= '7'; }, true)) return;
  } else if (c == '0' && (at(i + 1) == 'b' || at(i + 1) == 'B')) {
    if (!based([](unsigned char d) { return d == '0' || d == '1'; }, true)) return;
  } else {
    bool fraction = false, leading_zero_error = false;
    uint32_t zeros_end = 0;
    if (c == '.') {
      fraction = true;
    } else if (c == '0') {
      ++i;
      for (;;) {
        if (at(i) == '_') {
          if (!is_digit(at(i + 1))) {
            fail(LexicalErrorKind::InvalidNumber, start, i + 1);
            return;
          }
          ++i;
        }
        if (at(i) != '0') break;
        ++i;
      }
      zeros_end = i;
      if (is_digit(at(i))) {
        leading_zero_error = true;
        decimal_tail(i);
        if (failed_) return;
      }
      const unsigned char d = at(i);
      if (d != '.' && d != 'e' && d != 'E' && d != 'j' && d != 'J' && leading_zero_error) {
        fail(LexicalErrorKind::LeadingZeros, start, zeros_end);
        return;
      }
      fraction = d == '.';
    } else {
      decimal_tail(i);
      if (failed_) return;
      fraction = at(i) == '.';
    }
    if (fraction) {
      kind = TokenKind::Float;
      ++i;  // the point
      if (is_digit(at(i))) {
        decimal_tail(i);
        if (failed_) return;
      }
    }
    if (at(i) == 'e' || at(i) == 'E') {
      const uint32_t e = i;
      uint32_t j = i + 1;
      if (at(j) == '+' || at(j) == '-') {
        ++j;
        if (!is_digit(at(j))) {
          fail(LexicalErrorKind::InvalidNumber, start, j);
          return;
        }
      } else if (!is_digit(at(j))) {
        // Not an exponent: `1else`, or a malformed `1e`.
        if (!number_end(e)) return;
        emit(kind, start, e);
        pos_ = e;
        return;
      }
      i = j;
      decimal_tail(i);
      if (failed_) return;
      kind = TokenKind::Float;
    }
    if (at(i) == 'j' || at(i) == 'J') {
      kind = TokenKind::Complex;
      ++i;
    }
    if (!number_end(i)) return;
  }
  emit(kind, start, i);
  pos_ = i;
}

}  // namespace

TokenBuffer tokenize(std::string_view text) {
  TokenBuffer out;
  Lexer lexer(text, out);
  lexer.run();
  return out;
}

}  // namespace pysyntax::lexer
