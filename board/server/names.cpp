#include "server/names.h"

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

bool NotText(std::uint32_t c) {
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029 ||
           (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069) || c == 0x200E ||
           c == 0x200F || c == 0x061C || (c >= 0xFDD0 && c <= 0xFDEF) || (c & 0xFFFE) == 0xFFFE;
}

bool IsSpace(std::uint32_t c) {
    return c == 0x20 || c == 0xA0 || c == 0x3000 || (c >= 0x2000 && c <= 0x200D);
}

}  // namespace

std::string CheckName(const std::string& name) {
    if (name.empty()) return "the name is empty";
    int count = 0;
    bool visible = false;
    for (std::size_t at = 0; at < name.size();) {
        std::uint32_t code = 0;
        if (!NextCodePoint(name, at, code)) return "the name is not valid UTF-8";
        if (NotText(code)) return "the name holds a control or formatting character";
        visible = visible || !IsSpace(code);
        if (++count > kMaxNameCharacters) return "the name is longer than 16 characters";
    }
    if (!visible) return "the name is only spaces";
    return {};
}

}  // namespace board
