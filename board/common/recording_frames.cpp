/*
 * Decodes the header, then one frame after another, dropping the input and keeping just the
 * decoder's count.
 */
#include "common/recording_frames.h"

#include "platform/replay/replay_format.h"

namespace board {

std::uint64_t CountFrames(const std::uint8_t* data, std::size_t size, std::uint64_t limit) {
    replay::Decoder decoder(data, size);
    replay::Header header;
    if (decoder.ReadHeader(header) != replay::Decoder::Result::kFrame) return 0;
    replay::FrameInput frame;
    // With `<=` the count can reach limit + 1, which tells a recording that is too long from one
    // exactly at the limit.
    while (decoder.frames() <= limit &&
           decoder.NextFrame(frame) == replay::Decoder::Result::kFrame) {
    }
    return decoder.frames();
}

}  // namespace board
