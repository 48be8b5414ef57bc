// The game's texts are byte strings in code page 932 (Shift-JIS); SDL2_ttf
// wants UTF-8. Each system converts with its own tools (text_encoding_iconv.cpp, for Linux and
// the browser: the C library's iconv; windows/: the system's code page 932
// tables).
#pragma once

#include <cstddef>
#include <string>

namespace platform::sdl {

// True for the first byte of a double-byte character.
bool IsCp932LeadByte(unsigned char byte);

// Number of bytes among the first `length` of `text` that form whole
// characters: a lead byte whose trail byte lies beyond `length` is left out.
std::size_t WholeCp932Length(const char* text, std::size_t length);

// Converts the first `length` bytes of `text` to UTF-8. A byte that is not
// valid code page 932 becomes '?'; a double-byte character cut off at the end
// is dropped. Never fails.
std::string Cp932ToUtf8(const char* text, std::size_t length);

// Each system's part of Cp932ToUtf8 (text_encoding_iconv.cpp or windows/text_encoding.cpp):
// converts `length` bytes of whole characters into `out`, an invalid byte
// becoming '?' and conversion going on with the next byte. False when the
// system cannot convert code page 932 at all.
bool ConvertCp932(const char* text, std::size_t length, std::string& out);

}  // namespace platform::sdl
