// The Japanese Gothic font on Windows: MS Gothic from the system's font
// collection, else IPAGothic (ipag.ttf) shipped beside the program, for the
// many installations without the Japanese fonts.
#include <SDL.h>
#include <SDL_ttf.h>
#include <windows.h>

#include <cstring>
#include <string>

#include "platform/sdl/os_parts.h"

namespace platform::sdl {
namespace {

// The Windows folder as UTF-8 (SDL opens files by UTF-8 names); empty when
// unknown.
std::string WindowsFolder() {
    wchar_t wide[MAX_PATH];
    const UINT length = GetWindowsDirectoryW(wide, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return {};
    const int needed = WideCharToMultiByte(CP_UTF8, 0, wide, static_cast<int>(length), nullptr, 0,
                                           nullptr, nullptr);
    if (needed <= 0) return {};
    std::string folder(static_cast<std::size_t>(needed), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide, static_cast<int>(length), folder.data(), needed, nullptr,
                        nullptr);
    return folder;
}

// The face of the collection at `path` whose family is `family`, or nullptr.
TTF_Font* OpenFace(const std::string& path, const char* family, int points) {
    long faces = 1;
    for (long index = 0; index < faces; ++index) {
        TTF_Font* font = TTF_OpenFontIndex(path.c_str(), points, index);
        if (font == nullptr) return nullptr;
        faces = TTF_FontFaces(font);
        const char* name = TTF_FontFaceFamilyName(font);
        if (name != nullptr && std::strcmp(name, family) == 0) return font;
        TTF_CloseFont(font);
    }
    return nullptr;
}

// ipag.ttf in the program's own folder, or nullptr.
TTF_Font* OpenBundledFont(int points) {
    char* base = SDL_GetBasePath();
    if (base == nullptr) return nullptr;
    const std::string path = std::string(base) + "ipag.ttf";
    SDL_free(base);
    return TTF_OpenFont(path.c_str(), points);
}

}  // namespace

TTF_Font* OpenSystemFont(int points) {
    const std::string windows = WindowsFolder();
    if (!windows.empty()) {
        if (TTF_Font* font = OpenFace(windows + "\\Fonts\\msgothic.ttc", "MS Gothic", points)) {
            return font;
        }
    }
    return OpenBundledFont(points);
}

}  // namespace platform::sdl
