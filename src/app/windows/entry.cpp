// Entry point on Windows: a GUI program (no console window), its arguments
// taken from the C runtime's parsed command line.
#include <stdlib.h>
#include <windows.h>

#include "app/program.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    return orvenhal::RunProgram(__argc, __argv);
}
