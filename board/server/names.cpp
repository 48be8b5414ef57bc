#include "server/names.h"

#include <unicode/uchar.h>

#include <cstdint>

namespace board {
namespace {

// Decodes the code point at `at`, moving past it; false for anything but
// the shortest UTF-8 form of a scalar value.
bool NextCodePoint(const std::string& text, std::size_t& at, std::uint32_t& code) {
    const auto byte = [&](std::size_t k) { return static_cast<std::uint8_t>(text[k]); };
    const std::uint8_t lead = byte(at);
    int extra = 0;
    std::uint32_t min = 0;
    if (lead < 0x80) {
        code = lead;
    } else if ((lead & 0xE0) == 0xC0) {
        code = lead & 0x1F, extra = 1, min = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        code = lead & 0x0F, extra = 2, min = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        code = lead & 0x07, extra = 3, min = 0x10000;
    } else {
        return false;
    }
    if (text.size() - at - 1 < static_cast<std::size_t>(extra)) return false;
    for (int k = 1; k <= extra; ++k) {
        const std::uint8_t next = byte(at + k);
        if ((next & 0xC0) != 0x80) return false;
        code = (code << 6) | (next & 0x3F);
    }
    at += 1 + extra;
    return code >= min && code <= 0x10FFFF && !(code >= 0xD800 && code <= 0xDFFF);
}

// Characters that are never drawn as themselves: controls, format and
// private-use characters, unassigned code points, line and paragraph
// separators, and those Unicode says to ignore when not supported (fillers,
// joiners, variation selectors): a name of them looks like another or like
// nothing.
bool NotShown(std::uint32_t c) {
    const auto code = static_cast<UChar32>(c);
    switch (u_charType(code)) {
        case U_CONTROL_CHAR:
        case U_FORMAT_CHAR:
        case U_PRIVATE_USE_CHAR:
        case U_UNASSIGNED:
        case U_SURROGATE:
        case U_LINE_SEPARATOR:
        case U_PARAGRAPH_SEPARATOR:
            return true;
        default:
            return u_hasBinaryProperty(code, UCHAR_DEFAULT_IGNORABLE_CODE_POINT) ||
                   u_hasBinaryProperty(code, UCHAR_NONCHARACTER_CODE_POINT);
    }
}

// Shown, but as empty space.
bool IsBlank(std::uint32_t c) {
    return u_isUWhiteSpace(static_cast<UChar32>(c)) || c == 0x2800;  // the blank braille pattern
}

}  // namespace

std::string CheckName(const std::string& name) {
    if (name.empty()) return "the name is empty";
    int count = 0;
    bool visible = false;
    for (std::size_t at = 0; at < name.size();) {
        std::uint32_t code = 0;
        if (!NextCodePoint(name, at, code)) return "the name is not valid UTF-8";
        if (NotShown(code))
            return "the name holds a character that is not shown (a control, format, "
                   "private-use or invisible character)";
        visible = visible || !IsBlank(code);
        if (++count > kMaxNameCharacters) return "the name is longer than 16 characters";
    }
    if (!visible) return "the name shows nothing but space";
    return {};
}

}  // namespace board
