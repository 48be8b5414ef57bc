// Entry point on Linux and other POSIX systems.
#include "app/linux/heap.h"
#include "app/program.h"

int main(int argc, char** argv) {
  orvenhal::PrepareHeap();
  return orvenhal::RunProgram(argc, argv);
}
