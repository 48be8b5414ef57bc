// Where the game's pictures and sounds are read from. The game names them by
// paths relative to the current directory ("img/my.png"), and that stays the
// rule whenever the current directory holds img/ or msc/. Only when it holds
// neither does an installed game look in the data folder it was installed
// with, found from the program's own folder, and then in the program's folder
// itself (a zip unpacked with the program beside img/ and msc/). Those
// folders are only ever read.
#pragma once

#include <string>

namespace platform::sdl {

// Picks the folder that relative resource paths are read from. program_dir is
// the folder of the running program, ending in a separator, or empty when it
// is unknown; data_from_program is the installed data folder relative to it.
// Returns "" for the current directory (also when no folder holds img/ or
// msc/, so that missing files are simply missing), else a folder ending in '/'.
std::string ChooseDataRoot(const std::string& program_dir, const std::string& data_from_program);

// Called once by InitPlatform: ChooseDataRoot for the running program
// (SDL_GetBasePath) and the data folder this build installs to.
std::string FindDataRoot();

// The path a loader opens for the game's `path`: under `root` when root is
// not empty and path is relative, else path unchanged; "" for a null path.
std::string ResolveDataPath(const std::string& root, const char* path);

}  // namespace platform::sdl
