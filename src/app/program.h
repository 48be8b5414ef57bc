// The program as each system's entry point starts it.
#pragma once

namespace orvenhal {

// Runs the program with its command-line arguments (argv[0] is the program's
// name); called once by main or WinMain. Returns the exit status.
int RunProgram(int argc, const char* const* argv);

}  // namespace orvenhal
