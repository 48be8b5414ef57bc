// Code page 932 character boundaries and what every system's conversion
// shares; the conversion itself is in linux/ or windows/ text_encoding.cpp.
#include "platform/sdl/text_encoding.h"

namespace platform::sdl {

bool IsCp932LeadByte(unsigned char byte) {
    return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
}

std::size_t WholeCp932Length(const char* text, std::size_t length) {
    std::size_t i = 0;
    while (i < length) {
        const auto byte = static_cast<unsigned char>(text[i]);
        const std::size_t width = IsCp932LeadByte(byte) ? 2 : 1;
        if (i + width > length) break;
        i += width;
    }
    return i;
}

std::string Cp932ToUtf8(const char* text, std::size_t length) {
    std::string out;
    if (text == nullptr || length == 0) return out;
    length = WholeCp932Length(text, length);
    if (length == 0 || ConvertCp932(text, length, out)) return out;
    // No code page 932 on this system: keep ASCII, mark the rest.
    out.clear();
    for (std::size_t i = 0; i < length; ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        out.push_back(byte < 0x80 ? static_cast<char>(byte) : '?');
    }
    return out;
}

}  // namespace platform::sdl
