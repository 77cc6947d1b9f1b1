// A remote player fed the state frames of one binary server message (as the frame hands them
// to the player's buffer, at their sender times) and posed at a few render times around them,
// against a wall test that sometimes hits: whatever the frames hold, the pose stays finite.
// Then its third-person body as the game loop runs it over those snapshots (`Remote::update`
// with the fixture body's skeleton and clip packs, dados/), alive, attacking, as a zombie, in
// the sky, as a creature and dead, and the shot test against it (`Remote::shot`) from around
// it: one update adds at most three sound events; while every snapshot stays within a map's
// reach the posed bones, skin, capsules and weapon matrices are finite; a hit lies on the ray
// within its length on a known body part.
#include <cmath>
#include <map>
#include <memory>

#include "base/bytes.h"
#include "base/json.h"
#include "content/anim.h"
#include "content/chara.h"
#include "content/qzm.h"
#include "fuzz.h"
#include "match/world.h"
#include "net/net.h"
#include "online/remote.h"

namespace qz::fuzz {
namespace {

struct Corpo {
    anim::Skeleton skel;
    bots::Clips clips;
    bool ok = false;
};

std::vector<anim::ClipRef> pacote(const char* nome) {
    std::vector<anim::ClipRef> out;
    auto doc = json::le(arquivo(std::string("dados/clipes/") + nome));
    if (!doc) return out;
    for (anim::Clip& c : anim::parse_clips(*doc))
        out.push_back(std::make_shared<const anim::Clip>(std::move(c)));
    return out;
}

// The fixture body read as the world loader reads a character's: its skeleton and clips.
const Corpo& corpo() {
    static const Corpo c = [] {
        Corpo r;
        const std::string b = arquivo("dados/corpo.qzm");
        auto m = qzm::parse(ByteView(reinterpret_cast<const uint8_t*>(b.data()), b.size()));
        if (!m) return r;
        auto e = chara::esqueleto(std::span(&*m, 1));
        if (!e) return r;
        r.skel = std::move(e->skel);
        r.clips.low = pacote("low");
        r.clips.death = pacote("morte");
        for (const char* up : {"rifle", "pistola", "faca", "granada"})
            for (anim::ClipRef& k : pacote(up))
                r.clips.up.push_back(std::move(k));
        r.ok = !r.clips.low.empty();
        return r;
    }();
    return c;
}

// The game loop's frames over the snapshots, then shots at the body from around it.
void corpo_do_remoto(online::Remote r, float ultimo, bool perto, const online::RayTest& parede) {
    const Corpo& c = corpo();
    if (!c.ok) return;
    const anim::Skeleton* skels[] = {&c.skel, nullptr};
    const std::map<std::string, world::WAn> wan = {
        {"m4a1", {"Assault", "M4A1", "assultrifle"}},
        {"k5", {"HandGun", "K5", "handgun"}},
        {"faca", {"", "Common", "knife"}},
    };
    const physics::Regras regras{.lua = false, .royale = false, .cabecao = true};
    float agora = ultimo - 0.5f;
    for (int etapa = 0; etapa < 7; ++etapa) {
        switch (etapa) {
        case 1:
            r.attack_pending = true;
            break;
        case 2:
            r.zombie = true;
            break;
        case 3:
            r.zombie = false;
            r.jump = royale::Jump{};
            r.jump->jump_blend = 1;
            r.jump->jump_descent = 0.5f;
            r.jump->jump_phase = 0.3f;
            break;
        case 4:
            r.jump.reset();
            r.dino_kind = static_cast<uint8_t>(r.frames % 4);
            break;
        case 5:
            r.dino_kind.reset();
            r.chara_slot = 1; // a character without a skeleton
            break;
        case 6:
            r.chara_slot = 0;
            r.dead = true;
            break;
        default:
            break;
        }
        for (int f = 0; f < 4; ++f) {
            agora += 0.1f;
            r.events.clear();
            r.update(c.clips, skels, wan, r.pos + glm::vec3(3, 0, 1), parede, agora, 0.1f, regras);
            if (r.events.size() > 3) __builtin_trap();
            if (!perto) continue;
            for (const glm::mat4& m : r.bones)
                if (!finito(m)) __builtin_trap();
            for (const glm::mat4& m : r.skin)
                if (!finito(m)) __builtin_trap();
            for (const hitbox::Capsule& k : r.capsules)
                if (!finito(k.a) || !finito(k.b) || !std::isfinite(k.radius)) __builtin_trap();
            if (!finito(r.weapon_right) || !finito(r.weapon_left)) __builtin_trap();
        }
        for (const glm::vec3 de :
             {glm::vec3(5, 1.5f, 0), glm::vec3(0, 1, -4), glm::vec3(-2, 3, 2)}) {
            const glm::vec3 origem = r.pos + de;
            const glm::vec3 alvo = r.pos + glm::vec3(0, 1, 0) - origem;
            if (!finito(origem) || glm::length(alvo) == 0) continue;
            const glm::vec3 dir = glm::normalize(alvo);
            if (!finito(dir)) continue;
            if (auto h = r.shot(origem, dir, 50.f))
                if (!(h->dist >= 0 && h->dist <= 50.f) || h->part > hitbox::kFoot) __builtin_trap();
        }
    }
}

} // namespace

int remoto(const uint8_t* data, size_t size) {
    online::Remote r;
    r.id = "p1";
    float ultimo = 0;
    // A map spans a few hundred metres: a player far beyond stands nowhere a match can show.
    bool perto = true;
    for (const net::St& st : net::dec_frame(ByteView(data, size))) {
        for (const net::StEnt& e : st.ents) {
            ultimo = static_cast<float>(st.t / 1000.0);
            for (float v : {e.x, e.y, e.z})
                if (!(std::fabs(v) <= 1e5f)) perto = false;
            r.push(ultimo, e, 0.1f);
        }
    }
    if (r.snaps.empty()) return 0;
    const online::RayTest parede = [](glm::vec3, glm::vec3, float max) -> std::optional<float> {
        if (max > 1) return 0.5f;
        return std::nullopt;
    };
    for (float d : {-1.0f, 0.0f, 0.05f, 0.15f, 0.3f, 5.0f}) {
        r.interp(ultimo + d, 1.0f / 60.0f, parede);
        if (!std::isfinite(r.pos.x) || !std::isfinite(r.pos.y) || !std::isfinite(r.pos.z) ||
            !std::isfinite(r.yaw) || !std::isfinite(r.pitch))
            __builtin_trap();
    }
    corpo_do_remoto(std::move(r), ultimo, perto, parede);
    return 0;
}

} // namespace qz::fuzz
