// The command line: which arguments answer and end, which start the game, and
// the note left for each argument the program does not take.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/options.h"

namespace {

using orvenhal::Options;
using Action = Options::Action;

// One command line and everything ParseOptions should make of it. The defaults at the end let a
// case leave out what it expects to stay untouched.
struct OptionsCase {
    const char* name;
    std::vector<const char*> args;  // after the program's own name
    Action action;
    // An option that takes a value is noted together with it, joined by one space: "--seed 7".
    // With an empty value the space remains, as in "--from-game ".
    std::vector<std::string> noted;  // arguments expected in the notes, in order
    std::string replay_file = {};
    // Also the expected value when --from-game is given but not accepted.
    int from_game = 1;
};

class OptionsTest : public ::testing::TestWithParam<OptionsCase> {};

TEST_P(OptionsTest, ChoosesTheActionAndNotesTheRest) {
    const OptionsCase& c = GetParam();
    // The program's name comes first, as in main, and must not turn up in the notes.
    std::vector<const char*> argv{"orvenhal"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());

    const Options options = orvenhal::ParseOptions(static_cast<int>(argv.size()), argv.data());

    EXPECT_EQ(options.action, c.action);
    // Compared in every case, so a refused second option must not overwrite the file: "--record a
    // --submit b" keeps "a".
    EXPECT_EQ(options.replay_file, c.replay_file);
    EXPECT_EQ(options.from_game, c.from_game);
    // Fatal on a mismatch, because the loop below indexes the notes by the expected count.
    ASSERT_EQ(options.notes.size(), c.noted.size());
    for (std::size_t i = 0; i < c.noted.size(); ++i) {
        const std::string& note = options.notes[i];
        // The quotes make the match exact; without them an empty argument would be found in any
        // note.
        EXPECT_NE(note.find("'" + c.noted[i] + "'"), std::string::npos) << note;
        EXPECT_EQ(note.find('\n'), std::string::npos) << "one line: " << note;
    }
}

// The first option that chooses an action wins, and later ones are noted with their values. A
// value is taken as it stands, even "--x". Options that go with an action may come before or after
// it: "--from-game 2 --replay a --from-game 10000000" notes nothing and keeps the last number.
// Without a fitting action they are noted instead. Numbers must be whole and in range: --from-game
// takes 10000000 but not 0 or 10000001, and --seed refuses 4294967296, one more than 32 bits hold.
INSTANTIATE_TEST_SUITE_P(
    Arguments, OptionsTest,
    ::testing::Values(
        OptionsCase{"NoneStartsTheGame", {}, Action::Play, {}},
        OptionsCase{"Help", {"--help"}, Action::ShowHelp, {}},
        OptionsCase{"Version", {"--version"}, Action::ShowVersion, {}},
        OptionsCase{"FirstOfHelpAndVersionWins", {"--version", "--help"}, Action::ShowVersion, {}},
        OptionsCase{"UnknownIsNotedAndThePlayGoesOn", {"fullscreen"}, Action::Play, {"fullscreen"}},
        OptionsCase{"EachUnknownGetsItsLine", {"-x", "a b"}, Action::Play, {"-x", "a b"}},
        OptionsCase{"EmptyArgument", {""}, Action::Play, {""}},
        OptionsCase{"OnlyWholeNamesMatch",
                    {"--help=1", "--vers", "-h"},
                    Action::Play,
                    {"--help=1", "--vers", "-h"}},
        OptionsCase{"UnknownBeforeHelp", {"x", "--help"}, Action::ShowHelp, {"x"}},
        OptionsCase{"Record", {"--record", "run.orvreplay"}, Action::Record, {}, "run.orvreplay"},
        OptionsCase{"Replay", {"--replay", "a b"}, Action::Replay, {}, "a b"},
        OptionsCase{"VerifyReplay", {"--verify-replay", "--x"}, Action::VerifyReplay, {}, "--x"},
        OptionsCase{"OneReplayFileAtATime",
                    {"--replay", "a", "--record", "b"},
                    Action::Replay,
                    {"--record b"},
                    "a"},
        OptionsCase{"ReplayAfterHelp",
                    {"--help", "--verify-replay", "a"},
                    Action::ShowHelp,
                    {"--verify-replay a"}},
        OptionsCase{"Submit",
                    {"--name", "n", "--submit", "run.orvreplay", "--board", "http://b"},
                    Action::Submit,
                    {},
                    "run.orvreplay"},
        OptionsCase{"NameAndBoardGoWithSubmit",
                    {"--name", "n", "--board", "http://b"},
                    Action::Play,
                    {"--name n", "--board http://b"}},
        OptionsCase{"SubmitAfterRecord",
                    {"--record", "a", "--submit", "b"},
                    Action::Record,
                    {"--submit b"},
                    "a"},
        OptionsCase{"Daily", {"--daily", "--board", "http://b", "--name", "n"}, Action::Daily, {}},
        OptionsCase{
            "DailyAfterRecord", {"--record", "a", "--daily"}, Action::Record, {"--daily"}, "a"},
        OptionsCase{
            "SeedGoesWithRecord", {"--seed", "7", "--record", "a"}, Action::Record, {}, "a"},
        OptionsCase{"SeedAloneIsNoted", {"--seed", "7"}, Action::Play, {"--seed 7"}},
        OptionsCase{"SeedNotANumber",
                    {"--record", "a", "--seed", "-1", "--seed", "4294967296", "--seed", "9x"},
                    Action::Record,
                    {"--seed -1", "--seed 4294967296", "--seed 9x"},
                    "a"},
        OptionsCase{"FromGameGoesWithReplay",
                    {"--from-game", "2", "--replay", "a", "--from-game", "10000000"},
                    Action::Replay,
                    {},
                    "a",
                    10000000},
        OptionsCase{"FromGameAloneIsNoted", {"--from-game", "3"}, Action::Play, {"--from-game 3"}},
        OptionsCase{"FromGameWithRecordIsNoted",
                    {"--record", "a", "--from-game", "3"},
                    Action::Record,
                    {"--from-game 3"},
                    "a"},
        OptionsCase{"FromGameNotAGame",
                    {"--replay", "a", "--from-game", "4", "--from-game", "0", "--from-game", "-2",
                     "--from-game", "10000001", "--from-game", "2x", "--from-game", ""},
                    Action::Replay,
                    {"--from-game 0", "--from-game -2", "--from-game 10000001", "--from-game 2x",
                     "--from-game "},
                    "a",
                    4}),
    [](const ::testing::TestParamInfo<OptionsCase>& info) { return std::string(info.param.name); });

// A bad value is passed over without discarding the good one before it.
TEST(OptionsSeed, TheLastGoodSeedIsKeptForARecording) {
    const char* argv[] = {"orvenhal", "--record", "a", "--seed", "4294967295", "--seed", "x"};
    // 4294967295 is the largest 32-bit value, so this also checks the top of the range. The 7
    // counts the program's name too.
    EXPECT_EQ(orvenhal::ParseOptions(7, argv).seed, 4294967295u);
    const char* alone[] = {"orvenhal", "--seed", "5"};
    // A seed without a recording is dropped from the result, not just noted.
    EXPECT_FALSE(orvenhal::ParseOptions(3, alone).seed.has_value());
}

TEST(OptionsText, VersionIsOneLineWithTheName) {
    const std::string text = orvenhal::VersionText();
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(text.rfind("orvenhal ", 0), 0u) << text;
    // Longer than the name, space and newline alone, so some version text must stand between them.
    EXPECT_GT(text.size(), std::string("orvenhal \n").size());
    // The first newline is the last character, which rules out a second line and a missing line
    // end.
    EXPECT_EQ(text.find('\n'), text.size() - 1) << text;
}

// The names are listed by hand, so a new option has to be added here to be covered.
TEST(OptionsText, HelpListsEveryOption) {
    const std::string text = orvenhal::HelpText();
    EXPECT_EQ(text.rfind("Usage: orvenhal", 0), 0u) << text;
    for (const char* name : {"--help", "--version", "--record", "--replay", "--verify-replay",
                             "--submit", "--daily", "--seed", "--name", "--board", "--from-game"}) {
        // The two spaces before and one after ask for the name as a separate, indented word; a
        // mention inside a longer word does not count.
        EXPECT_NE(text.find(std::string("  ") + name + " "), std::string::npos) << name;
    }
}

}  // namespace
