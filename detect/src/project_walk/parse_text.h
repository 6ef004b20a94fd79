// Parsing one text with a caller's buffers, so that a walk reuses one text buffer and one arena
// for file after file instead of taking fresh memory for each.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "detect/walk.h"

namespace detect {

// `parse_file` on `*text` (which must not be null) in `arena`, after clearing the arena. On
// success the record takes both over; on failure both stay with the caller, to be reused.
// `file_size` is the size of the file the text was read from, larger than the text when the read
// kept it only through its first NUL byte (TextKept::ThroughFirstNul): the result is the one the
// whole file's text would give.
[[nodiscard]] Result<ParsedFile, WalkError> parse_text(std::string_view path, std::unique_ptr<std::string>& text,
                                                      pysyntax::Arena& arena, std::uint64_t file_size);

}  // namespace detect
