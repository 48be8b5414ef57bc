// Entry point: answers --help and --version, notes any other argument on
// standard error, then runs the game's scene loop. The exit status is always 0.
#include <cstdio>

#include "app/options.h"
#include "app/scene_loop.h"

namespace {

int Run(int argc, const char* const* argv) {
    const orvenhal::Options options = orvenhal::ParseOptions(argc, argv);
    for (const std::string& note : options.notes) {
        std::fprintf(stderr, "%s\n", note.c_str());
    }
    switch (options.action) {
        case orvenhal::Options::Action::ShowHelp:
            std::fputs(orvenhal::HelpText().c_str(), stdout);
            return 0;
        case orvenhal::Options::Action::ShowVersion:
            std::fputs(orvenhal::VersionText().c_str(), stdout);
            return 0;
        case orvenhal::Options::Action::Play:
            break;
    }
    return orvenhal::RunSceneLoop();
}

}  // namespace

#ifdef _WIN32
#include <stdlib.h>
#include <windows.h>

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    return Run(__argc, __argv);
}
#else
int main(int argc, char** argv) {
    return Run(argc, argv);
}
#endif
