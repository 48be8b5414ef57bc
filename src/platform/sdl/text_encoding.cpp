// Code page 932 character boundaries, shared by each system's conversion
// (linux/ and windows/ text_encoding.cpp).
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

}  // namespace platform::sdl
