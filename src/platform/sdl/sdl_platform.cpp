// The SDL2 backend of the platform layer: a 640 x 480 window and renderer,
// images through SDL2_image, text through SDL2_ttf with a Japanese font found
// by fontconfig, sound through SDL2_mixer, input from SDL's keyboard and mouse
// state. Everything runs on the game's one thread; all state lives in one
// struct that ShutdownPlatform resets, so the platform can start again.
#include "platform/platform.h"

#include <SDL.h>
#include <SDL_image.h>
#include <SDL_mixer.h>
#include <SDL_ttf.h>
#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <numbers>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/sdl/image_probe.h"
#include "platform/sdl/instance_guard.h"
#include "platform/sdl/key_map.h"
#include "platform/sdl/random_up_to.h"
#include "platform/sdl/sdl_backend.h"
#include "platform/sdl/text_encoding.h"
#include "platform/sdl/window_activity.h"

namespace platform {
namespace {

constexpr int kScreenWidth = 640;
constexpr int kScreenHeight = 480;
constexpr int kLineHeight = 16;           // pixels per line of the default font
constexpr int kLargestFontSize = 16;      // points (= pixels per em here)
constexpr int kSmallestFontSize = 8;
constexpr std::size_t kTextCacheSize = 64;
constexpr std::size_t kFormatBufferSize = 2048;
constexpr int kMaxBuffersPerSound = 16;
constexpr std::size_t kMaxImageFileBytes = std::size_t{256} << 20;
constexpr Uint32 kInactivePollMs = 100;   // how often a waiting PumpMessages looks at the window
constexpr auto kSpinTail = std::chrono::milliseconds(4);

// Settings given before InitPlatform; they outlive ShutdownPlatform.
struct Settings {
  std::string caption;
  bool windowed = true;
  int log_file = 0;  // kept only: the layer writes no file
};

struct Texture {
  SDL_Texture* texture = nullptr;
  SDL_BlendMode blend = SDL_BLENDMODE_BLEND;
};

// A graphic handle: a texture and the part of it that is this graphic (cells
// of a strip share their texture).
struct Graphic {
  int texture = 0;
  SDL_Rect source{};
};

// A sound handle: one decoded chunk and its own run of mixer channels.
struct Sound {
  Mix_Chunk* chunk = nullptr;
  int first_channel = 0;
  int channels = 1;
  int next = 0;           // index (from first_channel) of the channel the next play takes
  int last_channel = -1;  // channel of the latest play
};

struct CachedText {
  std::string bytes;  // code page 932, one line
  unsigned int color = 0;
  SDL_Texture* texture = nullptr;
  int width = 0;
  int height = 0;
  std::uint64_t last_used = 0;
};

struct State {
  bool sdl_started = false;
  bool image_started = false;
  bool ttf_started = false;
  bool audio_open = false;
  SDL_Window* window = nullptr;
  SDL_Renderer* renderer = nullptr;
  int max_texture_width = 0;  // 0: no limit
  TTF_Font* font = nullptr;
  int line_height = kLineHeight;
  int text_shift = 0;  // pixels a rendered line is moved up to fit its ink in the line
  std::vector<Texture> textures;
  std::vector<Graphic> graphics;
  std::vector<Sound> sounds;
  int reserved_channels = 0;
  std::vector<CachedText> text_cache;
  std::uint64_t text_clock = 0;
  sdl::WindowActivity activity;
  int clicked_buttons = 0;    // button bits pressed since the last ReadMouseButtons
  Uint64 next_present = 0;    // performance counter when the next refresh is due; 0: not yet
  Uint64 present_period = 0;  // performance counter ticks per display refresh
  sdl::InstanceGuard guard;
  // From ORVENHAL_EXIT_AFTER_FRAMES: after this many presented frames the
  // window counts as closed, for scripted runs (memory checkers, start-up
  // timing). 0: never.
  long exit_after_presents = 0;
  long presents = 0;
};

Settings g_settings;
State g_state;
std::mt19937 g_random;  // default-seeded until InitPlatform reseeds it

// --- Start-up helpers -------------------------------------------------------

// ORVENHAL_EXIT_AFTER_FRAMES as a positive count, else 0 (run until closed).
long FramesBeforeExit() {
  const char* value = std::getenv("ORVENHAL_EXIT_AFTER_FRAMES");
  if (value == nullptr || *value == '\0') return 0;
  char* end = nullptr;
  errno = 0;
  const long frames = std::strtol(value, &end, 10);
  if (errno != 0 || *end != '\0' || frames <= 0) return 0;
  return frames;
}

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
      "IPAGothic",       "IPAゴシック",         "Noto Sans Mono CJK JP",
      "VL Gothic",       "TakaoGothic",         "monospace:lang=ja",
      "sans-serif:lang=ja",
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
    if (FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch && CoversJapanese(match)) {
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

// Opens the default font at the largest size whose lines fit 16 pixels, in
// synthetic bold (weight 600) when that keeps the character pitch.
TTF_Font* OpenDefaultFont() {
  const FontFile file = FindJapaneseFont();
  if (file.path.empty()) return nullptr;
  TTF_Font* font = TTF_OpenFontIndex(file.path.c_str(), kLargestFontSize, file.index);
  if (font == nullptr) return nullptr;
  for (int size = kLargestFontSize; size > kSmallestFontSize && TTF_FontLineSkip(font) > kLineHeight;) {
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
  static const char kProbe[] = "|j_gy(\xC3\x89\xE6\xBC\xA2\xE5\xA3\x8A\xE3\x81\x82";  // |j_gy(É漢壊あ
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

// True when `renderer` draws through an OpenGL driver that rasterises on the
// CPU (Mesa's llvmpipe or softpipe, as on machines and virtual displays
// without a GPU). SDL's own software renderer, writing straight to the window,
// costs a fraction of that per frame.
bool IsCpuRasterisedGl(SDL_Renderer* renderer) {
  SDL_RendererInfo info;
  if (SDL_GetRendererInfo(renderer, &info) != 0 || std::strncmp(info.name, "opengl", 6) != 0) {
    return false;
  }
  // The renderer's context is current on this thread once it has been made.
  using GetString = const unsigned char* (*)(unsigned int);
  const auto get_string = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
  if (get_string == nullptr) return false;
  constexpr unsigned int kGlRenderer = 0x1F01;
  const auto* name = reinterpret_cast<const char*>(get_string(kGlRenderer));
  if (name == nullptr) return false;
  const std::string_view text(name);
  return text.find("llvmpipe") != std::string_view::npos ||
         text.find("softpipe") != std::string_view::npos;
}

// True when the machine may have a GPU: a kernel DRM device node, or NVIDIA's
// own. Without one, OpenGL can only rasterise on the CPU, and merely trying it
// loads Mesa's LLVM back end (about half a second of start-up) for a renderer
// that IsCpuRasterisedGl would set aside anyway.
bool MayHaveGpu() {
#if defined(__linux__)
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/dev/dri", error)) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with("card") || name.starts_with("renderD")) return true;
  }
  return std::filesystem::exists("/dev/nvidia0", error);
#else
  return true;
#endif
}

// SDL's software renderer, writing straight to the window.
SDL_Renderer* CreateSoftwareRenderer(SDL_Window* window) {
  // Without this SDL would present the software renderer's frames through an
  // OpenGL driver again.
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  return SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
}

void OpenAudio() {
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
    std::fprintf(stderr, "orvenhal: sound is off: %s\n", SDL_GetError());
    return;
  }
  Mix_Init(MIX_INIT_MP3);
  if (Mix_OpenAudio(44100, AUDIO_S16SYS, 2, 1024) != 0) {
    std::fprintf(stderr, "orvenhal: sound is off: %s\n", Mix_GetError());
    Mix_Quit();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return;
  }
  Mix_AllocateChannels(0);  // every channel belongs to a sound handle
  g_state.audio_open = true;
}

// Counter ticks per refresh of the window's display; 60 Hz when it cannot tell.
Uint64 RefreshPeriod() {
  int hz = 60;
  SDL_DisplayMode mode;
  if (SDL_GetWindowDisplayMode(g_state.window, &mode) == 0 && mode.refresh_rate >= 30 &&
      mode.refresh_rate <= 360) {
    hz = mode.refresh_rate;
  }
  return SDL_GetPerformanceFrequency() / static_cast<Uint64>(hz);
}

// True when `path` names a regular file (after symbolic links). Opening a
// named pipe or a device in its place would block start-up for ever, or read
// without end.
bool IsRegularFile(const char* path) {
  std::error_code error;
  return path != nullptr && std::filesystem::is_regular_file(path, error);
}

// --- Images -----------------------------------------------------------------

bool ReadWholeFile(const char* path, std::vector<unsigned char>& bytes) {
  if (!IsRegularFile(path)) return false;
  std::FILE* file = std::fopen(path, "rb");
  if (file == nullptr) return false;
  bool ok = true;
  unsigned char block[1 << 16];
  for (;;) {
    const std::size_t got = std::fread(block, 1, sizeof block, file);
    if (got == 0) break;
    if (bytes.size() + got > kMaxImageFileBytes) {
      ok = false;
      break;
    }
    bytes.insert(bytes.end(), block, block + got);
  }
  if (std::ferror(file)) ok = false;
  std::fclose(file);
  return ok && !bytes.empty();
}

const char* DecoderType(sdl::ImageFormat format) {
  switch (format) {
    case sdl::ImageFormat::kPng: return "PNG";
    case sdl::ImageFormat::kBmp: return "BMP";
    case sdl::ImageFormat::kJpeg: return "JPG";
    case sdl::ImageFormat::kUnknown: break;
  }
  return nullptr;
}

// Decodes an image file into a new texture with alpha blending on. Returns the
// texture's index, or -1. Files whose header claims an absurd size are refused
// before decoding.
int LoadTexture(const char* path, int* width, int* height) {
  if (g_state.renderer == nullptr || path == nullptr) return -1;
  std::vector<unsigned char> bytes;
  if (!ReadWholeFile(path, bytes)) return -1;
  const sdl::ImageHeader header = sdl::ProbeImageHeader(bytes.data(), bytes.size());
  const char* type = DecoderType(header.format);
  if (type == nullptr || !sdl::IsSaneImageSize(header.width, header.height)) return -1;

  SDL_RWops* stream = SDL_RWFromConstMem(bytes.data(), static_cast<int>(bytes.size()));
  if (stream == nullptr) return -1;
  SDL_Surface* decoded = IMG_LoadTyped_RW(stream, 1, type);
  if (decoded == nullptr) return -1;
  SDL_Surface* surface = nullptr;
  if (sdl::IsSaneImageSize(decoded->w, decoded->h)) {
    surface = SDL_ConvertSurfaceFormat(decoded, SDL_PIXELFORMAT_ARGB8888, 0);
  }
  SDL_FreeSurface(decoded);
  if (surface == nullptr) return -1;
  SDL_Texture* texture = SDL_CreateTextureFromSurface(g_state.renderer, surface);
  *width = surface->w;
  *height = surface->h;
  SDL_FreeSurface(surface);
  if (texture == nullptr) return -1;
  SDL_SetTextureBlendMode(texture, SDL_BLENDMODE_BLEND);
  g_state.textures.push_back({texture, SDL_BLENDMODE_BLEND});
  return static_cast<int>(g_state.textures.size()) - 1;
}

// Frees the most recently loaded texture (a strip that failed after loading).
void DropLastTexture() {
  SDL_DestroyTexture(g_state.textures.back().texture);
  g_state.textures.pop_back();
}

const Graphic* FindGraphic(int handle) {
  if (handle < 0 || static_cast<std::size_t>(handle) >= g_state.graphics.size()) return nullptr;
  return &g_state.graphics[static_cast<std::size_t>(handle)];
}

// Binds the graphic's texture with alpha blending on or off; returns it.
SDL_Texture* PrepareTexture(const Graphic& graphic, int transparent) {
  Texture& texture = g_state.textures[static_cast<std::size_t>(graphic.texture)];
  const SDL_BlendMode wanted = transparent != 0 ? SDL_BLENDMODE_BLEND : SDL_BLENDMODE_NONE;
  if (texture.blend != wanted) {
    SDL_SetTextureBlendMode(texture.texture, wanted);
    texture.blend = wanted;
  }
  return texture.texture;
}

// --- Text -------------------------------------------------------------------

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
const CachedText* RenderLine(std::string_view bytes, unsigned int color) {
  for (CachedText& entry : g_state.text_cache) {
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

  CachedText* slot = nullptr;
  if (g_state.text_cache.size() < kTextCacheSize) {
    slot = &g_state.text_cache.emplace_back();
  } else {
    slot = &*std::min_element(
        g_state.text_cache.begin(), g_state.text_cache.end(),
        [](const CachedText& a, const CachedText& b) { return a.last_used < b.last_used; });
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

int ButtonBits(Uint32 sdl_buttons) {
  int bits = 0;
  if ((sdl_buttons & SDL_BUTTON_LMASK) != 0) bits |= 1;
  if ((sdl_buttons & SDL_BUTTON_RMASK) != 0) bits |= 2;
  if ((sdl_buttons & SDL_BUTTON_MMASK) != 0) bits |= 4;
  return bits;
}

// Takes one event from the queue into account.
void HandleEvent(const SDL_Event& event) {
  g_state.activity.Apply(event);
  // A click shorter than a frame (a touchpad tap) is pressed and released
  // between two reads of the button state; remember that it happened.
  if (event.type == SDL_MOUSEBUTTONDOWN) {
    switch (event.button.button) {
      case SDL_BUTTON_LEFT: g_state.clicked_buttons |= 1; break;
      case SDL_BUTTON_RIGHT: g_state.clicked_buttons |= 2; break;
      case SDL_BUTTON_MIDDLE: g_state.clicked_buttons |= 4; break;
      default: break;
    }
  }
}

// --- Time -------------------------------------------------------------------

using Clock = std::chrono::steady_clock;

}  // namespace

// --- Lifetime -----------------------------------------------------------------

int InitPlatform() {
  if (g_state.window != nullptr) return 0;  // already running
  if (g_state.guard.Acquire(g_settings.caption) == sdl::InstanceGuard::Result::kHeldElsewhere) {
    return -1;
  }

  // SDL turns SIGINT and SIGTERM into SDL_QUIT unless told otherwise.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "0");
  g_state.sdl_started = true;
  if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
    std::fprintf(stderr, "orvenhal: cannot open a window: %s\n", SDL_GetError());
    ShutdownPlatform();
    return -1;
  }
  // With no display to reach, SDL falls back to a driver whose windows nobody
  // can see; the game would run on unseen. Named in SDL_VIDEODRIVER, such a
  // driver is what was asked for (headless tests).
  const char* driver = SDL_GetCurrentVideoDriver();
  if (SDL_GetHint(SDL_HINT_VIDEODRIVER) == nullptr && driver != nullptr &&
      (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0)) {
    std::fprintf(stderr, "orvenhal: cannot open a window: no display found (is DISPLAY or WAYLAND_DISPLAY set?)\n");
    ShutdownPlatform();
    return -1;
  }

  const std::string title = sdl::Cp932ToUtf8(g_settings.caption.data(), g_settings.caption.size());
  const Uint32 window_flags =
      SDL_WINDOW_SHOWN | (g_settings.windowed ? 0u : Uint32{SDL_WINDOW_FULLSCREEN_DESKTOP});
  g_state.window = SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                    kScreenWidth, kScreenHeight, window_flags);
  if (g_state.window != nullptr) {
    // A renderer the user names through SDL_RENDER_DRIVER is always tried.
    const bool driver_named = SDL_GetHint(SDL_HINT_RENDER_DRIVER) != nullptr;
    if (driver_named || MayHaveGpu()) {
      g_state.renderer = SDL_CreateRenderer(g_state.window, -1,
                                            SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC);
      if (g_state.renderer != nullptr && !driver_named && IsCpuRasterisedGl(g_state.renderer)) {
        SDL_DestroyRenderer(g_state.renderer);
        g_state.renderer = nullptr;
      }
    }
    if (g_state.renderer == nullptr) {
      g_state.renderer = CreateSoftwareRenderer(g_state.window);
    }
  }
  if (g_state.renderer == nullptr) {
    std::fprintf(stderr, "orvenhal: cannot open a window: %s\n", SDL_GetError());
    ShutdownPlatform();
    return -1;
  }
  SDL_RenderSetLogicalSize(g_state.renderer, kScreenWidth, kScreenHeight);
  SDL_RendererInfo info;
  if (SDL_GetRendererInfo(g_state.renderer, &info) == 0) {
    g_state.max_texture_width = info.max_texture_width;
  }
  SDL_ShowCursor(SDL_ENABLE);

  g_state.image_started = true;
  IMG_Init(IMG_INIT_PNG | IMG_INIT_JPG);
  if (TTF_Init() == 0) {
    g_state.ttf_started = true;
    g_state.font = OpenDefaultFont();
    if (g_state.font == nullptr) {
      std::fprintf(stderr, "orvenhal: no Japanese font found; text is off\n");
    } else {
      g_state.line_height = std::max(1, TTF_FontLineSkip(g_state.font));
      g_state.text_shift = TextShift(g_state.font, g_state.line_height);
    }
  }
  OpenAudio();

  g_random.seed(static_cast<std::uint32_t>(ElapsedMilliseconds()));
  g_state.exit_after_presents = FramesBeforeExit();
  g_state.presents = 0;
  g_state.present_period = RefreshPeriod();
  g_state.next_present = 0;
  return 0;
}

int ShutdownPlatform() {
  for (CachedText& entry : g_state.text_cache) SDL_DestroyTexture(entry.texture);
  for (Texture& texture : g_state.textures) SDL_DestroyTexture(texture.texture);
  if (g_state.audio_open) {
    Mix_HaltChannel(-1);
    for (Sound& sound : g_state.sounds) Mix_FreeChunk(sound.chunk);
    Mix_CloseAudio();
    Mix_Quit();
  }
  if (g_state.font != nullptr) TTF_CloseFont(g_state.font);
  if (g_state.ttf_started) TTF_Quit();
  if (g_state.image_started) IMG_Quit();
  if (g_state.renderer != nullptr) SDL_DestroyRenderer(g_state.renderer);
  if (g_state.window != nullptr) SDL_DestroyWindow(g_state.window);
  if (g_state.sdl_started) SDL_Quit();
  g_state.guard.Release();

  // Back to the state before InitPlatform; the guard is released above.
  g_state.sdl_started = g_state.image_started = g_state.ttf_started = g_state.audio_open = false;
  g_state.window = nullptr;
  g_state.renderer = nullptr;
  g_state.max_texture_width = 0;
  g_state.font = nullptr;
  g_state.line_height = kLineHeight;
  g_state.text_shift = 0;
  g_state.textures.clear();
  g_state.graphics.clear();
  g_state.sounds.clear();
  g_state.reserved_channels = 0;
  g_state.text_cache.clear();
  g_state.text_clock = 0;
  g_state.activity = {};
  g_state.clicked_buttons = 0;
  g_state.next_present = 0;
  g_state.present_period = 0;
  g_state.exit_after_presents = 0;
  g_state.presents = 0;
  return 0;
}

int PumpMessages() {
  if (g_state.window == nullptr) return 0;
  sdl::WindowActivity& activity = g_state.activity;
  SDL_Event event;
  while (SDL_PollEvent(&event)) HandleEvent(event);
  if (g_state.exit_after_presents > 0 && g_state.presents >= g_state.exit_after_presents) {
    activity.closed = true;
  }
  if (activity.waiting()) {
    // Hold the game still, sound paused, until the window is active again or
    // the program is to end. SDL_WaitEventTimeout sleeps between events.
    if (g_state.audio_open) {
      Mix_Pause(-1);
      Mix_PauseMusic();
    }
    while (activity.waiting()) {
      if (SDL_WaitEventTimeout(&event, kInactivePollMs)) {
        HandleEvent(event);
        continue;
      }
      // No event for a while: trust the window's own flags in case an event
      // that would have woken us was missed.
      const Uint32 flags = SDL_GetWindowFlags(g_state.window);
      if ((flags & SDL_WINDOW_INPUT_FOCUS) != 0 && (flags & SDL_WINDOW_MINIMIZED) == 0) {
        activity.minimized = activity.unfocused = false;
      }
    }
    if (g_state.audio_open) {
      Mix_Resume(-1);
      Mix_ResumeMusic();
    }
    g_state.next_present = 0;  // the refresh schedule starts again
  }
  return activity.closed ? -1 : 0;
}

// --- Settings -------------------------------------------------------------------

int SetWindowTitle(const char* caption) {
  if (caption == nullptr) return -1;
  g_settings.caption = caption;
  if (g_state.window != nullptr) {
    SDL_SetWindowTitle(g_state.window,
                       sdl::Cp932ToUtf8(g_settings.caption.data(), g_settings.caption.size()).c_str());
  }
  return 0;
}

int ChangeWindowMode(bool windowed) {
  g_settings.windowed = windowed;
  if (g_state.window != nullptr) {
    return SDL_SetWindowFullscreen(g_state.window, windowed ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP) == 0
               ? 0
               : -1;
  }
  return 0;
}

int EnableLogFile(int on) {
  g_settings.log_file = on;
  return 0;
}

int SelectBackBuffer(int screen) {
  // The renderer always draws to the back buffer; that is the only target.
  return screen == -2 ? 0 : -1;
}

// --- Images -------------------------------------------------------------------

int LoadImageFile(const char* path, int /*flags*/) {
  int width = 0;
  int height = 0;
  const int texture = LoadTexture(path, &width, &height);
  if (texture < 0) return -1;
  g_state.graphics.push_back({texture, SDL_Rect{0, 0, width, height}});
  return static_cast<int>(g_state.graphics.size()) - 1;
}

int LoadImageStrip(const char* path, int total, int across, int /*down*/, int cell_width,
                   int cell_height, int* handles, int /*flags*/) {
  // `down` follows from total and across: cells run row by row.
  if (handles != nullptr) std::fill_n(handles, std::max(total, 0), -1);
  if (handles == nullptr || total <= 0 || across <= 0 || cell_width <= 0 || cell_height <= 0) {
    return -1;
  }
  int width = 0;
  int height = 0;
  const int texture = LoadTexture(path, &width, &height);
  if (texture < 0) return -1;

  // Every corner must lie inside the image before any handle is made.
  const long long last = total - 1;
  const long long last_row_top = (last / across) * static_cast<long long>(cell_height);
  const long long widest_left = std::min<long long>(last, across - 1) * cell_width;
  if (last_row_top >= height || widest_left >= width) {
    DropLastTexture();
    return -1;
  }
  g_state.graphics.reserve(g_state.graphics.size() + static_cast<std::size_t>(total));
  for (int i = 0; i < total; ++i) {
    const int left = (i % across) * cell_width;
    const int top = (i / across) * cell_height;
    const SDL_Rect source{left, top, std::min(cell_width, width - left),
                          std::min(cell_height, height - top)};
    g_state.graphics.push_back({texture, source});
    handles[i] = static_cast<int>(g_state.graphics.size()) - 1;
  }
  return 0;
}

int GetImageSize(int handle, int* width, int* height) {
  const Graphic* graphic = FindGraphic(handle);
  if (graphic == nullptr) return -1;
  if (width != nullptr) *width = graphic->source.w;
  if (height != nullptr) *height = graphic->source.h;
  return 0;
}

// --- Drawing ------------------------------------------------------------------

int ClearScreen() {
  if (g_state.renderer == nullptr) return -1;
  SDL_SetRenderDrawColor(g_state.renderer, 0, 0, 0, 255);
  return SDL_RenderClear(g_state.renderer) == 0 ? 0 : -1;
}

int PresentScreen() {
  if (g_state.renderer == nullptr) return -1;
  SDL_RenderPresent(g_state.renderer);
  ++g_state.presents;
  // Where vsync does not block (software rendering, virtual displays), sleep
  // until the next refresh is due so that no screen spins a core. Refreshes
  // are due on a fixed schedule, so rounding each sleep to whole milliseconds
  // does not add up; a frame that ran late starts the schedule again.
  const Uint64 period = g_state.present_period;
  Uint64 now = SDL_GetPerformanceCounter();
  if (g_state.next_present != 0 && now < g_state.next_present) {
    const Uint64 frequency = SDL_GetPerformanceFrequency();
    const auto delay_ms =
        static_cast<Uint32>(((g_state.next_present - now) * 1000 + frequency / 2) / frequency);
    if (delay_ms > 0) SDL_Delay(delay_ms);
    now = SDL_GetPerformanceCounter();
  }
  if (g_state.next_present == 0 || now > g_state.next_present + period) {
    g_state.next_present = now + period;
  } else {
    g_state.next_present += period;
  }
  return 0;
}

int DrawImage(int x, int y, int handle, int transparent) {
  const Graphic* graphic = FindGraphic(handle);
  if (graphic == nullptr) return -1;
  SDL_Texture* texture = PrepareTexture(*graphic, transparent);
  const SDL_Rect target{x, y, graphic->source.w, graphic->source.h};
  return SDL_RenderCopy(g_state.renderer, texture, &graphic->source, &target) == 0 ? 0 : -1;
}

int DrawImageCentered(int x, int y, double scale, double angle, int handle, int transparent,
                      int mirrored) {
  const Graphic* graphic = FindGraphic(handle);
  if (graphic == nullptr || !(scale > 0.0) || !std::isfinite(scale) || !std::isfinite(angle)) {
    return -1;
  }
  SDL_Texture* texture = PrepareTexture(*graphic, transparent);
  const int width = graphic->source.w;
  const int height = graphic->source.h;
  const int left = x - width / 2;
  const int top = y - height / 2;
  if (scale == 1.0 && angle == 0.0 && mirrored == 0) {
    // The common case, thousands of times a frame: a plain copy.
    const SDL_Rect target{left, top, width, height};
    return SDL_RenderCopy(g_state.renderer, texture, &graphic->source, &target) == 0 ? 0 : -1;
  }
  // Same centre as the plain copy, scaled about it, rotated clockwise.
  const double scaled_width = width * scale;
  const double scaled_height = height * scale;
  const SDL_FRect target{static_cast<float>(left + (width - scaled_width) / 2),
                         static_cast<float>(top + (height - scaled_height) / 2),
                         static_cast<float>(scaled_width), static_cast<float>(scaled_height)};
  const double degrees = angle * (180.0 / std::numbers::pi);
  const SDL_RendererFlip flip = mirrored != 0 ? SDL_FLIP_HORIZONTAL : SDL_FLIP_NONE;
  return SDL_RenderCopyExF(g_state.renderer, texture, &graphic->source, &target, degrees, nullptr,
                           flip) == 0
             ? 0
             : -1;
}

// --- Text ---------------------------------------------------------------------

int DrawText(int x, int y, const char* text, unsigned int color, unsigned int /*edge_color*/) {
  if (g_state.renderer == nullptr || g_state.font == nullptr || text == nullptr) return -1;
  int result = 0;
  ForEachLine(text, [&](std::string_view line, int index) {
    if (line.empty()) return;
    const CachedText* rendered = RenderLine(line, color & 0xFFFFFFu);
    if (rendered == nullptr) return;
    const SDL_Rect target{x, y + index * g_state.line_height - g_state.text_shift, rendered->width,
                          rendered->height};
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
  if (g_state.font == nullptr || text == nullptr || length < 0 || vertical != 0) return -1;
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
  const auto channel = [](int value) { return static_cast<unsigned int>(std::clamp(value, 0, 255)); };
  return (channel(red) << 16) | (channel(green) << 8) | channel(blue);
}

// --- Sound --------------------------------------------------------------------

int LoadSound(const char* path, int buffers, int /*unused*/) {
  // Without an audio device nothing can be decoded to its format: the game
  // gets -1 and runs silently (InitPlatform has said so once).
  if (!g_state.audio_open || !IsRegularFile(path)) return -1;
  // The stream is ours to close: SDL_mixer, told to close it, leaks it when
  // no decoder takes some malformed files.
  SDL_RWops* stream = SDL_RWFromFile(path, "rb");
  if (stream == nullptr) return -1;
  Mix_Chunk* chunk = Mix_LoadWAV_RW(stream, 0);
  SDL_RWclose(stream);
  if (chunk == nullptr) return -1;
  const int channels = std::clamp(buffers, 1, kMaxBuffersPerSound);
  const int wanted = g_state.reserved_channels + channels;
  if (chunk->alen == 0 || Mix_AllocateChannels(wanted) < wanted) {
    Mix_FreeChunk(chunk);
    return -1;
  }
  Sound sound;
  sound.chunk = chunk;
  sound.first_channel = g_state.reserved_channels;
  sound.channels = channels;
  g_state.reserved_channels = wanted;
  g_state.sounds.push_back(sound);
  return static_cast<int>(g_state.sounds.size()) - 1;
}

int PlaySound(int handle, int mode, int from_start) {
  if (handle < 0 || static_cast<std::size_t>(handle) >= g_state.sounds.size()) return -1;
  if (mode != 1 && mode != 3) return -1;
  Sound& sound = g_state.sounds[static_cast<std::size_t>(handle)];
  // Not from the start: a play of this sound still going on simply goes on.
  if (from_start == 0 && sound.last_channel >= 0 && Mix_Playing(sound.last_channel) != 0 &&
      Mix_GetChunk(sound.last_channel) == sound.chunk) {
    return 0;
  }
  const int channel = sound.first_channel + sound.next;
  sound.next = (sound.next + 1) % sound.channels;
  Mix_HaltChannel(channel);
  if (Mix_PlayChannel(channel, sound.chunk, mode == 3 ? -1 : 0) < 0) return -1;
  sound.last_channel = channel;
  return 0;
}

int StopSound(int handle) {
  if (handle < 0 || static_cast<std::size_t>(handle) >= g_state.sounds.size()) return -1;
  const Sound& sound = g_state.sounds[static_cast<std::size_t>(handle)];
  for (int i = 0; i < sound.channels; ++i) Mix_HaltChannel(sound.first_channel + i);
  return 0;
}

// --- Input --------------------------------------------------------------------

int ReadKeyboard(char keys[256]) {
  if (keys == nullptr) return -1;
  if (g_state.window == nullptr) {
    std::memset(keys, 0, 256);
    return -1;
  }
  int count = 0;
  const Uint8* state = SDL_GetKeyboardState(&count);
  sdl::FillDirectInputKeys(state, count, keys);
  return 0;
}

int ReadMouseButtons() {
  if (g_state.window == nullptr) return 0;
  const int bits = ButtonBits(SDL_GetMouseState(nullptr, nullptr)) | g_state.clicked_buttons;
  g_state.clicked_buttons = 0;
  return bits;
}

int ReadMousePosition(int* x, int* y) {
  int window_x = 0;
  int window_y = 0;
  int result = -1;
  if (g_state.window != nullptr) {
    SDL_GetMouseState(&window_x, &window_y);
    // Full screen scales the 640 x 480 picture; map back to its pixels.
    float logical_x = 0;
    float logical_y = 0;
    SDL_RenderWindowToLogical(g_state.renderer, window_x, window_y, &logical_x, &logical_y);
    window_x = static_cast<int>(std::floor(logical_x));
    window_y = static_cast<int>(std::floor(logical_y));
    result = 0;
  }
  if (x != nullptr) *x = window_x;
  if (y != nullptr) *y = window_y;
  return result;
}

// --- Time and chance ----------------------------------------------------------

int ElapsedMilliseconds() {
  const auto since_boot =
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch());
  return static_cast<int>(since_boot.count() & 0x7FFFFFFF);
}

int WaitMilliseconds(int milliseconds) {
  if (milliseconds <= 0) return 0;
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(milliseconds);
  for (Clock::time_point now = Clock::now(); deadline - now > kSpinTail; now = Clock::now()) {
    if (g_state.sdl_started) SDL_PumpEvents();  // queued for the next PumpMessages
    std::this_thread::sleep_for(
        std::min<Clock::duration>(deadline - now - kSpinTail, std::chrono::milliseconds(1)));
  }
  while (Clock::now() < deadline) {
  }
  return 0;
}

int RandomUpTo(int n) {
  if (n < 0) return -1;
  return sdl::ScaleDraw(static_cast<std::uint32_t>(g_random()), n);
}

}  // namespace platform

namespace platform::sdl {

SDL_Window* CurrentWindow() { return g_state.window; }
SDL_Renderer* CurrentRenderer() { return g_state.renderer; }

}  // namespace platform::sdl
