// A desktop program has no page to tell of finished games.
#include "app/game_end.h"

namespace orvenhal {

SceneWatcher* GameEndWatcher() {
    return nullptr;
}

}  // namespace orvenhal
