// Entry point: runs the game's scene loop. Arguments are unused; the exit
// status is always 0.
#include "app/scene_loop.h"

#ifdef _WIN32
#include <windows.h>

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    return orvenhal::RunSceneLoop();
}
#else
int main() {
    return orvenhal::RunSceneLoop();
}
#endif
