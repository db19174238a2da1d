// tb-window-baseline: the least a program can do to show a 640x480 frame in a window — SDL
// video, a window, the renderer the game would choose, a streaming texture, one present — and
// the wall clock (ms since the epoch) at that present. bench/whole-program.sh sets the game's
// start-up against it.
#include <SDL.h>

#include <chrono>
#include <cstdio>
#include <vector>

#include "platform/sdl/SdlRenderer.h"

int main()
{
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_TIMER | SDL_INIT_EVENTS) != 0)
        return 1;
    SDL_Window* w = SDL_CreateWindow("baseline", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, 640, 480, SDL_WINDOW_HIDDEN);
    if (!w)
        return 1;
    SDL_Renderer* r = CreateFrameRenderer(w);
    if (!r)
        return 1;
    SDL_Texture* t = SDL_CreateTexture(r, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, 640, 480);
    std::vector<uint32_t> frame(640 * 480, 0xFF204080u);
    SDL_ShowWindow(w);
    SDL_UpdateTexture(t, nullptr, frame.data(), 640 * 4);
    SDL_RenderClear(r);
    SDL_RenderCopy(r, t, nullptr, nullptr);
    SDL_RenderPresent(r);
    const long long wall =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    std::printf("first frame presented: wall %lld ms\n", wall);
    SDL_DestroyTexture(t);
    SDL_DestroyRenderer(r);
    SDL_DestroyWindow(w);
    SDL_Quit();
    return 0;
}
