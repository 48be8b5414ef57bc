// MPEG audio checked with libmpg123: the file is fed to the decoder a little
// at a time until a frame decodes to sound (a good file: usually within its
// first few kilobytes, later behind a long tag) or the decoder gives up or the
// file ends (a bad one). Files SDL2_mixer would not take for MPEG audio are
// left to the mixer.
#include <mpg123.h>

#include <algorithm>

#include "platform/sdl/sound_check.h"

namespace platform::sdl {
namespace {

// Fed at a time: a few frames of a 128 kbit/s MP3.
constexpr std::size_t kFeedBytes = 4 * 1024;

// What SDL2_mixer takes for MPEG audio: an ID3v2 tag, or a frame header's
// sync word with a valid layer.
bool IsMpegAudio(const std::uint8_t* data, std::size_t size) {
    if (size < 3) return false;
    return (data[0] == 'I' && data[1] == 'D' && data[2] == '3') ||
           (data[0] == 0xFF && (data[1] & 0xE6) == 0xE2);
}

}  // namespace

SoundCheck CheckSound(const std::uint8_t* data, std::size_t size) {
    if (data == nullptr || !IsMpegAudio(data, size)) return SoundCheck::kUnknown;
    mpg123_handle* decoder = mpg123_new(nullptr, nullptr);
    if (decoder == nullptr) return SoundCheck::kUnknown;
    mpg123_param(decoder, MPG123_ADD_FLAGS, MPG123_QUIET, 0.0);
    bool sound = false;
    if (mpg123_open_feed(decoder) == MPG123_OK) {
        std::size_t fed = 0;
        for (;;) {
            off_t frame = 0;
            unsigned char* samples = nullptr;
            std::size_t bytes = 0;
            const int result = mpg123_decode_frame(decoder, &frame, &samples, &bytes);
            if (result == MPG123_OK && bytes > 0) {
                sound = true;
                break;
            }
            if (result == MPG123_OK || result == MPG123_NEW_FORMAT) continue;
            if (result != MPG123_NEED_MORE || fed == size) break;
            const std::size_t more = std::min(kFeedBytes, size - fed);
            if (mpg123_feed(decoder, data + fed, more) != MPG123_OK) break;
            fed += more;
        }
    }
    mpg123_delete(decoder);
    return sound ? SoundCheck::kGood : SoundCheck::kBad;
}

}  // namespace platform::sdl
