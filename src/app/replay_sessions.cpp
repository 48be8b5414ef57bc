// Recording, replaying and verifying sessions: each puts an input filter
// between the platform and the game and runs the ordinary scene loop, so the
// game plays exactly as it does live.
#include "app/replay_sessions.h"

#include "app/game_counter.h"
#include "app/rules_version.h"
#include "app/scene_loop.h"
#include "platform/replay/replay_file.h"
#include "screens/scene_title.h"
#include "platform/session.h"

#ifndef ORVENHAL_VERSION
#define ORVENHAL_VERSION ""
#endif

namespace orvenhal {
namespace {

void Complain(std::FILE* err, const std::string& path, const std::string& what) {
    std::fprintf(err, "orvenhal: %s: %s\n", path.c_str(), what.c_str());
}

// Runs the scene loop with `filter` in force, and `watcher` looking on.
void RunFiltered(platform::InputFilter& filter, SceneWatcher* watcher) {
    platform::SetInputFilter(&filter);
    RunSceneLoop(watcher);
    platform::SetInputFilter(nullptr);
}

// Makes the recording whole up to each scene's end: a finished game is in the
// file the moment it ends, for a page that offers it to the board at once,
// and whatever happens to the program afterwards.
class CommitAtSceneEnd final : public SceneWatcher {
public:
    CommitAtSceneEnd(replay::Recorder& recorder, SceneWatcher* also)
        : recorder_(recorder), also_(also) {}
    void AfterUpdate(const Scene_Base& ran, const Scene_Base* next) override {
        if (next != &ran) recorder_.Commit();
        if (also_ != nullptr) also_->AfterUpdate(ran, next);
    }

private:
    replay::Recorder& recorder_;
    SceneWatcher* also_;
};

// Hands the recorder a given seed in place of the clock's.
class FixedSeed final : public platform::InputFilter {
public:
    FixedSeed(platform::InputFilter& inner, std::uint32_t seed) : inner_(inner), seed_(seed) {}
    bool BeginFrame(bool window_open) override { return inner_.BeginFrame(window_open); }
    std::uint32_t Seed(std::uint32_t /*live*/) override { return inner_.Seed(seed_); }
    void Keyboard(char keys[256]) override { inner_.Keyboard(keys); }
    int MouseButtons(int live) override { return inner_.MouseButtons(live); }
    void MousePosition(int* x, int* y) override { inner_.MousePosition(x, y); }

private:
    platform::InputFilter& inner_;
    std::uint32_t seed_;
};

// Fast-forwards a replay through the games before `game`: they play unseen,
// unheard and unpaced, and the title screen that comes before `game` is the
// first frame shown, at the replay's pace. The music starts, as it did when
// played, with the click on that title.
class SkipToGame final : public SceneWatcher {
public:
    SkipToGame(replay::Player& player, int game, int frames_per_second)
        : player_(player), games_before_(game - 1), pace_(frames_per_second) {}

    // Called before the scene loop.
    void Start() {
        if (games_before_ <= 0) return;
        skipping_ = true;
        player_.SetPace(0);
        platform::SetFastForward(true);
    }

    void AfterUpdate(const Scene_Base& ran, const Scene_Base* next) override {
        if (!skipping_ || next == &ran) return;
        if (dynamic_cast<const Scene_Main*>(&ran) != nullptr) ++finished_;
        if (finished_ >= games_before_ && dynamic_cast<const Scene_Title*>(next) != nullptr) {
            Stop();
        }
    }

    // Called after the scene loop; also when the recording ended first.
    void Stop() {
        if (!skipping_) return;
        skipping_ = false;
        platform::SetFastForward(false);
        player_.SetPace(pace_);
    }

    bool skipping() const { return skipping_; }
    int finished() const { return finished_; }

private:
    replay::Player& player_;
    int games_before_;
    int pace_;  // frames a second once shown
    bool skipping_ = false;
    int finished_ = 0;  // games finished while skipping
};

}  // namespace

int RunRecording(const std::string& path, std::FILE* err, SceneWatcher* watcher,
                 std::optional<std::uint32_t> seed) {
    replay::Header header;
    header.rules_version = kRulesVersion;
    header.program_version = ORVENHAL_VERSION;
    replay::Recorder recorder(path, header);
    CommitAtSceneEnd committing(recorder, watcher);
    if (seed) {
        FixedSeed seeded(recorder, *seed);
        RunFiltered(seeded, &committing);
    } else {
        RunFiltered(recorder, &committing);
    }
    std::string error;
    if (!recorder.Close(error)) Complain(err, path, error);
    return 0;
}

int RunReplay(const std::string& path, std::FILE* err, int from_game, int frames_per_second) {
    replay::Player player;
    std::string error;
    if (!player.Open(path, kRulesVersion, error)) {
        Complain(err, path, error);
        return 0;
    }
    player.SetPace(frames_per_second);
    SkipToGame skip(player, from_game, frames_per_second);
    skip.Start();
    RunFiltered(player, &skip);
    const bool never_reached = skip.skipping();
    const int finished = skip.finished();
    skip.Stop();
    if (never_reached && player.ending() != replay::Player::Ending::kClosed) {
        Complain(err, path,
                 "the recording ends before game " + std::to_string(from_game) + " (it holds " +
                     std::to_string(finished) +
                     (finished == 1 ? " finished game" : " finished games") + "): nothing to show");
    }
    if (player.ending() == replay::Player::Ending::kMalformed) {
        Complain(err, path,
                 player.error() + " (after frame " + WithThousands(player.frames()) + ")");
    } else if (player.ending() == replay::Player::Ending::kCutShort) {
        Complain(err, path,
                 "the recording ends early, after frame " + WithThousands(player.frames()) +
                     " (it was interrupted)");
    }
    return 0;
}

int RunVerify(const std::string& path, std::FILE* out, std::FILE* err) {
    replay::Player player;
    std::string error;
    if (!player.Open(path, kRulesVersion, error)) {
        Complain(err, path, error);
        return 1;
    }
    GameCounter counter;
    platform::SetHeadless(true);
    RunFiltered(player, &counter);
    platform::SetHeadless(false);

    const auto& games = counter.finished();
    for (std::size_t g = 0; g < games.size(); ++g) {
        std::fprintf(out, "game %zu: score %d, %s frames\n", g + 1, games[g].score,
                     WithThousands(games[g].frames).c_str());
    }
    const std::string frames = WithThousands(player.frames());
    if (player.ending() == replay::Player::Ending::kMalformed) {
        Complain(err, path, player.error() + " (after frame " + frames + ")");
        return 1;
    }
    std::string summary =
        std::to_string(games.size()) + (games.size() == 1 ? " game" : " games") + " finished";
    if (counter.unfinished().frames > 0) {
        summary += "; game " + std::to_string(games.size() + 1) + " closed unfinished at score " +
                   std::to_string(counter.unfinished().score) + " after " +
                   WithThousands(counter.unfinished().frames) + " frames";
    }
    switch (player.ending()) {
        case replay::Player::Ending::kCutShort:
            Complain(err, path,
                     "the recording ends early, after frame " + frames +
                         " (it was interrupted); verified up to there");
            std::fprintf(out, "valid up to frame %s, where the recording ends early: %s\n",
                         frames.c_str(), summary.c_str());
            break;
        case replay::Player::Ending::kClosed:  // a scripted run stopped it
                                               // (ORVENHAL_EXIT_AFTER_FRAMES)
            std::fprintf(out, "stopped at frame %s, before the recording ends: %s\n",
                         frames.c_str(), summary.c_str());
            break;
        default:
            std::fprintf(out, "valid: %s frames, %s\n", frames.c_str(), summary.c_str());
            break;
    }
    return 0;
}

}  // namespace orvenhal
