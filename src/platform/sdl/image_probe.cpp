// Header sniffing for the image formats the platform decodes (PNG with
// stb_image, BMP and JPEG with SDL2_image).
#include "platform/sdl/image_probe.h"

#include <array>
#include <cstdint>
#include <cstring>

namespace platform::sdl {
namespace {

std::uint32_t ReadBig32(const unsigned char* p) {
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
           std::uint32_t{p[3]};
}
std::uint16_t ReadBig16(const unsigned char* p) {
    return static_cast<std::uint16_t>((p[0] << 8) | p[1]);
}
std::uint16_t ReadLittle16(const unsigned char* p) {
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}
std::int32_t ReadLittle32(const unsigned char* p) {
    return static_cast<std::int32_t>(std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) |
                                     (std::uint32_t{p[2]} << 16) | (std::uint32_t{p[3]} << 24));
}

ImageHeader ProbePng(const unsigned char* data, std::size_t size) {
    // Signature, then the first chunk must be IHDR: length 13, width, height.
    if (size < 24 || std::memcmp(data + 12, "IHDR", 4) != 0) return {};
    // Every chunk (length, type, data, CRC) must lie inside the file, up to
    // IEND: a file cut short is refused before any decoder sees it (libpng, fed
    // through a reader that ignores short reads, could loop for ever on one).
    // Critical chunks (upper-case first letter) must match their CRC, as libpng
    // demands; the PNG decoder checks none.
    std::size_t at = 8;
    for (;;) {
        if (size - at < 12) return {};
        const std::uint32_t length = ReadBig32(data + at);
        if (length > size - at - 12) return {};
        const unsigned char* type = data + at + 4;
        const bool critical = (type[0] & 0x20) == 0;
        if (critical && Crc32(type, 4 + std::size_t{length}) != ReadBig32(type + 4 + length))
            return {};
        const bool end = std::memcmp(type, "IEND", 4) == 0;
        at += 12 + std::size_t{length};
        if (end) break;
    }
    return {ImageFormat::kPng, ReadBig32(data + 16), ReadBig32(data + 20)};
}

ImageHeader ProbeBmp(const unsigned char* data, std::size_t size) {
    if (size < 26) return {};
    const std::uint32_t info_size = static_cast<std::uint32_t>(ReadLittle32(data + 14));
    if (info_size == 12) {  // OS/2 core header: 16-bit sizes
        return {ImageFormat::kBmp, ReadLittle16(data + 18), ReadLittle16(data + 20)};
    }
    const long long height = ReadLittle32(data + 22);  // negative: stored top-down
    return {ImageFormat::kBmp, ReadLittle32(data + 18), height < 0 ? -height : height};
}

ImageHeader ProbeJpeg(const unsigned char* data, std::size_t size) {
    // Walk the marker segments up to the first start-of-frame.
    std::size_t i = 2;
    while (i + 4 <= size) {
        if (data[i] != 0xFF) return {};
        const unsigned char marker = data[i + 1];
        if (marker == 0xFF) {  // fill byte
            ++i;
            continue;
        }
        if (marker == 0xD8 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
            i += 2;  // markers without a length
            continue;
        }
        const std::size_t length = ReadBig16(data + i + 2);
        if (length < 2) return {};
        const bool start_of_frame =
            marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (start_of_frame) {
            if (i + 9 > size) return {};
            return {ImageFormat::kJpeg, ReadBig16(data + i + 7), ReadBig16(data + i + 5)};
        }
        if (marker == 0xD9 || marker == 0xDA) return {};  // image data before any frame header
        i += 2 + length;
    }
    return {};
}

}  // namespace

ImageHeader ProbeImageHeader(const unsigned char* data, std::size_t size) {
    if (data == nullptr) return {};
    static constexpr unsigned char kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (size >= 8 && std::memcmp(data, kPngSignature, 8) == 0) return ProbePng(data, size);
    if (size >= 2 && data[0] == 'B' && data[1] == 'M') return ProbeBmp(data, size);
    if (size >= 3 && data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF) {
        return ProbeJpeg(data, size);
    }
    return {};
}

std::uint32_t Crc32(const unsigned char* data, std::size_t size) {
    static constexpr auto kTable = [] {
        std::array<std::uint32_t, 256> table{};
        for (std::uint32_t n = 0; n < 256; ++n) {
            std::uint32_t c = n;
            for (int k = 0; k < 8; ++k) c = (c & 1) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            table[n] = c;
        }
        return table;
    }();
    std::uint32_t crc = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < size; ++i) crc = kTable[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
    return crc ^ 0xFFFFFFFFu;
}

bool IsSaneImageSize(long long width, long long height) {
    return width > 0 && height > 0 && width <= kMaxImageSide && height <= kMaxImageSide &&
           width * height <= kMaxImagePixels;
}

}  // namespace platform::sdl
