// Shared set-up for the game's tests: a fresh fake platform and a fresh shared
// game state before every test.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/game_state.h"
#include "fake_platform.h"
#include "game_state_setup.h"

// Puts a test between two resets and gives it helpers that fill the shared globals directly.
// AddEnemy and AddBullet append to their lists and hand back the same object, so a test can follow
// it after the game code moves it; PlacePlayer replaces Player. A fixture that overrides SetUp
// must call this one before its own set-up.
class GameTest : public ::testing::Test {
protected:
    void SetUp() override {
        fake::Reset();
        ResetGameState();
    }
    void TearDown() override {
        ResetGameState();
        fake::Reset();
    }
};

inline std::shared_ptr<Object_Enemy> AddEnemy(double x, double y, int kind = 0, double vx = 0.0,
                                              double vy = 0.0) {
    auto enemy = std::make_shared<Object_Enemy>(Vec2{x, y}, kind, 10 + kind, Vec2{vx, vy});
    Enemy_List.push_back(enemy);
    return enemy;
}

inline std::shared_ptr<Object_Bullet> AddBullet(double x, double y, double vx = 0.0,
                                                double vy = 0.0) {
    auto bullet = std::make_shared<Object_Bullet>(Vec2{x, y}, 1, Vec2{vx, vy});
    Bullet_List.push_back(bullet);
    return bullet;
}

inline void PlacePlayer(double x, double y) {
    Player = std::make_shared<Object_My>(Vec2{x, y}, 0);
}
