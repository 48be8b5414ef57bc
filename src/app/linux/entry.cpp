// Entry point on Linux and other POSIX systems.
#include "app/program.h"

int main(int argc, char** argv) {
    return orvenhal::RunProgram(argc, argv);
}
