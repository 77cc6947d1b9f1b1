// Bots simulated by this client: a seeded random walk with random jumps (or a walk toward a
// target the game loop sets), the character mover against the map grid, the third-person body,
// and the pose, skin, hit capsules and weapon anchors read back each frame. Main thread. The
// game loop creates bots, sets their health, target and flags, and decides what they shoot.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

#include "content/anim.h"
#include "sim/bots/body.h"
#include "sim/hitbox.h"
#include "sim/physics/mover.h"
#include "sim/physics/trigrid.h"

namespace qz::bots {

// The animation the game loop imposes on a bot instead of its own wandering.
struct AnimState {
    std::optional<std::string> up_clip; // upper-body clip path, played once
    float strafe = 0.f;
    float forward = 0.f; // negative is forward
    bool running = false;
    bool crouching = false;
    bool airborne = false;
};

struct Bot {
    physics::Mover mover;
    bool goal_on = false;
    glm::vec3 goal{0.f};               // walked toward (x, z) when goal_on
    std::optional<glm::vec3> last_hit; // attacker position of the last hit
    std::string anim_class = "assultrifle";
    std::string weapon; // the name of the weapon it carries
    Body body;
    std::optional<AnimState> anim;
    char death_variant = 'A';
    uint32_t team = 0;
    float heading = 0.f;   // yaw; walking direction (-sin, 0, -cos)
    float walk_time = 0.f; // time left on the current heading
    uint32_t rng = 0;      // xorshift32 state
    uint32_t seed = 0;
    uint32_t frames = 0;
    float anim_time = 0.f; // time not yet given to the animation
    float hp = 100.f;
    float dead_time = 0.f;
    float cooldown = 1.f; // counted down here; the game loop gives it meaning
    // Whether the game loop's bot fired (its muzzle flash's time left is `flash` below).
    bool shot = false;
    float retarget = 0.f; // time until the bot turns toward its goal again
    bool frozen = false;
    bool stand_still = false;
    bool weapon_changed = false;
    // Muzzle flash time left of its last shot, counted down by the game loop's upkeep; a rise is
    // a new shot.
    float flash = 0.f;
    // A bot the server hands to this client: its aim pitch, how long it has aimed at its
    // target, the time to its next sight check and that check's result, and whether a plant
    // or defuse has been announced to the server.
    float pitch = 0.f;
    float aim_time = 0.f;
    float sight_timer = 0.f;
    bool target_visible = false;
    bool arming = false;

    std::vector<glm::mat4> bones; // world matrices of the last pose
    std::vector<glm::mat4> skin;  // bones · inverse binds
    std::vector<hitbox::Capsule> capsules;
    glm::mat4 weapon_right{1.f};
    glm::mat4 weapon_left{1.f};

    Bot() = default;
    // A fresh bot standing at `pos`; its random state comes from qz::clock (seeded by tests).
    explicit Bot(glm::vec3 pos);

    // One frame: death, imposed animation, or wandering and walking with the mover; then the
    // body is animated (every other frame beyond 30 m, never when not visible) and posed.
    void update(const physics::TriGrid& grid, const physics::Regras& regras, const Clips& clips,
                const anim::Skeleton& skel, bool visible, float dt, float dist);
    // Pose, skin, capsules and weapon anchors from the body's current animation.
    void finish(const anim::Skeleton& skel, const physics::Regras& regras);
    // Binds the body's clips and sizes the pose's lists once (left empty: the bot has no pose
    // until it is first animated), so that walking into view later allocates nothing.
    void prepara(const Clips& clips, const anim::Skeleton& skel, const physics::Regras& regras);

    // Draws the next number in [0, 1) from the xorshift state.
    float draw();
    // The local player's jump start without item bonuses, when the body may jump.
    void try_jump(const physics::Regras& regras);
};

} // namespace qz::bots
