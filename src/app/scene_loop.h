// The scene loop: drives the current scene one frame per pass until the window
// is closed or start-up fails.
#pragma once

class Scene_Base;

namespace orvenhal {

// Looks on at the scene loop, for a driver that reports on a session (the
// replay verifier); the game needs none.
class SceneWatcher {
public:
    virtual ~SceneWatcher() = default;
    // Called after each Update: `ran` is the scene that ran (still alive),
    // `next` the one for the next pass (`&ran` to stay, nullptr to end).
    virtual void AfterUpdate(const Scene_Base& ran, const Scene_Base* next) = 0;
};

// Called by the entry point. Creates the start-up scene, runs the loop, shuts
// the platform down and deletes the last scene. Always returns 0, the exit status.
int RunSceneLoop(SceneWatcher* watcher = nullptr);

}  // namespace orvenhal
