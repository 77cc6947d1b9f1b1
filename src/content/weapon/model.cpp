// Weapon models: rigid parts hung on a small skeleton under a root bone, each part one chunk of
// one bone, the attachments hung on the effect bone, and the skin's textures.
#include <algorithm>
#include <cmath>
#include <unordered_map>

#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>
#include <glm/gtc/type_ptr.hpp>
#include <glm/mat3x3.hpp>

#include "base/log.h"
#include "base/settings.h"
#include "content/imagem.h"
#include "content/weapon/model.h"
#include "store/asset.h"

namespace qz::weapon {

std::atomic<bool> LEVE{false};

namespace {

// Parts this large would need indices beyond 16 bits.
constexpr size_t max_vertices = 65536;

bool finita(const glm::mat4& m) {
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r)
            if (!std::isfinite(m[c][r])) return false;
    return true;
}

// The body matrix: "bodyMtx" of exactly 16 elements, column after column, an element that is
// not a number within the float range counting as 0. One without a finite inverse is the
// identity: every vertex and bind pose of the model goes through it.
glm::mat4 corpo(const qzm::Qzm& m) {
    const Json& h = *m.header;
    const auto it = h.is_object() ? h.find("bodyMtx") : h.end();
    if (it == h.end() || !it->is_array() || it->size() != 16) return glm::mat4(1.0f);
    glm::mat4 b(0.0f);
    for (size_t i = 0; i < 16; ++i) {
        const Json& e = (*it)[i];
        const float f = e.is_number() ? static_cast<float>(e.get<double>()) : 0.0f;
        b[static_cast<int>(i / 4)][static_cast<int>(i % 4)] = std::isfinite(f) ? f : 0.0f;
    }
    if (!finita(glm::inverse(b)) || glm::determinant(b) == 0.0f) return glm::mat4(1.0f);
    return b;
}

// The inverse of a bone's world matrix, or the identity when it has none.
glm::mat4 inversa(const glm::mat4& w) {
    const glm::mat4 i = glm::inverse(w);
    return glm::determinant(w) != 0.0f && finita(i) ? i : glm::mat4(1.0f);
}

// The material and chunk list being built, materials shared by equal keys.
struct Malha {
    std::vector<chara::Chunk> chunks;
    std::vector<scene::MatKey> mats;
    std::unordered_map<scene::MatKey, uint32_t, scene::MatKeyHash> idx;

    uint32_t material(scene::MatKey k) {
        auto [it, novo] = idx.try_emplace(k, static_cast<uint32_t>(mats.size()));
        if (novo) mats.push_back(std::move(k));
        return it->second;
    }

    // One chunk of the part placed by `m`, every vertex on palette entry 0 (bone `joint`).
    void geometria(const qzm::Part& p, const glm::mat4& m, uint16_t joint, uint32_t mat) {
        const size_t nv = p.pos.size();
        const glm::mat3 r(m);
        chara::Chunk c;
        c.batch = mat;
        c.bones = {joint};
        c.vertices.reserve(nv * chara::floats_vertice);
        for (size_t v = 0; v < nv; ++v) {
            glm::vec3 pos = glm::vec3(m * glm::vec4(p.pos[v], 1.0f));
            // A huge but finite placement can still overflow: nothing but finite numbers may
            // reach the vertex buffer.
            for (int i = 0; i < 3; ++i)
                if (!std::isfinite(pos[i])) pos[i] = 0.0f;
            glm::vec3 n(0, 1, 0);
            if (p.nrm) {
                n = r * (*p.nrm)[v];
                const float l = glm::length(n);
                n = std::isfinite(l) && l > 0.0f ? n / l : glm::vec3(0.0f);
                if (!std::isfinite(n.x) || !std::isfinite(n.y) || !std::isfinite(n.z))
                    n = glm::vec3(0.0f);
            }
            const glm::vec2 uv = p.uv ? (*p.uv)[v] : glm::vec2(0.0f);
            c.vertices.insert(c.vertices.end(), {pos.x, pos.y, pos.z, n.x, n.y, n.z, uv.x, uv.y, 0,
                                                 0, 0, 0, 1, 0, 0, 0});
        }
        c.indices.reserve(p.idx.size());
        for (uint32_t i : p.idx)
            if (i < nv) c.indices.push_back(static_cast<uint16_t>(i));
        chunks.push_back(std::move(c));
    }
};

// The colour, alpha, blend and cull of a part's key; textures are the caller's.
scene::MatKey base(const qzm::Part& p) {
    scene::MatKey k = scene::MatKey::of(p);
    k.tex.reset();
    k.lux.reset();
    k.pair.reset();
    return k;
}

glm::quat eixo(float graus, glm::vec3 e) {
    return glm::angleAxis(glm::radians(graus), e);
}

} // namespace

std::optional<size_t> fx_dummy(const qzm::Qzm& m) {
    for (size_t i = 0; i < m.bones.size(); ++i) {
        const std::string& n = m.bones[i].name;
        if (n.size() == 7 && std::ranges::equal(n, std::string_view("fxdummy"), [](char a, char b) {
                return (a >= 'A' && a <= 'Z' ? static_cast<char>(a - 'A' + 'a') : a) == b;
            }))
            return i;
    }
    return std::nullopt;
}

chara::CharaData monta(const qzm::Qzm& arma, const Swaps& swaps, std::span<const Montado> acc,
                       bool leve) {
    chara::CharaData cd;
    anim::Skeleton& s = cd.skeleton;
    const glm::mat4 B = corpo(arma);
    // Joints are 16-bit: bones past that many hang on nothing of their own.
    const size_t nb = std::min<size_t>(arma.bones.size(), UINT16_MAX - 1);
    (void)s.add("arma", -1, B, inversa(B));
    std::vector<glm::mat4> W; // world matrix of each model bone
    W.reserve(nb);
    for (size_t i = 0; i < nb; ++i) {
        const qzm::QzmBone& b = arma.bones[i];
        glm::mat4 local = glm::make_mat4(b.local.data());
        if (!finita(local)) local = glm::mat4(1.0f);
        // A parent that is not an earlier bone cannot come first in the pose: the bone hangs
        // on the root, as its world matrix (body matrix times local) already says.
        const bool pai = b.parent >= 0 && static_cast<size_t>(b.parent) < i;
        const glm::mat4& P = pai ? W[static_cast<size_t>(b.parent)] : B;
        glm::mat4 w = P * local;
        if (!finita(w)) {
            local = glm::mat4(1.0f);
            w = P;
        }
        W.push_back(w);
        (void)s.add(b.name, pai ? b.parent + 1 : 0, local, inversa(w));
    }

    Malha m;
    for (const qzm::Part& p : arma.parts) {
        if (p.collision || !p.tex) continue;
        glm::mat4 M = B;
        uint16_t joint = 0;
        if (p.bone && *p.bone < nb) {
            M = W[static_cast<size_t>(*p.bone)];
            joint = static_cast<uint16_t>(*p.bone + 1);
        }
        const std::string chave = normaliza(*p.tex);
        const TexSwap t = tex_swap(p.tex, swaps);
        scene::MatKey k = base(p);
        k.tex = t.tex;
        if (const std::string* e = troca(swaps, "emis:" + chave)) {
            const std::string* uv = troca(swaps, "euv:" + chave);
            k.pair.emplace(*e, uv ? *uv : "0,0");
        }
        k.lux = t.rmask && !leve ? t.rmask : p.lux;
        const uint32_t mat = m.material(std::move(k));
        if (p.pos.size() >= max_vertices) continue;
        m.geometria(p, M, joint, mat);
    }

    const auto f = fx_dummy(arma);
    if (f && *f < nb && !acc.empty()) {
        const int32_t q = arma.bones[*f].parent;
        // A parent past the skeleton names no joint: the attachment hangs on the root.
        const uint16_t lado =
            q >= 0 && static_cast<size_t>(q) < nb ? static_cast<uint16_t>(q + 1) : 0;
        for (const Montado& a : acc) {
            const glm::mat4 T = glm::translate(glm::mat4(1.0f), a.m.offset);
            const glm::mat4 S = glm::scale(glm::mat4(1.0f), a.m.scale);
            glm::mat4 M;
            uint16_t joint;
            if (a.m.front) {
                M = W[*f] * T * S;
                joint = static_cast<uint16_t>(*f + 1);
            } else {
                const glm::quat r =
                    glm::normalize(eixo(a.m.rot.z, {0, 0, 1}) * eixo(a.m.rot.y, {0, 1, 0}) *
                                   eixo(a.m.rot.x, {1, 0, 0}));
                M = B * T * glm::mat4_cast(r) * S;
                joint = lado;
            }
            if (!finita(M)) {
                log("acessorio {}: {}", visivel(a.m.path), "posicao invalida");
                continue;
            }
            for (const qzm::Part& p : a.modelo.parts) {
                if (p.collision || p.pos.size() >= max_vertices) continue;
                scene::MatKey k = base(p);
                k.tex = tex_swap(p.tex, a.m.swaps).tex;
                m.geometria(p, M, joint, m.material(std::move(k)));
            }
        }
    }

    for (size_t i = 0; i < nb; ++i)
        if (arma.bones[i].name == "FXDummy") {
            s.anchors["FXDummy"] = {0, W[i]};
            break;
        }
    cd.chunks = std::move(m.chunks);
    cd.batches = std::move(m.mats);
    return cd;
}

Res<chara::CharaData> load_acc(asset::Assets& a, std::string_view path, const Swaps& swaps,
                               uint32_t tex_size, std::span<const AccMount> mounts) {
    asset::Params ps = {{"path", std::string(path)}};
    if (std::ranges::find(settings::arma_c2, path) != settings::arma_c2.end())
        ps.emplace_back("c", "2");
    auto bytes = a.get("weapon", ps);
    if (!bytes) return err(std::move(bytes.error()));
    auto arma = qzm::parse(*bytes);
    if (!arma) return err(std::move(arma.error()));

    std::vector<Montado> acc;
    if (!mounts.empty() && fx_dummy(*arma))
        for (const AccMount& m : mounts) {
            auto b = a.get("mesh", {{"path", m.path}});
            auto q = b ? qzm::parse(*b) : Res<qzm::Qzm>(err(std::move(b.error())));
            if (!q) {
                log("acessorio {}: {}", visivel(m.path), visivel(q.error()));
                continue;
            }
            acc.push_back({m, std::move(*q)});
        }

    chara::CharaData cd = monta(*arma, swaps, acc, LEVE.load());

    const std::string tam = std::to_string(tex_size);
    std::vector<std::string> falhas; // asked for in this call and missing: not asked again
    auto textura = [&](const std::string& nome) {
        if (cd.images.contains(nome) || std::ranges::find(falhas, nome) != falhas.end()) return;
        auto b = a.get("tex", {{"path", nome}, {"s", tam}});
        if (!b) b = a.get("tex", {{"path", nome}});
        auto img =
            b ? imagem::decode(*b, {.nome = nome}) : Res<scene::Img>(err(std::move(b.error())));
        if (img)
            cd.images.emplace(nome, std::move(*img));
        else
            falhas.push_back(nome);
    };
    for (const scene::MatKey& k : cd.batches) {
        if (k.tex) textura(*k.tex);
        if (k.lux) textura(*k.lux);
        if (k.pair) textura(k.pair->first);
    }
    return cd;
}

} // namespace qz::weapon
