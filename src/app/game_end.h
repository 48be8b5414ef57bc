// What the program hands the scene loop while it records, for a page around
// it to hear of each finished game (the browser build, where the page offers
// to submit it to the board). Elsewhere there is nothing to tell: nullptr.
#pragma once

#include "app/scene_loop.h"

namespace orvenhal {

SceneWatcher* GameEndWatcher();

}  // namespace orvenhal
