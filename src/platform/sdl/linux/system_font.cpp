// The Japanese Gothic font on Linux, found through fontconfig.
#include <SDL_ttf.h>
#include <fontconfig/fontconfig.h>

#include <string>

#include "platform/sdl/os_parts.h"

namespace platform::sdl {
namespace {

struct FontFile {
    std::string path;
    int index = 0;
};

// True when the font covers kana and the kanji the game's texts need.
bool CoversJapanese(FcPattern* font) {
    FcCharSet* charset = nullptr;
    if (FcPatternGetCharSet(font, FC_CHARSET, 0, &charset) != FcResultMatch) return false;
    for (const FcChar32 c : {0x3042u, 0x30AFu, 0x5BFFu, 0x58CAu}) {  // あ ク 寿 壊
        if (!FcCharSetHasChar(charset, c)) return false;
    }
    return true;
}

// Asks fontconfig for a fixed-pitch Japanese Gothic: IPAGothic first, then
// other families and generic Japanese monospace. Empty path when none is found.
FontFile FindJapaneseFont() {
    FontFile found;
    FcConfig* config = FcInitLoadConfigAndFonts();
    if (config == nullptr) return found;
    static const char* const kPatterns[] = {
        "IPAGothic",   "IPAゴシック",       "Noto Sans Mono CJK JP", "VL Gothic",
        "TakaoGothic", "monospace:lang=ja", "sans-serif:lang=ja",
    };
    for (const char* name : kPatterns) {
        FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>(name));
        if (pattern == nullptr) continue;
        FcConfigSubstitute(config, pattern, FcMatchPattern);
        FcDefaultSubstitute(pattern);
        FcResult result = FcResultNoMatch;
        FcPattern* match = FcFontMatch(config, pattern, &result);
        FcPatternDestroy(pattern);
        if (match == nullptr) continue;
        FcChar8* file = nullptr;
        int index = 0;
        if (FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch &&
            CoversJapanese(match)) {
            FcPatternGetInteger(match, FC_INDEX, 0, &index);
            found.path = reinterpret_cast<const char*>(file);
            found.index = index;
        }
        FcPatternDestroy(match);
        if (!found.path.empty()) break;
    }
    FcConfigDestroy(config);
    return found;
}

}  // namespace

TTF_Font* OpenSystemFont(int points) {
    const FontFile file = FindJapaneseFont();
    if (file.path.empty()) return nullptr;
    return TTF_OpenFontIndex(file.path.c_str(), points, file.index);
}

}  // namespace platform::sdl
