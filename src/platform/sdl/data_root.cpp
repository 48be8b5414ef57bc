// Choosing the folder of img/ and msc/: the current directory, else the
// installed data folder, else the program's own folder.
#include "platform/sdl/data_root.h"

#include <SDL.h>

#include <filesystem>
#include <system_error>

namespace platform::sdl {
namespace {

// Paths from SDL and in the game are UTF-8 on every system.
std::filesystem::path Utf8Path(const std::string& text) {
    return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

bool HoldsGameData(const std::string& folder) {
    std::error_code error;
    const std::filesystem::path base = Utf8Path(folder.empty() ? "." : folder);
    return std::filesystem::is_directory(base / "img", error) ||
           std::filesystem::is_directory(base / "msc", error);
}

}  // namespace

std::string ChooseDataRoot(const std::string& program_dir, const std::string& data_from_program) {
    if (HoldsGameData("") || program_dir.empty()) {
        return "";
    }
    const std::string installed = program_dir + data_from_program + "/";
    if (!data_from_program.empty() && HoldsGameData(installed)) {
        return installed;
    }
    if (HoldsGameData(program_dir)) {
        return program_dir;
    }
    return "";
}

std::string FindDataRoot() {
    char* base = SDL_GetBasePath();
    const std::string program_dir = base != nullptr ? base : "";
    SDL_free(base);
    return ChooseDataRoot(program_dir, ORVENHAL_DATA_FROM_PROGRAM);
}

std::string ResolveDataPath(const std::string& root, const char* path) {
    if (path == nullptr) {
        return "";
    }
    if (root.empty() || Utf8Path(path).is_absolute()) {
        return path;
    }
    return root + path;
}

}  // namespace platform::sdl
