// The SDL backend's text: lines of code page 932 drawn through SDL2_ttf with
// the system's Japanese Gothic (found by the per-system os_parts), 16 pixels a
// line, without anti-aliasing; rendered lines are kept in a small cache.
#include <SDL.h>
#include <SDL_ttf.h>

#include <algorithm>
#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/platform.h"
#include "platform/sdl/background_task.h"
#include "platform/sdl/os_parts.h"
#include "platform/sdl/sdl_state.h"
#include "platform/sdl/text_encoding.h"

namespace platform::sdl {

// The default font, once InitPlatform's opening of it has finished (waiting
// for that on first use); nullptr when there is none.
TTF_Font* CurrentFont();

}  // namespace platform::sdl

namespace platform {
namespace {

using sdl::g_state;

constexpr int kLargestFontSize = 16;  // points (= pixels per em here)
constexpr int kSmallestFontSize = 8;
constexpr std::size_t kTextCacheSize = 64;
constexpr std::size_t kFormatBufferSize = 2048;

// Opens the default font at the largest size whose lines fit 16 pixels, in
// synthetic bold (weight 600) when that keeps the character pitch.
TTF_Font* OpenDefaultFont() {
    TTF_Font* font = sdl::OpenSystemFont(kLargestFontSize);
    if (font == nullptr) return nullptr;
    for (int size = kLargestFontSize;
         size > kSmallestFontSize && TTF_FontLineSkip(font) > sdl::kLineHeight;) {
        TTF_SetFontSize(font, --size);
    }
    int plain_width = 0;
    int bold_width = 0;
    TTF_SizeUTF8(font, "MMMMMMMM", &plain_width, nullptr);
    TTF_SetFontStyle(font, TTF_STYLE_BOLD);
    TTF_SizeUTF8(font, "MMMMMMMM", &bold_width, nullptr);
    // Bold adds one overhang pixel at the end of a run; more means wider glyphs.
    if (bold_width > plain_width + 1) TTF_SetFontStyle(font, TTF_STYLE_NORMAL);
    return font;
}

// SDL2_ttf rounds the ascent up, and tall or deep glyphs (| j 漢) can then
// reach one row below the line. Moves rendered lines up by the rows their ink
// overhangs, as far as the blank rows above the ink allow.
int TextShift(TTF_Font* font, int line_height) {
    static const char kProbe[] =
        "|j_gy(\xC3\x89\xE6\xBC\xA2\xE5\xA3\x8A\xE3\x81\x82";  // |j_gy(É漢壊あ
    SDL_Surface* surface = TTF_RenderUTF8_Solid(font, kProbe, SDL_Color{255, 255, 255, 255});
    if (surface == nullptr) return 0;
    int top = surface->h;
    int bottom = -1;
    SDL_LockSurface(surface);
    for (int y = 0; y < surface->h; ++y) {
        const auto* row = static_cast<const Uint8*>(surface->pixels) + y * surface->pitch;
        for (int x = 0; x < surface->w; ++x) {
            if (row[x] != 0) {  // 8-bit surface: index 0 is the background
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
        }
    }
    SDL_UnlockSurface(surface);
    SDL_FreeSurface(surface);
    if (bottom < line_height) return 0;
    return std::min(bottom - (line_height - 1), top);
}

// Keeps the left `width` columns of a rendered line that is wider than the
// renderer's largest texture; the rest lies far off screen anyway.
SDL_Surface* CropWidth(SDL_Surface* surface, int width) {
    SDL_Surface* cropped =
        SDL_CreateRGBSurfaceWithFormat(0, width, surface->h, 32, SDL_PIXELFORMAT_ARGB8888);
    if (cropped != nullptr) {
        SDL_FillRect(cropped, nullptr, 0);
        SDL_Rect source{0, 0, width, surface->h};
        SDL_BlitSurface(surface, &source, cropped, nullptr);
    }
    SDL_FreeSurface(surface);
    return cropped;
}

// The texture of one line of text in one colour, rendered on first use and
// kept in a small least-recently-used cache. nullptr when nothing is drawn.
const sdl::CachedText* RenderLine(std::string_view bytes, unsigned int color) {
    for (sdl::CachedText& entry : g_state.text_cache) {
        if (entry.color == color && entry.bytes == bytes) {
            entry.last_used = ++g_state.text_clock;
            return &entry;
        }
    }
    const std::string utf8 = sdl::Cp932ToUtf8(bytes.data(), bytes.size());
    if (utf8.empty()) return nullptr;
    const SDL_Color sdl_color{static_cast<Uint8>(color >> 16), static_cast<Uint8>(color >> 8),
                              static_cast<Uint8>(color), 255};
    SDL_Surface* surface = TTF_RenderUTF8_Solid(g_state.font, utf8.c_str(), sdl_color);
    if (surface == nullptr) return nullptr;
    if (g_state.max_texture_width > 0 && surface->w > g_state.max_texture_width) {
        surface = CropWidth(surface, g_state.max_texture_width);
        if (surface == nullptr) return nullptr;
    }
    SDL_Texture* texture = SDL_CreateTextureFromSurface(g_state.renderer, surface);
    const int width = surface->w;
    const int height = surface->h;
    SDL_FreeSurface(surface);
    if (texture == nullptr) return nullptr;

    sdl::CachedText* slot = nullptr;
    if (g_state.text_cache.size() < kTextCacheSize) {
        slot = &g_state.text_cache.emplace_back();
    } else {
        slot = &*std::min_element(g_state.text_cache.begin(), g_state.text_cache.end(),
                                  [](const sdl::CachedText& a, const sdl::CachedText& b) {
                                      return a.last_used < b.last_used;
                                  });
        SDL_DestroyTexture(slot->texture);
    }
    slot->bytes.assign(bytes);
    slot->color = color;
    slot->texture = texture;
    slot->width = width;
    slot->height = height;
    slot->last_used = ++g_state.text_clock;
    return slot;
}

// Calls `visit(line, index)` for each '\n'-separated line of `text`. 0x0A is
// never part of a double-byte character, so splitting on bytes is safe.
template <typename Visit>
void ForEachLine(std::string_view text, Visit visit) {
    int index = 0;
    for (;;) {
        const std::size_t end = text.find('\n');
        visit(text.substr(0, end), index++);
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
}

}  // namespace

int DrawText(int x, int y, const char* text, unsigned int color, unsigned int /*edge_color*/) {
    if (g_state.renderer == nullptr || text == nullptr) return -1;
    if (sdl::Skipping()) return 0;
    if (sdl::CurrentFont() == nullptr) return -1;
    int result = 0;
    ForEachLine(text, [&](std::string_view line, int index) {
        if (line.empty()) return;
        const sdl::CachedText* rendered = RenderLine(line, color & 0xFFFFFFu);
        if (rendered == nullptr) return;
        const SDL_Rect target{x, y + index * g_state.line_height - g_state.text_shift,
                              rendered->width, rendered->height};
        if (SDL_RenderCopy(g_state.renderer, rendered->texture, nullptr, &target) != 0) result = -1;
    });
    return result;
}

int DrawTextFormatted(int x, int y, unsigned int color, const char* format, ...) {
    if (format == nullptr) return -1;
    char buffer[kFormatBufferSize];
    va_list arguments;
    va_start(arguments, format);
    const int written = std::vsnprintf(buffer, sizeof buffer, format, arguments);
    va_end(arguments);
    if (written < 0) return -1;
    return DrawText(x, y, buffer, color, 0);
}

int TextWidth(const char* text, int length, int vertical) {
    if (sdl::CurrentFont() == nullptr || text == nullptr || length < 0 || vertical != 0) return -1;
    const std::string_view bytes(text, strnlen(text, static_cast<std::size_t>(length)));
    int widest = 0;
    ForEachLine(bytes, [&](std::string_view line, int) {
        const std::string utf8 = sdl::Cp932ToUtf8(line.data(), line.size());
        int width = 0;
        if (!utf8.empty() && TTF_SizeUTF8(g_state.font, utf8.c_str(), &width, nullptr) == 0) {
            widest = std::max(widest, width);
        }
    });
    return widest;
}

unsigned int MakeColor(int red, int green, int blue) {
    const auto channel = [](int value) {
        return static_cast<unsigned int>(std::clamp(value, 0, 255));
    };
    return (channel(red) << 16) | (channel(green) << 8) | channel(blue);
}

}  // namespace platform

namespace platform::sdl {
namespace {

// The font as opened away from the game's thread, handed over by
// FinishOpeningText.
struct OpenedFont {
    bool ttf_started = false;
    TTF_Font* font = nullptr;
    int line_height = kLineHeight;
    int text_shift = 0;
};

OpenedFont g_opened;
BackgroundTask g_font_opening;
bool g_font_to_hand_over = false;  // StartOpeningText ran; FinishOpeningText has not

// Finding the font (fontconfig reads its whole configuration and caches) and
// opening it take about as long as loading the pictures and sounds; they run
// meanwhile.
void OpenFont() {
    OpenedFont opened;
    if (TTF_Init() != 0) {
        g_opened = opened;
        return;
    }
    opened.ttf_started = true;
    opened.font = OpenDefaultFont();
    if (opened.font != nullptr) {
        opened.line_height = std::max(1, TTF_FontLineSkip(opened.font));
        opened.text_shift = TextShift(opened.font, opened.line_height);
    }
    g_opened = opened;
}

// Hands the opened font over to the backend's state, once.
void FinishOpeningText() {
    g_font_to_hand_over = false;
    g_font_opening.Finish();
    g_font_opening.Assign(nullptr);
    g_state.ttf_started = g_opened.ttf_started;
    g_state.font = g_opened.font;
    g_state.line_height = g_opened.line_height;
    g_state.text_shift = g_opened.text_shift;
    g_opened = {};
    if (g_state.ttf_started && g_state.font == nullptr) {
        std::fprintf(stderr, "orvenhal: no Japanese font found; text is off\n");
    }
}

}  // namespace

void StartOpeningText() {
    g_font_opening.Assign(OpenFont);
    g_font_to_hand_over = true;
    g_font_opening.Start();  // in the browser, the font opens here and now
}

TTF_Font* CurrentFont() {
    if (g_font_to_hand_over) FinishOpeningText();
    return g_state.font;
}

void SettleText() {
    if (g_font_to_hand_over && g_font_opening.begun()) {
        FinishOpeningText();  // what has been opened is closed with the rest
    } else {
        g_font_to_hand_over = false;
        g_font_opening.Assign(nullptr);
    }
}

}  // namespace platform::sdl
