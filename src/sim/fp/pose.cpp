// The view's matrices: arms, weapon and left-hand weapon posed from their layers, all moved so
// that the neck (plus the caller's offset) is the origin of view space.
#include <array>
#include <cmath>
#include <string>

#include <glm/gtc/matrix_transform.hpp>

#include "content/chara.h"
#include "sim/fp/fp.h"

namespace qz::fp {
namespace {

// The arms model's bones are Z-up; view space is Y-up. Spelled as the single-precision
// columns of a -90 degree turn about X so that poses match bit for bit.
const glm::mat4 R{{1.f, 0.f, 0.f, 0.f},
                  {0.f, -4.371139e-8f, -1.f, 0.f},
                  {0.f, 1.f, -4.371139e-8f, 0.f},
                  {0.f, 0.f, 0.f, 1.f}};

struct Pega {
    glm::quat r;
    glm::vec3 t;
};
// Where the left hand grips a weapon whose clip leaves the grip bone alone.
Pega pega(bool female) {
    return female ? Pega{glm::normalize(glm::quat(0.919f, -0.234f, 0.104f, -0.298f)),
                         {-0.028f, -0.013f, 0.024f}}
                  : Pega{glm::normalize(glm::quat(0.897f, -0.123f, 0.255f, -0.339f)),
                         {-0.007f, -0.023f, 0.037f}};
}

const glm::mat4& inv(const anim::Skeleton& s, size_t i) {
    static const glm::mat4 id{1.f};
    return i < s.inv_binds.size() ? s.inv_binds[i] : id;
}

// Bone matrices of a weapon skeleton in its own space; bone `g` (when set) takes the grip.
void pose_arma(const anim::Skeleton& s, std::span<const anim::Source> srcs,
               std::optional<std::pair<int32_t, Pega>> g, std::vector<glm::mat4>& out) {
    const size_t n = std::min(s.parents.size(), s.rest.size());
    out.clear();
    for (size_t i = 0; i < n; ++i) {
        anim::TRS x = anim::mix(s.rest, i, srcs);
        if (g && static_cast<size_t>(g->first) == i) {
            x.r = g->second.r;
            x.t = g->second.t;
        }
        const int32_t p = s.parents[i];
        const glm::mat4 m = x.mat();
        out.push_back(p >= 0 && static_cast<size_t>(p) < i ? out[p] * m : m);
    }
}

// The anchor's bone and matrix when the arms have it and the bone is posed.
const anim::Anchor* ancora(const anim::Skeleton& s, const std::string& nome, size_t ossos) {
    const auto it = s.anchors.find(nome);
    if (it == s.anchors.end() || it->second.bone < 0 ||
        static_cast<size_t>(it->second.bone) >= ossos)
        return nullptr;
    return &it->second;
}

} // namespace

const std::string& ancora_direita() {
    static const std::string n = "WeaponPointDummyRight";
    return n;
}
const std::string& ancora_esquerda() {
    static const std::string n = "WeaponPointDummyLeft";
    return n;
}

void Fp::matrizes(const chara::CharaData& arms, const glm::vec3& offset) {
    const anim::Skeleton& sk = arms.skeleton;

    // 1. Arms. With the left hand playing, each bone follows the first layer that moves it.
    if (!left_layer.current) {
        anim::pose_mix(sk, R, {}, arms_layer.srcs(), {}, arms_pose);
    } else {
        std::array<anim::Source, 4> todas{};
        size_t k = 0;
        for (const auto& l : {arms_layer.srcs(), left_layer.srcs()})
            for (const anim::Source& s : l)
                todas[k++] = s;
        const size_t n = std::min(sk.parents.size(), sk.rest.size());
        arms_pose.clear();
        for (size_t i = 0; i < n; ++i) {
            std::array<anim::Source, 4> usadas{};
            size_t u = 0;
            for (size_t j = 0; j < k; ++j)
                if (todas[j].bound && todas[j].bound->track(i)) usadas[u++] = todas[j];
            const glm::mat4 m = anim::mix(sk.rest, i, std::span(usadas.data(), u)).mat();
            const int32_t p = sk.parents[i];
            arms_pose.push_back(p >= 0 && static_cast<size_t>(p) < i ? arms_pose[p] * m : R * m);
        }
    }

    // 2, 3. The neck is the origin.
    glm::vec3 n(0.f, 1.5f, 0.f);
    if (const auto b = sk.find("Neck");
        b && *b >= 0 && static_cast<size_t>(*b) < arms_pose.size()) {
        n = glm::vec3(arms_pose[*b][3]);
        neck_ok = 1;
        neck = n + offset;
    } else {
        neck_ok = 0;
    }
    const glm::mat4 v = glm::translate(glm::mat4(1.f), -(n + offset));

    // 4, 5.
    arms_skin.clear();
    for (size_t i = 0; i < arms_pose.size(); ++i)
        arms_skin.push_back(v * arms_pose[i] * inv(sk, i));
    if (const anim::Anchor* a =
            ancora(sk, left_hand ? ancora_esquerda() : ancora_direita(), arms_pose.size()))
        wpn_mat = v * arms_pose[a->bone] * a->m;

    // 6, 7. Weapon.
    weapon_skin.clear();
    left_skin.clear();
    if (!kit) return;
    if (kit->weapon_skel) {
        const anim::Skeleton& ws_ = *kit->weapon_skel;
        std::optional<std::pair<int32_t, Pega>> g;
        const auto gb = ws_.find("LHandGunDummy");
        if (gb && *gb >= 0 && static_cast<size_t>(*gb) < ws_.rest.size() && left_hand &&
            weapon_layer.current) {
            // The grip holds unless the clip turns the bone: one key at rest still counts as
            // not turning it.
            const anim::Track* t = weapon_layer.current->bound.track(static_cast<size_t>(*gb));
            const bool solta =
                !t || t->r.empty() ||
                (t->r.size() == 1 &&
                 std::abs(glm::dot(t->r[0], ws_.rest[static_cast<size_t>(*gb)].r)) > 0.999f);
            if (solta) g = std::pair{*gb, pega(kit->female)};
        }
        pose_arma(ws_, weapon_layer.srcs(), g, weapon_pose);
        for (size_t i = 0; i < weapon_pose.size(); ++i)
            weapon_skin.push_back(wpn_mat * weapon_pose[i] * inv(ws_, i));
    }

    // 8. Left-hand weapon.
    if (kit->left_skel && ws.dual_left) {
        const anim::Anchor* a = ancora(sk, ancora_esquerda(), arms_pose.size());
        if (!a) a = ancora(sk, ancora_direita(), arms_pose.size());
        if (a) left_mat = v * arms_pose[a->bone] * a->m;
        pose_arma(*kit->left_skel, lweapon_layer.srcs(), std::nullopt, left_pose);
        for (size_t i = 0; i < left_pose.size(); ++i)
            left_skin.push_back(left_mat * left_pose[i] * inv(*kit->left_skel, i));
    }
}

} // namespace qz::fp
