// The game objects: the player, the sushi targets and their fragments. Each
// advances itself one frame per Move and reports when it has left its play
// area. Positions are centres in window pixels; velocities are pixels per frame.
#pragma once

#include <memory>
#include <vector>

class Object_Bullet;

// A pair of doubles, x then y: a position or a velocity.
struct Vec2 {
    double x;
    double y;
};

class Object_Base {
public:
    // Advances one frame. `keys` is a 256-entry DirectInput key state or null.
    // Returns true when the object has left its play area and must be removed.
    virtual bool Move(const char* keys) = 0;

    double x;
    double y;
    int graph;  // graphic handle drawn for the object
    double vx;
    double vy;

protected:
    Object_Base(Vec2 position, int graph, Vec2 velocity)
        : x(position.x), y(position.y), graph(graph), vx(velocity.x), vy(velocity.y) {}
    // Objects are owned by shared pointers of their own class, never deleted
    // through the base, so Move stays the only virtual operation.
    ~Object_Base() = default;
};

// The player's character, steered 4 pixels a frame and clamped to the window.
class Object_My final : public Object_Base {
public:
    // Made at the start of every game; vx and vy are unused.
    Object_My(Vec2 position, int graph) : Object_Base(position, graph, Vec2{0.0, 0.0}) {}
    // Reads W A S D and the arrows (null: no key down); never reports leaving.
    bool Move(const char* keys) override;

private:
    void Steer(const char* keys);
};

// A sushi target. `kind` (0 to 4) chooses its burst pattern.
class Object_Enemy final : public Object_Base {
public:
    Object_Enemy(Vec2 position, int kind, int graph, Vec2 velocity)
        : Object_Base(position, graph, velocity), kind(kind) {}
    // Moves by its velocity; true once it is outside the window by more than 16 pixels.
    bool Move(const char* keys) override;
    // Appends this target's fragments to the end of `fragments` (the play
    // scene passes Bullet_List), all starting at its centre. Call it while
    // Enemy_List still holds the target.
    void Burst(std::vector<std::shared_ptr<Object_Bullet>>& fragments) const;

    int kind;
};

// A fragment thrown out by a burst.
class Object_Bullet final : public Object_Base {
public:
    Object_Bullet(Vec2 position, int graph, Vec2 velocity)
        : Object_Base(position, graph, velocity) {}
    // Moves by its velocity; true once it is outside the window by more than 8 pixels.
    bool Move(const char* keys) override;
};

// Removes, in one pass, each element whose index `doomed` (called once per
// index, in order, before that element is moved) answers true; the survivors
// keep their order. Linear however many go at once.
template <typename Object, typename Doomed>
void RemoveWhere(std::vector<std::shared_ptr<Object>>& list, Doomed doomed) {
    std::size_t kept = 0;
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (doomed(i)) {
            continue;
        }
        if (kept != i) {
            list[kept] = std::move(list[i]);
        }
        ++kept;
    }
    list.resize(kept);
}

// Calls Move once on every element in list order and removes, in the same
// pass, each one whose Move returned true; the survivors keep their order.
template <typename Object>
void MoveAndRemove(std::vector<std::shared_ptr<Object>>& list) {
    RemoveWhere(list, [&list](std::size_t i) { return list[i]->Move(nullptr); });
}
