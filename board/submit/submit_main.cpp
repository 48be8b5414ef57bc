// orvenhal-submit FILE NAME BOARD_URL [DAY]: sends a recording to a score
// board (for DAY's board too, when given). orvenhal-submit --daily-seed
// BOARD_URL: prints the board's daily challenge, "YYYY-MM-DD SEED".
// `orvenhal --submit FILE --name NAME [--board URL]` and `orvenhal --daily`
// run it; its output and status are those the program documents.
#include <cstdio>
#include <cstring>

#include "submit/daily_client.h"

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "--daily-seed") == 0) {
        return orvenhal::PrintDailySeed(argv[2], stdout, stderr);
    }
    if (argc != 4 && argc != 5) {
        std::fputs(
            "usage: orvenhal-submit FILE NAME BOARD_URL [DAY], orvenhal-submit --daily-seed "
            "BOARD_URL (orvenhal --submit and --daily run it)\n",
            stderr);
        return 2;
    }
    return orvenhal::SubmitRecordingFor(argv[1], argv[2], argv[3], argc == 5 ? argv[4] : "", stdout,
                                        stderr);
}
