// A session of several games played by the scripted player and recorded
// through the real recording code, then verified and played back on the fake
// platform: the same scores, the same draw and sound calls in the same order,
// the same positions of every object at the top of every frame.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "app/replay_sessions.h"
#include "app/rules_version.h"
#include "app/scene_loop.h"
#include "game_test_support.h"
#include "platform/replay/replay_file.h"
#include "platform/session.h"
#include "platform/whole_file.h"
#include "scripted_player.h"

namespace {

constexpr int kSessionFrames = 3500;  // several games, and one cut off by the close

struct Fnv {
    std::uint64_t value = 1469598103934665603ull;
    void Mix(const void* data, std::size_t size) {
        const auto* bytes = static_cast<const unsigned char*>(data);
        for (std::size_t k = 0; k < size; ++k) {
            value ^= bytes[k];
            value *= 1099511628211ull;
        }
    }
    void Mix(double v) { Mix(&v, sizeof v); }
};

// What a session showed and played, and how its games went.
struct Observed {
    Fnv calls;  // draw and sound calls, with their arguments, in order
    std::uint64_t call_count = 0;
    Fnv state;  // every object's position at the top of every frame, and at the end
    std::vector<std::string> games;  // "score S, F frames", as the verifier prints them
    int frames = 0;
};

bool IsOutputCall(const std::string& entry) {
    for (const char* op : {"ClearScreen", "PresentScreen", "Draw", "PlaySound", "StopSound"}) {
        if (entry.rfind(op, 0) == 0) return true;
    }
    return false;
}

// Folds the fake's log since the last call, and the objects now in play, into `seen`.
void TakeStock(Observed& seen) {
    for (const std::string& entry : fake::Get().log) {
        if (!IsOutputCall(entry)) continue;
        seen.calls.Mix(entry.data(), entry.size());
        ++seen.call_count;
    }
    fake::Get().log.clear();
    if (Player) {
        seen.state.Mix(Player->x);
        seen.state.Mix(Player->y);
    }
    for (const auto& enemy : Enemy_List) {
        seen.state.Mix(enemy->x);
        seen.state.Mix(enemy->y);
    }
    for (const auto& bullet : Bullet_List) {
        seen.state.Mix(bullet->x);
        seen.state.Mix(bullet->y);
    }
}

// Keeps the scene of the coming frame, for the scripted player, and notes each game's end.
class Watcher final : public orvenhal::SceneWatcher {
public:
    explicit Watcher(Observed& seen) : seen_(seen) {}
    void AfterUpdate(const Scene_Base& ran, const Scene_Base* next) override {
        current = next;
        ++seen_.frames;
        const auto* play = dynamic_cast<const Scene_Main*>(&ran);
        if (play == nullptr) return;
        ++play_frames_;
        if (next != &ran) {
            seen_.games.push_back("score " + std::to_string(play->score) + ", " +
                                  orvenhal::WithThousands(play_frames_) + " frames");
            play_frames_ = 0;
        }
    }
    const Scene_Base* current = nullptr;

private:
    Observed& seen_;
    unsigned long long play_frames_ = 0;
};

void StartFreshSession(unsigned seed) {
    fake::Reset();
    ResetGameState();
    fake::InstallStandardFiles();
    fake::Get().config.ms_per_clock_read = 3;
    fake::Get().random_seed = seed;
}

std::string ReadAll(std::FILE* file) {
    std::rewind(file);
    std::string text;
    char buffer[4096];
    for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, file)) > 0;)
        text.append(buffer, got);
    return text;
}

class ReplayRoundTrip : public GameTest {
protected:
    // Its own name: parallel runs of these tests, and other checkouts' runs,
    // share the temporary folder.
    const std::string path_ = ::testing::TempDir() + "round_trip-" +
                              std::to_string(std::random_device{}()) + ".orvreplay";

    Observed Record() {
        StartFreshSession(20261215u);
        fake::Get().config.pumps_before_close = kSessionFrames;
        Observed seen;
        Watcher watcher(seen);
        int frame = 0;
        fake::Get().before_frame = [&](fake::Input& input) {
            TakeStock(seen);
            input = ScriptedPlayer(frame++, watcher.current);
        };
        EXPECT_EQ(orvenhal::RunRecording(path_, stderr, &watcher), 0);
        TakeStock(seen);
        return seen;
    }

    Observed PlayBack() {
        // Another seed, and live input that would change everything if it got through.
        StartFreshSession(1u);
        Observed seen;
        Watcher watcher(seen);
        int frame = 0;
        fake::Get().before_frame = [&](fake::Input& input) {
            TakeStock(seen);
            input.buttons = frame % 3 == 0 ? 1 : 0;
            input.mouse_x = (frame * 37) % 640;
            input.mouse_y = (frame * 53) % 480;
            input.keys[32] = 1;
            ++frame;
        };
        replay::Player player;
        std::string error;
        EXPECT_TRUE(player.Open(path_, orvenhal::kRulesVersion, error)) << error;
        platform::SetInputFilter(&player);
        orvenhal::RunSceneLoop(&watcher);
        platform::SetInputFilter(nullptr);
        TakeStock(seen);
        EXPECT_EQ(player.ending(), replay::Player::Ending::kComplete);
        return seen;
    }

    void TearDown() override {
        std::remove(path_.c_str());
        GameTest::TearDown();
    }
};

TEST_F(ReplayRoundTrip, PlaysBackAndVerifiesAsRecorded) {
    const Observed recorded = Record();
    ASSERT_GE(recorded.games.size(), 3u) << "the session should hold several games";
    EXPECT_EQ(recorded.frames, kSessionFrames);

    const Observed played = PlayBack();
    EXPECT_EQ(played.frames, recorded.frames);
    EXPECT_EQ(played.games, recorded.games);
    EXPECT_EQ(played.call_count, recorded.call_count);
    EXPECT_EQ(played.calls.value, recorded.calls.value) << "the draw and sound calls differ";
    EXPECT_EQ(played.state.value, recorded.state.value) << "the objects moved differently";

    StartFreshSession(1u);
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    ASSERT_NE(out, nullptr);
    ASSERT_NE(err, nullptr);
    EXPECT_EQ(orvenhal::RunVerify(path_, out, err), 0);
    std::string expected;
    for (std::size_t g = 0; g < recorded.games.size(); ++g) {
        expected += "game " + std::to_string(g + 1) + ": " + recorded.games[g] + "\n";
    }
    const std::string printed = ReadAll(out);
    EXPECT_EQ(printed.substr(0, expected.size()), expected);
    EXPECT_NE(printed.find("valid: " + orvenhal::WithThousands(kSessionFrames) + " frames"),
              std::string::npos)
        << printed;
    EXPECT_EQ(ReadAll(err), "");
    std::fclose(out);
    std::fclose(err);
}

// The draw, present, sound and wait calls of a whole replay, from the fake's log.
std::vector<std::string> ReplayCalls(const std::string& path, int from_game,
                                     std::string& complaint) {
    StartFreshSession(1u);
    std::FILE* err = std::tmpfile();
    EXPECT_NE(err, nullptr);
    EXPECT_EQ(orvenhal::RunReplay(path, err, from_game, 0), 0);
    complaint = ReadAll(err);
    std::fclose(err);
    std::vector<std::string> calls;
    for (const std::string& entry : fake::Get().log) {
        if (IsOutputCall(entry) || entry.rfind("WaitMilliseconds", 0) == 0) calls.push_back(entry);
    }
    return calls;
}

bool IsTitleFrameStart(const std::vector<std::string>& calls, std::size_t at) {
    // A title frame: cleared, then the invitation drawn before it is presented.
    if (at >= calls.size() || calls[at] != "ClearScreen()") return false;
    for (std::size_t k = at + 1; k < calls.size() && calls[k] != "PresentScreen()"; ++k) {
        if (calls[k].find("Please Left-Click") != std::string::npos) return true;
    }
    return false;
}

// Watching from a later game: the games before it go by with nothing seen,
// heard or waited for, then the replay shows exactly what a plain replay
// shows from the title screen before that game on, its music included.
TEST_F(ReplayRoundTrip, FromAGameShowsWhatAPlainReplayShowsFromThatGamesTitle) {
    const Observed recorded = Record();
    ASSERT_GE(recorded.games.size(), 3u);
    const int finished = static_cast<int>(recorded.games.size());
    std::string complaint;
    const std::vector<std::string> plain = ReplayCalls(path_, 1, complaint);
    EXPECT_EQ(complaint, "");
    ASSERT_FALSE(plain.empty());

    // The second game, a middle one, and the last, which the close cut off.
    for (const int game : {2, finished, finished + 1}) {
        SCOPED_TRACE("--from-game " + std::to_string(game));
        const std::vector<std::string> shown = ReplayCalls(path_, game, complaint);
        EXPECT_EQ(complaint, "");
        ASSERT_FALSE(shown.empty());
        ASSERT_LT(shown.size(), plain.size());
        const std::size_t skipped = plain.size() - shown.size();
        EXPECT_TRUE(std::equal(shown.begin(), shown.end(), plain.begin() + skipped))
            << "not what the plain replay shows from there on";
        EXPECT_TRUE(IsTitleFrameStart(shown, 0)) << shown.front();
        // What was skipped ends with the last death before that game, then
        // its result screen: the title shown is the first one after it.
        const auto deaths =
            std::count_if(plain.begin(), plain.begin() + skipped,
                          [](const std::string& call) { return call.rfind("StopSound", 0) == 0; });
        EXPECT_EQ(deaths, game - 1);
        std::size_t last_skipped = skipped;
        while (last_skipped > 0 && plain[--last_skipped] != "ClearScreen()") {
        }
        EXPECT_EQ(plain[last_skipped + 1].rfind("DrawText(0,0,", 0), 0u)
            << "the frame before is no result screen: " << plain[last_skipped + 1];
    }

    // A game the recording never reaches: nothing shown, and a line saying why.
    const std::vector<std::string> beyond = ReplayCalls(path_, finished + 2, complaint);
    EXPECT_TRUE(beyond.empty()) << beyond.front();
    EXPECT_EQ(complaint, "orvenhal: " + path_ + ": the recording ends before game " +
                             std::to_string(finished + 2) + " (it holds " +
                             std::to_string(finished) + " finished games): nothing to show\n");
}

// The browser page reads the recording the moment the program tells it a
// game has ended, and submits it: the file must hold that game's last frame
// already, not a quarter of a second later.
TEST_F(ReplayRoundTrip, EachGameIsInTheFileTheMomentItEnds) {
    class CountAtGameEnd final : public orvenhal::SceneWatcher {
    public:
        CountAtGameEnd(const std::string& path, Watcher& inner) : path_(path), inner_(inner) {}
        void AfterUpdate(const Scene_Base& ran, const Scene_Base* next) override {
            inner_.AfterUpdate(ran, next);
            ++frames_;
            if (dynamic_cast<const Scene_Main*>(&ran) == nullptr || next == &ran) return;
            std::vector<std::uint8_t> bytes;
            std::string error;
            ASSERT_TRUE(platform::ReadWholeFile(path_, bytes, error)) << error;
            replay::Decoder decoder(bytes.data(), bytes.size());
            replay::Header header;
            replay::FrameInput frame;
            ASSERT_EQ(decoder.ReadHeader(header), replay::Decoder::Result::kFrame);
            replay::Decoder::Result result;
            while ((result = decoder.NextFrame(frame)) == replay::Decoder::Result::kFrame) {
            }
            EXPECT_EQ(result, replay::Decoder::Result::kCutShort);
            in_file_at_ends.push_back(decoder.frames());
            played_at_ends.push_back(frames_);
        }
        std::vector<std::uint64_t> in_file_at_ends, played_at_ends;

    private:
        const std::string& path_;
        Watcher& inner_;
        std::uint64_t frames_ = 0;
    };

    StartFreshSession(20261215u);
    fake::Get().config.pumps_before_close = kSessionFrames;
    Observed seen;
    Watcher watcher(seen);
    CountAtGameEnd counting(path_, watcher);
    int frame = 0;
    fake::Get().before_frame = [&](fake::Input& input) {
        input = ScriptedPlayer(frame++, watcher.current);
    };
    EXPECT_EQ(orvenhal::RunRecording(path_, stderr, &counting), 0);
    ASSERT_GE(counting.played_at_ends.size(), 3u);
    EXPECT_EQ(counting.in_file_at_ends, counting.played_at_ends);

    // Written in more records, the recording still plays the same session.
    const Observed played = PlayBack();
    EXPECT_EQ(played.games, seen.games);
    EXPECT_EQ(played.frames, kSessionFrames);
}

TEST_F(ReplayRoundTrip, AnInterruptedRecordingVerifiesUpToItsLastWholeFrame) {
    const Observed recorded = Record();
    std::vector<std::uint8_t> bytes;
    std::string error;
    ASSERT_TRUE(platform::ReadWholeFile(path_, bytes, error)) << error;
    // As a kill would leave it: no end mark, the last record cut in two.
    bytes.resize(bytes.size() * 2 / 3);
    std::FILE* cut = std::fopen(path_.c_str(), "wb");
    ASSERT_NE(cut, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), cut);
    std::fclose(cut);

    StartFreshSession(1u);
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    EXPECT_EQ(orvenhal::RunVerify(path_, out, err), 0);
    const std::string printed = ReadAll(out);
    const std::string complaint = ReadAll(err);
    std::fclose(out);
    std::fclose(err);
    // The games finished before the cut, as recorded, then the note.
    ASSERT_FALSE(recorded.games.empty());
    EXPECT_EQ(printed.rfind("game 1: " + recorded.games[0] + "\n", 0), 0u) << printed;
    EXPECT_NE(printed.find("where the recording ends early"), std::string::npos) << printed;
    EXPECT_EQ(complaint.rfind("orvenhal: " + path_ + ": the recording ends early, after frame ", 0),
              0u)
        << complaint;
    EXPECT_EQ(std::count(complaint.begin(), complaint.end(), '\n'), 1);
}

}  // namespace
