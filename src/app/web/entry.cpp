// Entry point in the browser: the page's own allocator needs no preparing.
#include "app/program.h"

int main(int argc, char** argv) { return orvenhal::RunProgram(argc, argv); }
