// A remote player's third-person body: what `Remote::update` does each frame after the
// interpolation, the weapon class rules and the battle-royale sky pose.
#include <algorithm>
#include <cmath>

#include <fmt/format.h>
#include <glm/geometric.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>

#include "base/num.h"
#include "base/utf8.h"
#include "match/world.h"
#include "match/zumbi.h"
#include "online/remote.h"

namespace qz::online {
namespace {

// Footsteps of a running player: two footfalls in each cycle, the second half a cycle later.
constexpr float kCiclo = 0.666f;
constexpr float kPisada1 = 0.214452f;
constexpr float kPisada2 = 0.547452f;
constexpr float kAndando = 0.01f;      // squared movement input below which the player stands
constexpr float kZumbiOlhar = 0.5f;    // a zombie looks this much lower
constexpr uint32_t kMorteReplay = 7;   // death variant of a replayed body
constexpr float kPivoCeu = 0.94f;      // the sky pose turns the body about this height
constexpr float kArco = 0.99999976f;   // cosine past which two directions are the same
constexpr size_t kEventosReserva = 16; // sound events kept room for between two frames

constexpr std::string_view kClasses[] = {"assultrifle", "handgun", "knife", "throw"};

bool finito(const Forced& f) {
    for (float v : {f.move_x, f.move_z, f.x, f.y, f.z, f.yaw, f.pitch, f.eye})
        if (!std::isfinite(v)) return false;
    return true;
}

bool finito(glm::vec3 v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

bool finito(const royale::Jump& j) {
    return std::isfinite(j.jump_descent) && std::isfinite(j.jump_roll) &&
           std::isfinite(j.jump_blend) && std::isfinite(j.jump_phase);
}

bool igual_ascii(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::ranges::equal(a, b, [](char x, char y) {
               auto l = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
               return l(x) == l(y);
           });
}

// The class as one of our own constants, so the remote never holds a view into the world's
// table (which a later load replaces).
std::string_view classe_fixa(std::string_view k) {
    for (std::string_view c : kClasses)
        if (c == k) return c;
    return kClasses[0];
}

// The death variant of a player: the same for every death of the same id.
uint32_t variante(std::string_view id) {
    uint32_t h = 7;
    for (const unsigned char b : id)
        h = h * 31u + b;
    return h;
}

// ---- The battle-royale sky pose ----

struct Segmento {
    std::array<std::string_view, 2> pai;   // left, right
    std::array<std::string_view, 2> filho; // left, right
    bool braco;                            // the upper arm sways twice as far
    glm::vec3 paraquedas, queda, queda2;   // targets: parachute; free fall, and its steep form
};

constexpr Segmento kSegmentos[] = {
    {{"L_UpperArm", "R_UpperArm"},
     {"L_Forearm", "R_Forearm"},
     true,
     {-0.4f, 1.0f, 0.1f},
     {-1.0f, 0.25f, 0.25f},
     {-0.45f, -1.0f, 0.35f}},
    {{"L_Forearm", "R_Forearm"},
     {"L_Hand", "R_Hand"},
     false,
     {-0.1f, 1.0f, -0.15f},
     {-0.25f, 1.0f, 0.1f},
     {-0.3f, -1.0f, 0.3f}},
    {{"L_Thigh", "R_Thigh"},
     {"L_Calf", "R_Calf"},
     false,
     {-0.12f, -1.0f, -0.15f},
     {-0.3f, -1.0f, 0.15f},
     {-0.12f, -1.0f, 0.12f}},
    {{"L_Calf", "R_Calf"},
     {"L_Foot", "R_Foot"},
     false,
     {-0.08f, -1.0f, 0.06f},
     {-0.2f, -0.55f, 0.9f},
     {-0.1f, -1.0f, 0.2f}},
};

// The shortest rotation taking unit direction c to unit direction e.
glm::quat arco(glm::vec3 c, glm::vec3 e) {
    const float d = glm::dot(c, e);
    if (d > kArco) return glm::quat(1.f, 0.f, 0.f, 0.f);
    if (d < -kArco) {
        glm::vec3 eixo = glm::cross(c, glm::vec3(1.f, 0.f, 0.f));
        if (glm::dot(eixo, eixo) < 1e-6f) eixo = glm::cross(c, glm::vec3(0.f, 1.f, 0.f));
        return glm::angleAxis(glm::pi<float>(), glm::normalize(eixo));
    }
    const glm::vec3 x = glm::cross(c, e);
    return glm::normalize(glm::quat(1.f + d, x.x, x.y, x.z));
}

bool abaixo(const anim::Skeleton& skel, size_t i, size_t raiz) {
    // Parents precede children, so the walk only goes down in index and ends.
    for (int64_t j = static_cast<int64_t>(i); j >= 0;) {
        if (static_cast<size_t>(j) == raiz) return true;
        const int32_t p = skel.parents[static_cast<size_t>(j)];
        if (p >= j) return false;
        j = p;
    }
    return false;
}

glm::mat4 em_volta(glm::vec3 q, const glm::mat4& r) {
    return glm::translate(glm::mat4(1.f), q) * r * glm::translate(glm::mat4(1.f), -q);
}

void ceu(const royale::Jump& j, const anim::Skeleton& skel, glm::vec3 pos, float yaw,
         std::vector<glm::mat4>& ossos) {
    const float w = std::clamp(j.jump_blend, 0.f, 1.f);
    const float v = j.jump_descent, t = j.jump_phase;
    const bool aberto = j.chute_open;
    const float f = aberto ? 1.4f : 3.1f;
    const float a = aberto ? 0.06f : 0.05f;
    const float base = aberto ? 0.12f * v : 0.25f * std::max(v, 0.f) + 1.25f;
    const float rolar = aberto ? -0.15f : -0.35f;
    const float mistura = aberto ? 0.f : std::max(v, 0.f);

    const float s = w * w * (3.f - 2.f * w);
    const float inclina = a * std::sin(t * f) - base;
    const float giro = j.jump_roll * rolar;
    const glm::vec3 X(1, 0, 0), Y(0, 1, 0), Z(0, 0, 1);
    // Tilt and roll in the body's own heading.
    const glm::quat rumo =
        glm::angleAxis(yaw, Y) * glm::angleAxis(s * inclina, X) * glm::angleAxis(s * giro, Z);
    const glm::mat4 corpo = em_volta(pos + glm::vec3(0.f, kPivoCeu, 0.f),
                                     glm::mat4_cast(rumo * glm::angleAxis(-yaw, Y)));
    for (glm::mat4& m : ossos)
        m = corpo * m;

    for (size_t k = 0; k < std::size(kSegmentos); ++k) {
        const Segmento& seg = kSegmentos[k];
        for (size_t lado = 0; lado < 2; ++lado) {
            const std::optional<int32_t> pai = skel.find(seg.pai[lado]);
            const std::optional<int32_t> filho = skel.find(seg.filho[lado]);
            if (!pai || !filho || *pai < 0 || *filho < 0) continue;
            const auto ip = static_cast<size_t>(*pai), ic = static_cast<size_t>(*filho);
            if (ip >= ossos.size() || ic >= ossos.size()) continue;

            glm::vec3 alvo =
                aberto ? seg.paraquedas : seg.queda + (seg.queda2 - seg.queda) * mistura;
            const float balanco =
                std::sin(float(k + 6) * t + 1.7f * float(k)) * (seg.braco ? 0.12f : 0.06f);
            alvo.y += balanco;
            alvo.z += 0.7f * balanco;
            alvo.x *= lado == 0 ? 1.f : -1.f;
            const glm::vec3 d = glm::normalize(rumo * alvo);
            const glm::vec3 q(ossos[ip][3]);
            const glm::vec3 c = glm::normalize(glm::vec3(ossos[ic][3]) - q);
            if (!finito(d) || !finito(c)) continue;
            const glm::vec3 e = glm::normalize(s * d + (1.f - s) * c);
            if (!finito(e)) continue;
            const glm::mat4 g = em_volta(q, glm::mat4_cast(arco(c, e)));
            for (size_t i = ip; i < ossos.size(); ++i)
                if (abaixo(skel, i, ip)) ossos[i] = g * ossos[i];
        }
    }
}

} // namespace

std::string_view weapon_class_of(std::string_view w) {
    if (igual_ascii(w, "k400")) return "throw";
    if (igual_ascii(w, "k5")) return "handgun";
    if (igual_ascii(w, "m7")) return "knife";
    if (const std::optional<int64_t> id = decimal<int64_t>(w)) {
        // Truncating remainder and quotient: a negative id gives a negative group.
        switch ((*id % 10'000'000) / 100'000) {
        case 2:
            return "handgun";
        case 3:
            return "knife";
        case 4:
        case 5:
            return "throw";
        default:
            break;
        }
    }
    return "assultrifle";
}

void Remote::update(const bots::Clips& clips, std::span<const anim::Skeleton* const> skels,
                    const std::map<std::string, world::WAn>& wan,
                    std::optional<glm::vec3> killer_pos, const RayTest& ray, float now, float dt,
                    const physics::Regras& regras) {
    if (snaps.empty() && !forced) return;
    if (!std::isfinite(now) || !std::isfinite(dt) || (forced && !finito(*forced))) return;
    // Room for every event one update can add (a landing and two footfalls) and more, made at
    // the first update: a long frame that adds several at once must not allocate.
    if (events.capacity() < kEventosReserva) events.reserve(kEventosReserva);
    if (killer_pos && !finito(*killer_pos)) killer_pos.reset();
    const float passo = std::max(dt, 0.f);
    fired = std::max(fired - passo, 0.f);

    const anim::Skeleton* sk =
        skels.empty() ? nullptr : skels[std::min(chara_slot, skels.size() - 1)];
    if (!sk) {
        if (!forced) interp(now, dt, ray);
        return;
    }
    const anim::Skeleton& skel = *sk;

    const glm::vec3 pos0 = pos;
    const float yaw0 = yaw, pitch0 = pitch;
    const bool crouched0 = crouched;
    if (forced) {
        if (!snaps.empty() && !dead) interp(now, dt, ray);
        const Forced& f = *forced;
        pos = {f.x, f.y, f.z};
        yaw = f.yaw;
        pitch = f.pitch;
        crouched = f.crouched;
        if (f.dead) {
            if (!body.dead)
                body.die(clips, skel, killer_pos, death_letter, kMorteReplay, pos.x, pos.z, yaw);
        } else {
            if (body.dead) body.revive();
            if (anim_folder.empty()) anim_folder = "assultrifle";
            for (const std::optional<std::string>& n : late_setups) {
                if (!n) break;
                body.set_up(clips, *n, true, skel);
            }
            late_setups.clear();
        }
        attack_pending = false;
        attack_clip_pending.reset();
        body.animate(clips, skel, f.running, f.crouched, true, anim_folder, f.dead ? 0.f : f.move_x,
                     f.dead ? 0.f : f.move_z, passo);
    } else if (dead) {
        // The body stays where it fell: no interpolation.
        attack_pending = false;
        attack_clip_pending.reset();
        if (!body.dead)
            body.die(clips, skel, killer_pos, death_letter, variante(id), pos.x, pos.z, yaw);
        body.animate(clips, skel, false, false, true, anim_folder, 0.f, 0.f, passo);
    } else {
        if (body.dead) {
            body.revive();
            killer.reset();
        }
        const net::StEnt s = interp(now, dt, ray);

        if (s.weapon != weapon_text || anim_folder.empty()) {
            weapon_text = s.weapon;
            const auto it = wan.find(utf8_lower(weapon_text));
            if (it != wan.end()) {
                weapon_class = classe_fixa(it->second.kind);
                anim_folder = it->second.class_dir;
            } else {
                weapon_class = weapon_class_of(weapon_text);
                anim_folder = weapon_class;
            }
            // An entry without a folder would name clips under "/Common" and be resolved again
            // every frame.
            if (anim_folder.empty()) anim_folder = weapon_class;
            body.set_up(clips, fmt::format("{}/Common/Up_AttackIdle.q8a", anim_folder), false,
                        skel);
        }

        if (attack_pending) {
            attack_pending = false;
            fired = 0.1f;
            attack_clip_pending = fmt::format("{}/Common/Up_Attack.q8a", anim_folder);
        }
        if (attack_clip_pending) {
            body.set_up(clips, *attack_clip_pending, true, skel);
            attack_clip = std::move(attack_clip_pending);
            attack_clip_pending.reset();
        }

        body.animate(clips, skel, s.running, s.crouched, s.on_ground, anim_folder, s.move_x,
                     s.move_z, passo);

        if (s.on_ground != was_on_ground) events.push_back(s.on_ground ? 5 : 4);
        was_on_ground = s.on_ground;
        const bool passos = s.move_x * s.move_x + s.move_z * s.move_z >= kAndando && s.on_ground &&
                            s.running && !s.crouched;
        if (passos) {
            const float p = step_phase + passo;
            const auto lado = static_cast<uint8_t>(frames % 2);
            if (step_phase < kPisada1 && p >= kPisada1) events.push_back(lado);
            if (step_phase < kPisada2 && p >= kPisada2) events.push_back(lado + 2);
            // fmod rather than one subtraction: a long frame (a pause) must not leave the phase
            // past the cycle for many frames.
            step_phase = p >= kCiclo ? std::fmod(p, kCiclo) : p;
        } else {
            step_phase = 0;
        }
    }

    float olhar = pitch;
    arm_twists.clear();
    if (zombie) {
        olhar = pitch - kZumbiOlhar;
        const auto& up = body.upper.current;
        if (!(up && up->once && !up->ended()))
            zumbi::bracos(skel, {std::cos(yaw), 0.f, -std::sin(yaw)}, arm_twists);
    }
    if (dino_kind) olhar = 0;
    body.pose(skel, pos, arm_twists, bones, yaw, olhar);

    if (jump && jump->jump_blend > 0 && finito(*jump) && bones.size() == skel.size())
        ceu(*jump, skel, pos, yaw, bones);

    if (bones.size() == skel.size() && skel.inv_binds.size() == skel.size()) {
        skin.resize(bones.size());
        for (size_t i = 0; i < bones.size(); ++i)
            skin[i] = bones[i] * skel.inv_binds[i];
    } else {
        skin.clear();
    }

    if (forced) {
        pos = pos0;
        yaw = yaw0;
        pitch = pitch0;
        crouched = crouched0;
    } else {
        hitbox::caps(skel, bones, regras, capsules);
    }

    // Kept as strings: the anchor map is keyed by std::string, and these names are too long to
    // be built every frame without allocating.
    static const std::string kDireita = "WeaponPointDummyRight", kEsquerda = "WeaponPointDummyLeft";
    auto ancora = [&](const std::string& nome) -> std::optional<glm::mat4> {
        const auto it = skel.anchors.find(nome);
        if (it == skel.anchors.end() || it->second.bone < 0) return std::nullopt;
        const auto b = static_cast<size_t>(it->second.bone);
        if (b >= bones.size()) return std::nullopt;
        return bones[b] * it->second.m;
    };
    const std::optional<glm::mat4> direita = ancora(kDireita);
    if (direita) weapon_right = *direita;
    if (const std::optional<glm::mat4> esquerda = ancora(kEsquerda))
        weapon_left = *esquerda;
    else if (direita)
        weapon_left = *direita;
}

} // namespace qz::online
