// The game's texts are byte strings in code page 932 (Shift-JIS); SDL2_ttf
// wants UTF-8. Conversion goes through iconv's "CP932".
#pragma once

#include <cstddef>
#include <string>

namespace platform::sdl {

// Number of bytes among the first `length` of `text` that form whole
// characters: a lead byte whose trail byte lies beyond `length` is left out.
std::size_t WholeCp932Length(const char* text, std::size_t length);

// Converts the first `length` bytes of `text` to UTF-8. A byte that is not
// valid code page 932 becomes '?'; a double-byte character cut off at the end
// is dropped. Never fails.
std::string Cp932ToUtf8(const char* text, std::size_t length);

}  // namespace platform::sdl
