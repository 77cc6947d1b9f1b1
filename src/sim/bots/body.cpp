/*
 * Picks clips by building their names from the body's state, and blends a lower and an upper layer
 * into bone matrices. `animate` chooses and advances both layers each frame, `set_up` puts a
 * weapon action on the upper one, and `pose` reads whatever they hold. A missing clip leaves the
 * layer playing what it had. `die` switches the body to the lower layer alone until `revive`.
 * Clips reach the layers bound to a skeleton, mostly through the cache in `ligado`, which
 * `prepara` can fill ahead of time.
 */
#include "sim/bots/body.h"

#include <algorithm>
#include <cmath>
#include <string>

#include <glm/gtc/matrix_transform.hpp>

namespace qz::bots {
namespace {

constexpr float kFadeLow = 0.15f;
constexpr float kFadeUp = 0.1f;
constexpr float kLandTime = 0.22f;
constexpr std::string_view kJumpStart = "Low_JumpStart.q8a";
constexpr std::string_view kJumpEnd = "Low_JumpEnd.q8a";

char lower_ascii(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool ends_with_nocase(std::string_view s, std::string_view suffix) {
    if (suffix.size() > s.size()) return false;
    const size_t off = s.size() - suffix.size();
    for (size_t i = 0; i < suffix.size(); ++i)
        if (lower_ascii(s[off + i]) != lower_ascii(suffix[i])) return false;
    return true;
}

bool starts_with_nocase(std::string_view s, std::string_view prefix) {
    if (prefix.size() > s.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i)
        if (lower_ascii(s[i]) != lower_ascii(prefix[i])) return false;
    return true;
}

// A death clip answers the query (already lower case) when its last path segment is the query,
// at most one decimal digit, then ".q8a".
bool death_match(std::string_view name, std::string_view query) {
    // For the query "stand_deathfronta", "x/Stand_DeathFrontA1.q8a" leaves "1.q8a" and matches;
    // "Stand_DeathFrontA12.q8a" has two digits before the extension and does not.
    const size_t slash = name.rfind('/');
    const std::string_view seg = slash == std::string_view::npos ? name : name.substr(slash + 1);
    if (!starts_with_nocase(seg, query)) return false;
    const std::string_view rest = seg.substr(query.size());
    if (!ends_with_nocase(rest, ".q8a")) return false;
    const size_t mid = rest.size() - 4;
    return mid == 0 || (mid == 1 && rest[0] >= '0' && rest[0] <= '9');
}

// Upper-body stand-ins for a file a weapon folder lacks, tried in order.
std::vector<std::string> alternatives(std::string_view dir, std::string_view file) {
    std::vector<std::string> names;
    if (file == "Up_Move_AttackIdle.q8a")
        names = {"Up_Move_AttackIdle_Right.q8a", "Up_Move.q8a", "Up_AttackIdle.q8a",
                 "Up_AttackIdle_Right.q8a", "Up_Idle.q8a"};
    else if (file == "Up_AttackIdle.q8a")
        names = {"Up_AttackIdle_Right.q8a", "Up_Idle.q8a"};
    else if (file == "Up_AttackStab.q8a")
        names = {"Up_Attack_Stab.q8a"};
    else if (file == "Up_Attack.q8a")
        names = {"Up_Attack_A.q8a", "Up_Attack_Right.q8a", "Up_Install.q8a"};
    else if (file == "Up_Reload.q8a")
        names = {"Up_ReloadA.q8a", "Up_ReloadB.q8a", "Up_Reload_Right.q8a"};
    std::vector<std::string> out;
    out.reserve(names.size() + 2);
    for (const std::string& n : names)
        out.push_back(std::string(dir) + "/" + n);
    if (file == "Up_Reload.q8a") {
        // Falls back from a specific weapon folder to its class: "rifle/abc" gives
        // "rifle/Common/Up_Reload.q8a".
        const size_t cut = dir.find('/');
        if (cut != std::string_view::npos)
            out.push_back(std::string(dir.substr(0, cut)) + "/Common/Up_Reload.q8a");
    }
    // The last resort for both idle poses is one shared folder, so a weapon class without its own
    // idle clips can still hold a weapon.
    if (file.find("AttackIdle") != std::string_view::npos)
        out.push_back("assultrifle/Common/" + std::string(file));
    return out;
}

} // namespace

anim::ClipRef Clips::find(std::span<const anim::ClipRef> list, std::string_view name) {
    // Matching the end of the name lets a stored clip carry extra leading folders; null entries
    // are skipped, and the first match in list order wins.
    for (const anim::ClipRef& c : list)
        if (c && ends_with_nocase(c->name, name)) return c;
    return nullptr;
}

void Body::set_up(const Clips& clips, std::string_view path, bool force,
                  const anim::Skeleton& skel) {
    if (!force && upper.current && upper.current->name == path) return;
    anim::ClipRef clip = Clips::find(clips.up, path);
    if (!clip) {
        const size_t slash = path.rfind('/');
        const std::string_view dir = slash == std::string_view::npos ? "" : path.substr(0, slash);
        const std::string_view file =
            slash == std::string_view::npos ? path : path.substr(slash + 1);
        for (const std::string& alt : alternatives(dir, file))
            if ((clip = Clips::find(clips.up, alt))) break;
    }
    if (!clip) return;
    // Played under the requested name so the next request for it is recognised as current.
    upper.play_kept(path, ligado(clip, skel), force, kFadeUp, 1.f);
}

void Body::animate(const Clips& clips, const anim::Skeleton& skel, bool running, bool crouching,
                   bool grounded, std::string_view wclass, float strafe, float forward, float dt) {
    // A dead body only runs its death clip forward; stance, jump and weapon choices are skipped so
    // that nothing replaces it.
    if (dead) {
        lower.advance(dt);
        return;
    }
    const std::string_view stance = crouching ? "Sit" : "Stand";
    const float m = strafe * strafe + forward * forward;

    bool lower_ground = true;
    if (in_air && grounded) {
        in_air = false;
        // The touchdown frame already spends its own time: with dt 0.02 the landing has 0.20 s
        // left.
        land = kLandTime - dt;
    } else {
        in_air = !grounded;
        if (land > 0.f) land -= dt;
        if (!grounded) {
            lower_ground = false;
            // The jump clip starts once per jump and then runs on; without the name test it would
            // be requested again on each airborne frame.
            if (!(lower.current && lower.current->name == kJumpStart))
                if (anim::ClipRef c = Clips::find(clips.low, kJumpStart))
                    lower.play_kept(kJumpStart, ligado(c, skel), false, kFadeLow, 1.f);
        }
    }

    if (lower_ground) {
        std::string& name = low_name_;
        name.assign("Low_");
        name += stance;
        // `m` is a squared length, so 0.01 means an input of 0.1; anything weaker counts as
        // standing.
        if (m >= 0.01f) {
            name += running ? "_Move" : "_Walk";
            const size_t before = name.size();
            // Each axis adds its word only above 0.3. Standing and running with forward -1 and
            // strafe 0.5 gives "Low_Stand_MoveFrontRight.q8a".
            if (forward < 0.f && std::abs(forward) > 0.3f) name += "Front";
            if (forward > 0.f && std::abs(forward) > 0.3f) name += "Back";
            if (strafe > 0.f && std::abs(strafe) > 0.3f) name += "Right";
            if (strafe < 0.f && std::abs(strafe) > 0.3f) name += "Left";
            // Slow movement can pass the test on `m` while neither axis exceeds 0.3, such as
            // strafe 0.2 alone; it still needs a direction to form a clip name.
            if (name.size() == before) name += "Front";
            name += ".q8a";
        } else if (land > 0.f && Clips::find(clips.low, kJumpEnd)) {
            // The landing clip shows only while nearly still. Movement takes the walking branch at
            // once, though `land` keeps counting down.
            name.assign(kJumpEnd);
        } else {
            name += "_Idle.q8a";
        }
        if (!(lower.current && lower.current->name == name))
            if (anim::ClipRef c = Clips::find(clips.low, name))
                lower.play_kept(name, ligado(c, skel), false, kFadeLow, 1.f);
    }

    // A play-once action such as an attack runs to its end before the idle or moving weapon pose
    // returns.
    if (!upper.current || !upper.current->once || upper.current->ended()) {
        up_path_.assign(wclass);
        up_path_ += m > 0.01f ? "/Common/Up_Move_AttackIdle.q8a" : "/Common/Up_AttackIdle.q8a";
        set_up(clips, up_path_, false, skel);
    }
    lower.advance(dt);
    upper.advance(dt);
}

void Body::pose(const anim::Skeleton& skel, glm::vec3 pos, std::span<const anim::Twist> extra,
                std::vector<glm::mat4>& out, float yaw, float pitch) {
    // Models are authored z-up.
    const glm::mat4 model =
        glm::rotate(glm::rotate(glm::translate(glm::mat4(1.f), pos), yaw, glm::vec3(0, 1, 0)),
                    -glm::half_pi<float>(), glm::vec3(1, 0, 0));
    const anim::Srcs low = lower.srcs();
    if (dead) {
        // The lower layer serves both halves of the body, and neither the extra twists nor the aim
        // pitch is applied.
        anim::pose_mix(skel, model, low, low, {}, out);
        return;
    }
    twists_.assign(extra.begin(), extra.end());
    int32_t spine[3];
    size_t k = 0;
    for (const char* name : {"Spine1", "Spine2", "Spine3"}) {
        const std::optional<int32_t> b = skel.find(name);
        if (!b) {
            // Missing bones before the first one found are skipped, but a gap after it ends the
            // search, so the pitch is spread over a run of consecutive names.
            if (k > 0) break;
            continue;
        }
        spine[k++] = *b;
    }
    if (k > 0 && pitch != 0.f) {
        // The axis is the body's sideways direction after the yaw, (1, 0, 0) at yaw 0. Dividing by
        // the bone count keeps the total bend equal to `pitch`: 0.6 over three bones is 0.2 each.
        const glm::vec3 axis(std::cos(yaw), 0.f, -std::sin(yaw));
        const glm::quat r = glm::angleAxis(pitch / static_cast<float>(k), axis);
        for (size_t i = 0; i < k; ++i)
            twists_.push_back({spine[i], r});
    }
    anim::pose_mix(skel, model, low, upper.srcs(), twists_, out);
}

void Body::die(const Clips& clips, const anim::Skeleton& skel, std::optional<glm::vec3> attacker,
               char kind, uint32_t rnd, float x, float z, float yaw) {
    std::string_view side = "Front";
    if (attacker) {
        const float dx = attacker->x - x, dz = attacker->z - z;
        // The floor avoids dividing by zero when the attacker stands at the same x and z.
        const float len = std::max(std::sqrt(dx * dx + dz * dz), 1e-6f);
        const float s = std::sin(yaw), c = std::cos(yaw);
        // Cosine of the angle between the facing direction and the attacker. At yaw 0 the body
        // faces -z, so an attacker at dz = -5 gives 1. The 0.7071 limits are 45 degrees, which
        // makes front and back quarter circles.
        const float ahead = (-s * dx - c * dz) / len;
        if (ahead > 0.7071f)
            side = "Front";
        else if (ahead < -0.7071f)
            side = "Back";
        else
            side = (c * dx - s * dz) / len > 0.f ? "Left" : "Right";
    }
    std::string query = "stand_death" + std::string(side);
    query.push_back(kind);
    for (char& ch : query)
        ch = lower_ascii(ch);

    // Counting first lets `rnd` choose evenly by index without building a list: with 3 variants,
    // rnd 7 takes index 1, the second match in list order.
    size_t count = 0;
    for (const anim::ClipRef& c : clips.death)
        if (c && death_match(c->name, query)) ++count;
    anim::ClipRef pick;
    if (count > 0) {
        size_t want = rnd % count;
        for (const anim::ClipRef& c : clips.death) {
            if (!c || !death_match(c->name, query)) continue;
            if (want-- == 0) {
                pick = c;
                break;
            }
        }
    } else {
        // With no matching variant, the front clip stands in, then whichever death clip comes
        // first. If there is none, the body is still marked dead, with both layers stopped.
        pick = Clips::find(clips.death, "Stand_DeathFrontA1.q8a");
        if (!pick && !clips.death.empty()) pick = clips.death.front();
    }
    lower.stop();
    upper.stop();
    dead = true;
    if (pick) lower.play("morte", anim::Bound(std::move(pick), skel), true, 0.f, 1.f);
}

// Returns the cached binding, or makes it on first use. The reference points into a vector that a
// later call may grow or clear, so use it before calling again.
const anim::Bound& Body::ligado(const anim::ClipRef& c, const anim::Skeleton& skel) {
    // Bindings belong to one skeleton, told apart by address; a different one empties the whole
    // cache.
    if (skel_ != &skel) {
        ligados_.clear();
        skel_ = &skel;
    }
    for (const auto& [clip, b] : ligados_)
        if (clip == c.get()) return b;
    ligados_.emplace_back(c.get(), anim::Bound(c, skel));
    return ligados_.back().second;
}

void Body::prepara(const Clips& clips, const anim::Skeleton& skel) {
    size_t nome = 0;
    for (const auto* lista : {&clips.low, &clips.up, &clips.death})
        for (const anim::ClipRef& c : *lista)
            if (c) {
                // Called only to fill the cache, so the returned binding is ignored.
                ligado(c, skel);
                nome = std::max(nome, c->name.size());
            }
    // Room for the longest clip name and for the names built from the weapon class.
    nome = std::max<size_t>(nome, 64);
    low_name_.reserve(nome);
    up_path_.reserve(nome);
    lower.reserva(skel, 3, nome);
    upper.reserva(skel, 3, nome);
}

// Clearing `in_air` and `land` keeps a body that died in mid-air from playing a landing on its
// return. The bound clips stay cached, so coming back needs no new binding.
void Body::revive() {
    lower.stop();
    upper.stop();
    in_air = false;
    land = 0.f;
    dead = false;
}

} // namespace qz::bots
