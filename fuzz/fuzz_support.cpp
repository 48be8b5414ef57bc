// Shared set-up of the fuzz targets.
#include "fuzz_support.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "platform/platform.h"

namespace fuzz {
namespace {

std::filesystem::path g_scratch;
std::string g_path;

void RemoveScratch() {
    std::error_code ignored;
    std::filesystem::remove_all(g_scratch, ignored);
}

}  // namespace

void StartPlatform() {
    // Headless unless the caller chose otherwise.
    setenv("SDL_VIDEODRIVER", "dummy", 0);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    if (g_scratch.empty()) {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "orvenhal-fuzz-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) {
            std::perror("orvenhal fuzz: mkdtemp");
            std::abort();
        }
        g_scratch = pattern;
        std::atexit(RemoveScratch);
    }
    const std::string caption = "orvenhal-fuzz-" + std::to_string(getpid());
    platform::SetWindowTitle(caption.c_str());
    if (platform::InitPlatform() != 0) {
        std::fprintf(stderr, "orvenhal fuzz: the platform did not start\n");
        std::abort();
    }
    // The first use of text waits for the font lookup that InitPlatform began
    // on a thread of its own. Waited for here, so that libFuzzer's leak checks
    // between inputs never look at fontconfig's allocations half made.
    platform::TextWidth("", 0, 0);
}

void RestartPlatform() {
    platform::ShutdownPlatform();
    StartPlatform();
}

const std::string& WriteInput(const std::uint8_t* data, std::size_t size, const char* name) {
    g_path = (g_scratch / name).string();
    std::FILE* file = std::fopen(g_path.c_str(), "wb");
    if (file == nullptr) {
        std::perror("orvenhal fuzz: cannot write the input");
        std::abort();
    }
    if (size > 0 && std::fwrite(data, 1, size, file) != size) {
        std::perror("orvenhal fuzz: cannot write the input");
        std::abort();
    }
    std::fclose(file);
    return g_path;
}

}  // namespace fuzz
