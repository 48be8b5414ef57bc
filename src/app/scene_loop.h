// The scene loop: drives the current scene one frame per pass until the window
// is closed or start-up fails.
#pragma once

namespace orvenhal {

// Called by the entry point. Creates the start-up scene, runs the loop, shuts
// the platform down and deletes the last scene. Always returns 0, the exit status.
int RunSceneLoop();

}  // namespace orvenhal
