// Counts the games of a session from the scene loop: a game is the play
// scene's frames, the one in which the player dies included. Both
// `orvenhal --verify-replay` and the board's verifier count with it, so the
// two agree on what a game is.
#pragma once

#include <vector>

#include "app/scene_loop.h"
#include "play/scene_main.h"

namespace orvenhal {

class GameCounter final : public SceneWatcher {
public:
    struct Game {
        int score = 0;
        unsigned long long frames = 0;
    };

    void AfterUpdate(const Scene_Base& ran, const Scene_Base* next) override {
        const auto* play = dynamic_cast<const Scene_Main*>(&ran);
        if (play == nullptr) return;
        ++current_.frames;
        current_.score = play->score;
        if (next != &ran) {
            finished_.push_back(current_);
            current_ = {};
        }
    }

    const std::vector<Game>& finished() const { return finished_; }
    // The game under way when the session ended; frames 0 when none was.
    const Game& unfinished() const { return current_; }

private:
    std::vector<Game> finished_;
    Game current_;
};

}  // namespace orvenhal
