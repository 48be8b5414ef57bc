// Entry point in the browser.
#include "app/program.h"

int main(int argc, char** argv) {
    return orvenhal::RunProgram(argc, argv);
}
