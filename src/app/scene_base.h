// The scene interface. The game is a sequence of scenes (start-up, title,
// play, result); the scene loop runs exactly one of them per frame.
#pragma once

#include <cstdint>

class Scene_Base {
public:
    // Renders one frame: clear, draw, present. Only the scene's own Update calls it.
    virtual void Draw() = 0;
    // Runs one frame. Returns this scene to stay, a new heap-allocated scene to
    // switch to (the loop then deletes this one), or nullptr to end the loop.
    virtual Scene_Base* Update() = 0;
    // Scenes are deleted by the loop through this base.
    virtual ~Scene_Base() = default;

    // Input sampled by the scene itself at the top of its frame.
    std::int32_t mouse_x = 0;      // cursor x, client-area pixels
    std::int32_t mouse_y = 0;      // cursor y, client-area pixels
    std::int32_t mouse_input = 0;  // button bits: 1 left, 2 right, 4 middle
    char keys[256] = {};           // by DirectInput key code: 1 down, 0 up
};
