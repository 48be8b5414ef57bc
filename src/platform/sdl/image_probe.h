// Reads an image file's format and size from its header, before any decoder
// sees it, so that a file claiming an absurd size is refused instead of
// making the decoder try to allocate it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform::sdl {

enum class ImageFormat { kUnknown, kPng, kBmp, kJpeg };

struct ImageHeader {
    ImageFormat format = ImageFormat::kUnknown;
    long long width = 0;
    long long height = 0;
};

// Largest image accepted, per side and in total pixels.
inline constexpr long long kMaxImageSide = 16384;
inline constexpr long long kMaxImagePixels = 64ll * 1024 * 1024;

// Recognises PNG, BMP and JPEG by their signatures and reads the size the
// header claims. format stays kUnknown for anything else or a header cut short,
// and for a PNG whose chunks do not all lie inside the data up to IEND or
// whose critical chunks fail their CRC.
ImageHeader ProbeImageHeader(const unsigned char* data, std::size_t size);

// True when the size is positive and within the limits above.
bool IsSaneImageSize(long long width, long long height);

// The CRC-32 that ends each PNG chunk (over its type and data), of `size` bytes.
std::uint32_t Crc32(const unsigned char* data, std::size_t size);

}  // namespace platform::sdl
