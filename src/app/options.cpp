// The command line: a table of options, walked once over the arguments. A new
// option is a row here (and a field in Options when it carries a value).
#include "app/options.h"

#include <charconv>
#include <cstring>
#include <utility>

namespace orvenhal {
namespace {

// Turns the command line into an Options value in two stages, and builds the help text from the
// same table. ParseOptions looks each argument up with FindOption, fetches the value where the row
// names one, and calls the row's apply, which gets nullptr for a row without a value. The apply
// functions settle what can be judged at once: the form of a number, and whether an action was
// given before. What depends on the final action waits until the loop has ended, so modifiers may
// stand before or after the action they go with. Refusals become notes, and parsing carries on.
struct OptionRow {
    const char* name;
    const char* value_name;  // nullptr: the option takes no value
    const char* help;
    void (*apply)(Options& options, const char* value);
};

// Play doubles as "no action yet", which is how the first action wins. Unlike the replay options,
// a later --help or --version is dropped without a note: "--record a --help" simply records to a.
void Show(Options& options, Options::Action action) {
    if (options.action == Options::Action::Play) {
        options.action = action;
    }
}

// A session around a replay file; only one per run.
void UseReplayFile(Options& options, Options::Action action, const char* option, const char* file) {
    // A repeat of the same option is refused too: "--record a --record b" keeps a and notes b.
    if (options.action != Options::Action::Play) {
        options.notes.push_back(std::string("orvenhal: ignoring '") + option + " " + file +
                                "': another action was given before it");
        return;
    }
    // Action and file are set together, so replay_file belongs to the action that won.
    options.action = action;
    options.replay_file = file;
}

// More games than any session holds (one a frame for a day of frames).
constexpr int kMaxFromGame = 10'000'000;

// --seed N: a whole number that fits the random generator's 32 bits.
void UseSeed(Options& options, const char* text) {
    std::uint32_t seed = 0;
    const char* end = text + std::strlen(text);
    const auto [stop, ec] = std::from_chars(text, end, seed);
    // The whole text must be the number. "12x" parses as 12 but stops at the x, so stop differs
    // from end; "4294967296" sets ec as out of range; a sign, a leading blank or an empty text is
    // no number for from_chars here.
    if (ec != std::errc() || stop != end || stop == text) {
        options.notes.push_back(std::string("orvenhal: ignoring '--seed ") + text +
                                "': the seed is a whole number from 0 to 4294967295");
        return;
    }
    // With several valid seeds the last one stays; a bad one returns above and leaves an earlier
    // seed in force.
    options.seed = seed;
}

// --from-game N: a game's number in the session, from 1.
void UseFromGame(Options& options, const char* text) {
    int game = 0;
    const char* end = text + std::strlen(text);
    const auto [stop, ec] = std::from_chars(text, end, game);
    // The type is signed, so "-3" and "0" do parse, and the range test is what turns them away.
    if (ec != std::errc() || stop != end || stop == text || game < 1 || game > kMaxFromGame) {
        options.notes.push_back(std::string("orvenhal: ignoring '--from-game ") + text +
                                "': the game is a whole number from 1 to " +
                                std::to_string(kMaxFromGame));
        return;
    }
    options.from_game = game;
}

// The help lists the rows in this order. The lambdas capture nothing, which lets them convert to
// the plain function pointers in OptionRow.
constexpr OptionRow kOptions[] = {
    {"--help", nullptr, "print this help and exit",
     [](Options& o, const char*) { Show(o, Options::Action::ShowHelp); }},
    {"--version", nullptr, "print the name and version and exit",
     [](Options& o, const char*) { Show(o, Options::Action::ShowVersion); }},
    {"--record", "FILE", "play, and record every game of the session to FILE",
     [](Options& o, const char* file) {
         UseReplayFile(o, Options::Action::Record, "--record", file);
     }},
    {"--replay", "FILE", "watch a recorded session again, as it was played",
     [](Options& o, const char* file) {
         UseReplayFile(o, Options::Action::Replay, "--replay", file);
     }},
    {"--from-game", "N",
     "with --replay: show from game N's title, the games before it skipped unseen",
     [](Options& o, const char* text) { UseFromGame(o, text); }},
    {"--verify-replay", "FILE",
     "re-play a recorded session without a window, print each game's score; status 1 if FILE is "
     "bad",
     [](Options& o, const char* file) {
         UseReplayFile(o, Options::Action::VerifyReplay, "--verify-replay", file);
     }},
    {"--submit", "FILE",
     "send a recording to a score board (with --name), print its verified scores; status 1 if "
     "refused",
     [](Options& o, const char* file) {
         UseReplayFile(o, Options::Action::Submit, "--submit", file);
     }},
    {"--daily", nullptr,
     "play the score board's daily challenge (its seed, with --board and --name), record it "
     "and submit it when the window closes",
     [](Options& o, const char*) {
         // The same first-action rule as UseReplayFile, written out here because --daily has no
         // file to store or to name in the note.
         if (o.action != Options::Action::Play) {
             o.notes.push_back("orvenhal: ignoring '--daily': another action was given before it");
             return;
         }
         o.action = Options::Action::Daily;
     }},
    {"--seed", "N", "with --record: the random numbers start from seed N",
     [](Options& o, const char* text) { UseSeed(o, text); }},
    {"--name", "NAME", "the name --submit and --daily show on the board (1 to 16 characters)",
     [](Options& o, const char* name) { o.name = name; }},
    {"--board", "URL", "the board --submit and --daily use (http://127.0.0.1:8080)",
     [](Options& o, const char* url) { o.board = url; }},
};

// Names must match in full: "--rec" and "--seed=5" find no row. The result points into the static
// table, so it stays valid.
const OptionRow* FindOption(const char* name) {
    for (const OptionRow& row : kOptions) {
        if (std::strcmp(row.name, name) == 0) {
            return &row;
        }
    }
    return nullptr;
}

}  // namespace

Options ParseOptions(int argc, const char* const* argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        const OptionRow* row = FindOption(arg);
        if (row == nullptr) {
            options.notes.push_back(std::string("orvenhal: ignoring the argument '") + arg +
                                    "' (orvenhal --help lists the options)");
            continue;
        }
        const char* value = nullptr;
        if (row->value_name != nullptr) {
            if (i + 1 >= argc) {
                options.notes.push_back(std::string("orvenhal: ignoring ") + arg +
                                        ", which needs " + row->value_name + " after it");
                continue;
            }
            // The next argument is taken as the value whatever it looks like, so "--record --help"
            // records to a file named --help. Stepping i here, before apply, also means that a
            // refused option's value is not then reported as an unknown argument.
            value = argv[++i];
        }
        row->apply(options, value);
    }
    // Tests whether a seed was given, not its value, so seed 0 counts as one.
    if (options.seed && options.action != Options::Action::Record) {
        options.notes.push_back("orvenhal: ignoring '--seed " + std::to_string(*options.seed) +
                                "', which goes with --record");
        options.seed.reset();
    }
    // The default 1 stands for "not given", so "--from-game 1" without --replay passes with no
    // note.
    if (options.from_game != 1 && options.action != Options::Action::Replay) {
        options.notes.push_back("orvenhal: ignoring '--from-game " +
                                std::to_string(options.from_game) + "', which goes with --replay");
        options.from_game = 1;
    }
    if (options.action != Options::Action::Submit && options.action != Options::Action::Daily) {
        // Only --submit and --daily reach a board; alone these do nothing.
        for (const auto& [option, value] :
             {std::pair{"--name", &options.name}, std::pair{"--board", &options.board}}) {
            // The pairs hold pointers into options, so the clear below empties the real field. An
            // empty value looks the same as an option that was not given.
            if (!value->empty()) {
                options.notes.push_back(std::string("orvenhal: ignoring '") + option + " " +
                                        *value + "', which goes with --submit or --daily");
                value->clear();
            }
        }
    }
    return options;
}

std::string VersionText() {
    return std::string("orvenhal ") + ORVENHAL_VERSION + "\n";
}

std::string HelpText() {
    std::string text =
        "Usage: orvenhal [OPTION]\n"
        "A small arcade game: steer the chef with W A S D or the arrow keys and\n"
        "left-click the sushi. Pictures and sounds come from img/ and msc/ in the\n"
        "current folder, else from the folder the game was installed with.\n"
        "\n"
        "Options:\n";
    // First pass: the widest left column, the name plus a space and the value name. With these
    // rows that is "--verify-replay FILE", 15 + 1 + 4 = 20.
    std::size_t width = 0;
    for (const OptionRow& row : kOptions) {
        std::size_t w = std::strlen(row.name);
        if (row.value_name != nullptr) {
            w += 1 + std::strlen(row.value_name);
        }
        width = w > width ? w : width;
    }
    for (const OptionRow& row : kOptions) {
        std::string left = row.name;
        if (row.value_name != nullptr) {
            left += std::string(" ") + row.value_name;
        }
        // Pads to the widest entry plus two spaces. For "--help" that is 20 - 6 + 2 = 16 spaces,
        // so each description starts after 24 characters. The subtraction is unsigned and cannot
        // wrap, because width was measured over these same rows.
        text += "  " + left + std::string(width - left.size() + 2, ' ') + row.help + "\n";
    }
    return text;
}

}  // namespace orvenhal
