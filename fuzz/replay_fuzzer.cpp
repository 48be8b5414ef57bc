// libFuzzer target: any bytes, as a replay file, through the reader: the
// header and its checks, then every frame to the end, both through the
// decoder and through the playback filter as the game would read them.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "app/rules_version.h"
#include "platform/replay/replay_file.h"
#include "platform/replay/replay_format.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    replay::Decoder decoder(data, size);
    replay::Header header;
    if (decoder.ReadHeader(header) == replay::Decoder::Result::kFrame) {
        replay::FrameInput frame;
        while (decoder.NextFrame(frame) == replay::Decoder::Result::kFrame) {
        }
    }

    replay::Player player;
    std::string error;
    if (player.Load(std::vector<std::uint8_t>(data, data + size), orvenhal::kRulesVersion, error)) {
        char keys[256];
        int x = 0;
        int y = 0;
        player.Seed(0);
        while (player.BeginFrame(true)) {
            player.Keyboard(keys);
            player.MouseButtons(0);
            player.MousePosition(&x, &y);
        }
    }
    return 0;
}
