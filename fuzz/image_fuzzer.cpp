// libFuzzer target: any bytes, as an image file, through every image operation
// the game uses: whole-image loading, its size, drawing it plain and centred,
// and cutting it into a strip of 32 x 32 cells the way start-up cuts the enemy
// strip (the cell count taken from the width), each cell drawn.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz_support.h"
#include "platform/platform.h"
#include "platform/sdl/image_probe.h"

namespace {

// Handles are freed only by ShutdownPlatform; start afresh once this many exist.
constexpr int kHandlesBeforeRestart = 512;
constexpr int kMaxCells = 64;

// Mutations leave PNG chunk CRCs wrong, and loading refuses those before any
// decoding: each chunk that lies inside the data gets its right CRC, so that
// the decoder is reached. (The refusal itself is in the backend's tests.)
std::vector<std::uint8_t> WithChunkCrcsSet(const std::uint8_t* data, std::size_t size) {
    std::vector<std::uint8_t> bytes(data, data + size);
    static constexpr std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (size < 8 || std::memcmp(data, kSignature, 8) != 0) return bytes;
    for (std::size_t at = 8; size - at >= 12;) {
        const std::uint32_t length = (std::uint32_t{bytes[at]} << 24) |
                                     (std::uint32_t{bytes[at + 1]} << 16) |
                                     (std::uint32_t{bytes[at + 2]} << 8) | bytes[at + 3];
        if (length > size - at - 12) break;
        const std::uint32_t crc = platform::sdl::Crc32(&bytes[at + 4], 4 + std::size_t{length});
        for (int i = 0; i < 4; ++i)
            bytes[at + 8 + length + i] = static_cast<std::uint8_t>(crc >> (24 - 8 * i));
        at += 12 + std::size_t{length};
    }
    return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::StartPlatform();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::vector<std::uint8_t> input = WithChunkCrcsSet(data, size);
    const std::string& path = fuzz::WriteInput(input.data(), input.size(), "input.png");
    platform::ClearScreen();

    const int whole = platform::LoadImageFile(path.c_str(), 0);
    int width = -1;
    int height = -1;
    const int sized = platform::GetImageSize(whole, &width, &height);
    if (whole >= 0 && (sized != 0 || width <= 0 || height <= 0))
        __builtin_trap();  // a handle with no size
    platform::DrawImage((640 - width) / 2, 0, whole, 1);
    platform::DrawImageCentered(320, 240, 1.0, 0.0, whole, 1, 0);

    // As start-up does: as many 32 x 32 cells as the width holds, and at least
    // the five the play scene needs (a strip too narrow for them must fail
    // cleanly, every entry -1).
    const int cells = std::clamp(width / 32, 5, kMaxCells);
    std::vector<int> handles(static_cast<std::size_t>(cells), 12345);
    const int cut =
        platform::LoadImageStrip(path.c_str(), cells, cells, 1, 32, 32, handles.data(), 0);
    int last = whole;
    for (int k = 0; k < cells; ++k) {
        const int handle = handles[static_cast<std::size_t>(k)];
        // A failed strip leaves only -1; a strip that was cut has every cell.
        if ((cut != 0 && handle != -1) || (cut == 0 && handle < 0)) __builtin_trap();
        int cell_width = 0;
        int cell_height = 0;
        if (platform::GetImageSize(handle, &cell_width, &cell_height) == 0 &&
            (cell_width <= 0 || cell_width > 32 || cell_height <= 0 || cell_height > 32)) {
            __builtin_trap();  // a cell is at most 32 x 32, cut short at the edges
        }
        platform::DrawImageCentered(16 + 32 * (k % 20), 16 + 32 * (k / 20), 1.0, 0.0, handle, 1, 0);
        last = std::max(last, handle);
    }
    if (last >= kHandlesBeforeRestart) fuzz::RestartPlatform();
    return 0;
}
