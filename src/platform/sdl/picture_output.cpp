// The frame texture and the scaled present.
#include "platform/sdl/picture_output.h"

namespace platform::sdl {

void OpenPictureOutput(PictureOutput& output, SDL_Window* window, SDL_Renderer* renderer) {
  output = {};
  SDL_RendererInfo info;
  if (SDL_GetRendererInfo(renderer, &info) != 0 || (info.flags & SDL_RENDERER_TARGETTEXTURE) == 0) {
    return;
  }
  // The window's own pixel format lets the software renderer scale with its
  // plain nearest-neighbour stretch, without converting each pixel.
  Uint32 format = SDL_GetWindowPixelFormat(window);
  if (format == SDL_PIXELFORMAT_UNKNOWN) format = SDL_PIXELFORMAT_ARGB8888;
  SDL_Texture* frame =
      SDL_CreateTexture(renderer, format, SDL_TEXTUREACCESS_TARGET, kPictureWidth, kPictureHeight);
  if (frame == nullptr) {
    frame = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET,
                              kPictureWidth, kPictureHeight);
  }
  if (frame == nullptr) return;
  SDL_SetTextureScaleMode(frame, SDL_ScaleModeNearest);
  SDL_SetTextureBlendMode(frame, SDL_BLENDMODE_NONE);
  if (SDL_SetRenderTarget(renderer, frame) != 0) {
    SDL_DestroyTexture(frame);
    return;
  }
  output.frame = frame;
  SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
  SDL_RenderClear(renderer);
}

void ClosePictureOutput(PictureOutput& output) {
  if (output.frame != nullptr) SDL_DestroyTexture(output.frame);
  output = {};
}

void PresentPicture(PictureOutput& output, SDL_Window* window, SDL_Renderer* renderer) {
  if (output.frame == nullptr) {
    SDL_RenderPresent(renderer);
    return;
  }
  SDL_SetRenderTarget(renderer, nullptr);
  Size window_size;
  Size drawable;
  SDL_GetWindowSize(window, &window_size.width, &window_size.height);
  SDL_GetRendererOutputSize(renderer, &drawable.width, &drawable.height);
  output.fit = FitPicture(window_size, drawable);
  const PictureFit& fit = output.fit;

  SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
  SDL_SetRenderDrawBlendMode(renderer, SDL_BLENDMODE_NONE);
  if (fit.empty()) {
    SDL_RenderClear(renderer);
  } else {
    // Black only around the picture: clearing a 4K window first would cost
    // more than the scaling.
    const int right = fit.left + fit.width;
    const int bottom = fit.top + fit.height;
    const SDL_Rect bars[] = {
        {0, 0, drawable.width, fit.top},
        {0, bottom, drawable.width, drawable.height - bottom},
        {0, fit.top, fit.left, fit.height},
        {right, fit.top, drawable.width - right, fit.height},
    };
    for (const SDL_Rect& bar : bars) {
      if (bar.w > 0 && bar.h > 0) SDL_RenderFillRect(renderer, &bar);
    }
    const SDL_Rect target{fit.left, fit.top, fit.width, fit.height};
    SDL_RenderCopy(renderer, output.frame, nullptr, &target);
  }
  SDL_RenderPresent(renderer);
  SDL_SetRenderTarget(renderer, output.frame);
}

}  // namespace platform::sdl
