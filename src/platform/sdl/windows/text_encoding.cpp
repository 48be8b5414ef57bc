// Code page 932 -> UTF-8 on Windows: the system's own tables, to UTF-16 with
// MultiByteToWideChar and on to UTF-8 with WideCharToMultiByte. Failures are
// marked as on Linux: an invalid byte becomes '?', conversion goes on with
// the next byte.
#include "platform/sdl/text_encoding.h"

#include <windows.h>

#include <string>

namespace platform::sdl {
namespace {

constexpr UINT kCodePage = 932;

// True for a byte that stands alone: ASCII or half-width katakana. Windows
// also maps 0x80 alone, which iconv's table does not; it is left out so that
// both systems show the same text.
bool IsSingleByteCharacter(unsigned char byte) {
    return byte < 0x80 || (byte >= 0xA1 && byte <= 0xDF);
}

// Appends one character of `width` bytes as UTF-16; false when it is not valid.
bool AppendCharacter(const char* text, int width, std::wstring& wide) {
    if (width == 1 && !IsSingleByteCharacter(static_cast<unsigned char>(*text))) return false;
    wchar_t unit[2];
    const int written = MultiByteToWideChar(kCodePage, MB_ERR_INVALID_CHARS, text, width, unit, 2);
    if (written <= 0) return false;
    wide.append(unit, static_cast<std::size_t>(written));
    return true;
}

std::string WideToUtf8(const std::wstring& wide) {
    std::string out;
    if (wide.empty()) return out;
    const int size = static_cast<int>(wide.size());
    const int needed =
        WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, nullptr, 0, nullptr, nullptr);
    if (needed <= 0) return out;
    out.resize(static_cast<std::size_t>(needed));
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, out.data(), needed, nullptr, nullptr);
    return out;
}

}  // namespace

bool ConvertCp932(const char* text, std::size_t length, std::string& out) {
    if (IsValidCodePage(kCodePage) == 0) return false;
    std::wstring wide;
    wide.reserve(length);
    for (std::size_t i = 0; i < length;) {
        const int width = IsCp932LeadByte(static_cast<unsigned char>(text[i])) ? 2 : 1;
        if (AppendCharacter(text + i, width, wide)) {
            i += static_cast<std::size_t>(width);
        } else {
            wide.push_back(L'?');  // and on with the next byte
            ++i;
        }
    }
    out = WideToUtf8(wide);
    return true;
}

}  // namespace platform::sdl
