// One other player as this client shows it: roster data, the buffer of received state snapshots,
// the pose interpolated from it for the current frame, and the third-person body posed from that
// (animation, sound events, skinning and weapon matrices, hit capsules and the shot test against
// them). Game thread. Nothing here draws, plays sounds or sends.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

#include "base/json.h"
#include "match/royale.h"
#include "net/net.h"
#include "sim/bots/body.h"
#include "sim/hitbox.h"
#include "sim/physics/regras.h"

namespace qz::world {
struct WAn;
}

namespace qz::online {

// The wall test of a remote player's interpolation: distance to the nearest hit along a unit
// direction up to a maximum, or nothing.
using RayTest = std::function<std::optional<float>(glm::vec3 origem, glm::vec3 dir, float max)>;

// The wall test over a collision grid (anything with the grid's `raycast`). The grid is
// borrowed: the test must not outlive it, and runs on the thread that owns the grid.
template <class Grid> RayTest ray_test(const Grid& g) {
    return [&g](glm::vec3 o, glm::vec3 d, float max) -> std::optional<float> {
        if (auto h = g.raycast(o, d, max)) return h->dist;
        return std::nullopt;
    };
}

// One received state with its time on the session clock (seconds).
struct Snap {
    float t = 0;
    net::StEnt s;
};

// The last 32 snapshots, oldest first; a push onto a full buffer drops the oldest. Fixed
// storage, so that feeding and interpolating forty players a frame allocates nothing.
class Snaps {
  public:
    static constexpr size_t cap = 32;
    size_t size() const { return n_; }
    bool empty() const { return n_ == 0; }
    const Snap& operator[](size_t i) const { return v_[(ini_ + i) % cap]; } // 0 is the oldest
    const Snap& back() const { return (*this)[n_ - 1]; }
    void push_back(Snap s);
    void clear() { ini_ = n_ = 0; }

  private:
    std::array<Snap, cap> v_{};
    size_t ini_ = 0, n_ = 0;
};

// A pose that replaces the interpolated one (kill-cam and observer replays).
struct Forced {
    float move_x = 0, move_z = 0;
    float x = 0, y = 0, z = 0;
    float yaw = 0, pitch = 0;
    float eye = 0;
    bool crouched = false, dead = false, running = false;
};

struct Remote {
    // Roster data, from the player's entry when the session makes the remote.
    std::string id;
    std::string nick;
    int32_t team = 0;
    std::string chara;
    std::string weapon;    // weapon id of the roster entry
    size_t chara_slot = 0; // users clamp it to the world's last character
    // What the game loop chose `chara_slot` from (the world, its character count and the
    // roster data), so that it chooses again only when one of them changes.
    struct Escolha {
        const void* mundo = nullptr;
        size_t personagens = 0;
        int32_t team = 0;
        std::string chara;
        Json parts;
    };
    std::optional<Escolha> escolha;
    uint64_t rank = 0, vip = 0, nc = 0, fx = 0;
    std::string card;
    Json parts;
    float max_hp = 100;
    float hp = 100;
    std::optional<uint8_t> dino_kind; // 0..3 while the player is a creature
    bool zombie = false;
    char death_letter = 'A';
    std::optional<std::string> killer;
    uint64_t weapon_no = 0;
    bool helmet_hit = false; // the helmet has taken its one chance
    float helm_until = 0;    // session time until which every headshot is stopped
    std::vector<int64_t> items;
    float shield_until = 0;

    // Snapshots and pose.
    Snaps snaps;
    float delay = 0.12f; // how far behind now the pose is shown; set by every push
    bool fed = false;    // a snapshot arrived since the buffer was last cleared
    bool pose_ready = false;
    glm::vec3 pos{0.0f};
    float yaw = 0, pitch = 0; // yaw is not normalised
    bool crouched = false;
    uint32_t frames = 0;
    uint32_t late_frames = 0; // frames whose render time lay past the newest snapshot
    std::optional<Forced> forced;

    // Death and the local kill prediction.
    bool dead = false;
    uint32_t kill_predicted = 0;
    float predicted_at = 0;
    std::vector<float> pending_hits; // session time of each own hit the server has not answered
    // The local estimate of recent own hits (session time, damage) that the kill prediction
    // sums; entries older than 1.5 s are dropped by the next hit.
    std::vector<std::pair<float, float>> hit_marks;

    // The third-person body, posed by `update`.
    bots::Body body;
    std::string_view weapon_class = "assultrifle"; // "assultrifle", "handgun", "knife" or "throw"
    std::string anim_folder;                       // folder of the held weapon's clips
    std::string weapon_text;                       // the snapshot's weapon text last resolved
    bool attack_pending = false;                   // the server says this player fired
    float fired = 0; // seconds left of the "just fired" mark its last shot set (minimap)
    std::optional<std::string> attack_clip_pending;
    std::optional<std::string> attack_clip; // last set up; the kill-cam recorder takes it
    // One-shot upper-body clips for the next forced update; an absent entry ends the list.
    std::vector<std::optional<std::string>> late_setups;
    // Sound events for the loop, which consumes them: 0/1 first footfall, 2/3 second (bit 0 is
    // the left/right variant), 4 left the ground, 5 landed.
    std::vector<uint8_t> events;
    bool was_on_ground = true;
    float step_phase = 0;                  // seconds into the 0.666 s footstep cycle
    std::vector<glm::mat4> bones;          // world matrices of the posed skeleton
    std::vector<glm::mat4> skin;           // bones × inverse bind, for the renderer
    std::vector<hitbox::Capsule> capsules; // of the last pose that was not a replay
    glm::mat4 weapon_right{1.0f}, weapon_left{1.0f};
    std::optional<royale::Jump> jump;    // written by the battle-royale mode
    std::vector<anim::Twist> arm_twists; // reused by update for a zombie's raised arms

    // A received state at session time `t`, shown `delay` seconds late. Dropped while the
    // server's death stands, when not later than the newest, and when its time, position or
    // angles are not finite (a NaN would stay in the pose for good).
    void push(float t, net::StEnt s, float delay);
    // Appends a state of a player this client runs itself: no time order, dropped while dead
    // or when not finite. The session's `feed_local` calls it.
    void push_local(float t, net::StEnt s);
    // Empties the buffer; the next snapshot places the player without smoothing.
    void clear();
    // The pose at session time `now` (frame time `dt`): interpolated between the snapshots
    // around now - delay, extrapolated a little past the newest without entering walls (`ray`),
    // smoothed otherwise. Returns the snapshot nearest to the render time. The buffer must not
    // be empty.
    net::StEnt interp(float now, float dt, const RayTest& ray);

    // Advances the body by one frame: interpolation (or the forced replay pose), death and
    // revival, the weapon's upper-body clips, gait, footstep and landing events, the pose (raised
    // arms for a zombie, the battle-royale sky pose), skin, capsules (not for replays) and weapon
    // matrices. `skels` are the loaded characters' skeletons (entry `chara_slot`, clamped; null
    // entries are none); `wan` the world's third-person weapon names by lower-case key;
    // `killer_pos` turns a death animation away from the killer; `regras` widens heads for
    // capsules. Non-finite times or forced values change nothing.
    void update(const bots::Clips& clips, std::span<const anim::Skeleton* const> skels,
                const std::map<std::string, world::WAn>& wan, std::optional<glm::vec3> killer_pos,
                const RayTest& ray, float now, float dt, const physics::Regras& regras = {});

    // Where the ray origin + t·dir (dir of unit length, t <= max) first meets this player, and
    // which body part (hitbox codes, all six passed through); tested at `pos`, never at a forced
    // pose. Dead players and players never posed cannot be hit; creatures are upright cylinders
    // of their kind.
    std::optional<hitbox::Hit> shot(glm::vec3 origin, glm::vec3 dir, float max) const;
    // Undoes a kill this client predicted and the server has not confirmed: the player lives
    // again and has no killer. Pending hits are forgotten either way.
    void unpredict();
};

// The upper-body pose class of a weapon text that the world's weapon names do not know: the
// basic kit's keys, then a decimal item id's group digit, else "assultrifle".
std::string_view weapon_class_of(std::string_view weapon);

// The difference b - a of two angles brought into [-pi, pi].
float wrap_diff(float a, float b);

} // namespace qz::online
