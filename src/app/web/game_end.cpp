// In the browser, each game that ends in a recorded session is told to the
// page (Module.orvenhalGameEnd(game, score), when the page defines it), which
// then offers to submit it: the recording already holds the game whole. Only
// a recording session has a watcher: the page started without --record hears
// nothing.
#include <emscripten.h>

#include "play/scene_main.h"
#include "app/game_end.h"

namespace orvenhal {
namespace {

class GameEnd final : public SceneWatcher {
public:
    void AfterUpdate(const Scene_Base& ran, const Scene_Base* next) override {
        const auto* play = dynamic_cast<const Scene_Main*>(&ran);
        if (play == nullptr || next == &ran) return;
        ++games_;
        EM_ASM(
            {
                if (Module.orvenhalGameEnd) Module.orvenhalGameEnd($0, $1);
            },
            games_, play->score);
    }

private:
    int games_ = 0;
};

}  // namespace

SceneWatcher* GameEndWatcher() {
    static GameEnd watcher;
    return &watcher;
}

}  // namespace orvenhal
