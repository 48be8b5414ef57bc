// The scene loop. Window messages are pumped before every Update, the first
// included; the loop never paces frames itself (each scene does).
#include "app/scene_loop.h"

#include "app/scene_base.h"
#include "app/scene_init.h"
#include "platform/platform.h"

namespace orvenhal {

int RunSceneLoop(SceneWatcher* watcher) {
    Scene_Base* current = new Scene_Init();
    while (platform::PumpMessages() != -1 && current != nullptr) {
        Scene_Base* next = current->Update();
        if (watcher != nullptr) watcher->AfterUpdate(*current, next);
        if (next != current) {
            delete current;
            current = next;
        }
    }
    // The platform goes first: a scene holds no platform resource of its own.
    platform::ShutdownPlatform();
    delete current;
    return 0;
}

}  // namespace orvenhal
