// orvenhal-submit FILE NAME BOARD_URL: sends a recording to a score board.
// `orvenhal --submit FILE --name NAME [--board URL]` runs it; its output and
// status are those the program documents.
#include <cstdio>

#include "submit/submit_http.h"

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fputs("usage: orvenhal-submit FILE NAME BOARD_URL (orvenhal --submit runs it)\n",
                   stderr);
        return 2;
    }
    return orvenhal::SubmitRecording(argv[1], argv[2], argv[3], stdout, stderr);
}
