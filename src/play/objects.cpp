// Movement of the game objects.
#include "play/objects.h"

#include "platform/platform.h"

namespace {

using platform::kKeyA, platform::kKeyD, platform::kKeyS, platform::kKeyW;
using platform::kKeyDown, platform::kKeyLeft, platform::kKeyRight, platform::kKeyUp;

constexpr double kPlayerSpeed = 4.0;  // pixels per frame on each axis
constexpr double kWindowWidth = platform::kScreenWidth;
constexpr double kWindowHeight = platform::kScreenHeight;

bool IsDown(const char* keys, int code) {
    return keys[code] != 0;
}

// Strict on all four sides: an object exactly on a bound stays.
bool IsOutside(double x, double y, double margin) {
    return x < -margin || x > kWindowWidth + margin || y < -margin || y > kWindowHeight + margin;
}

}  // namespace

bool Object_My::Move(const char* keys) {
    if (keys != nullptr) {
        Steer(keys);
    }
    // The centre stays inside the window, edges included.
    if (x < 0.0) x = 0.0;
    if (x > kWindowWidth) x = kWindowWidth;
    if (y < 0.0) y = 0.0;
    if (y > kWindowHeight) y = kWindowHeight;
    return false;
}

// Opposite keys cancel; a letter and its arrow together still move 4 pixels.
void Object_My::Steer(const char* keys) {
    if (IsDown(keys, kKeyA) || IsDown(keys, kKeyLeft)) x -= kPlayerSpeed;
    if (IsDown(keys, kKeyW) || IsDown(keys, kKeyUp)) y -= kPlayerSpeed;
    if (IsDown(keys, kKeyS) || IsDown(keys, kKeyDown)) y += kPlayerSpeed;
    if (IsDown(keys, kKeyD) || IsDown(keys, kKeyRight)) x += kPlayerSpeed;
}

bool Object_Enemy::Move(const char*) {
    x += vx;
    y += vy;
    return IsOutside(x, y, 16.0);
}

bool Object_Bullet::Move(const char*) {
    x += vx;
    y += vy;
    return IsOutside(x, y, 8.0);
}
