/*
 * Resolves which effect a weapon item shows, where that effect hangs on a skeleton and how far a
 * dissolving body has gone. An item lookup goes through a per-item cache to a row of the effects
 * document, and the player's choices of idle preset, kill effect and tint are then laid over that
 * row. The placement code turns the resulting entity into one matrix, and the candidate filter
 * keeps the weapons whose entity names an effect the database has. Malformed document values turn
 * into defaults or an absent result.
 */
#include "match/wfx.h"

#include <algorithm>
#include <cmath>

#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>
#include <glm/matrix.hpp>

#include "base/json.h"
#include "base/settings.h"
#include "content/anim.h"
#include "match/world.h"

namespace qz::wfx {
namespace {

// The anchor whose rows may carry their own attach transform; idle presets hang there too.
constexpr std::string_view corpo_dummy = "FXDummy_Body";
// The widest dissolve edge drawn (the noise spans 0 to 1).
constexpr float kBordaMax = 1000.0f;

std::string texto_ou_vazio(const Json* v) {
    return v && v->is_string() ? v->get<std::string>() : std::string();
}

// A number of the document as a float; one beyond the float range is no number.
float numero(const Json* v, float padrao) {
    return v ? json::numero(*v).value_or(padrao) : padrao;
}

const Json* elemento(const Json& a, size_t i) {
    return a.is_array() && i < a.size() ? &a[i] : nullptr;
}

// Exactly three elements, each a number or 0.
std::optional<glm::vec3> vetor(const Json* v) {
    if (!v || !v->is_array() || v->size() != 3) return std::nullopt;
    return glm::vec3(numero(&(*v)[0], 0), numero(&(*v)[1], 0), numero(&(*v)[2], 0));
}

std::optional<Anexo> anexo(const Json* v) {
    const Json* m = json::campo(v, "m");
    const Json* p = json::campo(v, "p");
    // Both keys are required: a missing path or a matrix of another length gives no attachment at
    // all, while one bad element in a full matrix only becomes 0.
    if (!m || !m->is_array() || m->size() != 16 || !p || !p->is_string()) return std::nullopt;
    Anexo a;
    // Element i goes to column i / 4, row i % 4, so element 13 lands in m[3][1], the y of the
    // translation.
    for (size_t i = 0; i < 16; ++i)
        a.m[static_cast<int>(i / 4)][static_cast<int>(i % 4)] = numero(&(*m)[i], 0);
    a.p = p->get<std::string>();
    return a;
}

int hex(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// "#RRGGBB" exactly, in either letter case.
std::optional<glm::vec3> tint(const Json* v) {
    if (!v || !v->is_string()) return std::nullopt;
    const std::string& s = v->get_ref<const std::string&>();
    if (s.size() != 7 || s[0] != '#') return std::nullopt;
    glm::vec3 c;
    for (int k = 0; k < 3; ++k) {
        // Channel k reads characters 1 + 2k and 2 + 2k: in "#FF8000" green is '8' and '0', 8 * 16
        // + 0 = 128, stored as about 0.502.
        const int a = hex(s[static_cast<size_t>(1 + 2 * k)]);
        const int b = hex(s[static_cast<size_t>(2 + 2 * k)]);
        if (a < 0 || b < 0) return std::nullopt;
        c[k] = static_cast<float>(a * 16 + b) / 255.0f;
    }
    return c;
}

std::optional<Ent> resolve(const Json& doc, const std::unordered_map<int64_t, Json>* escolhas,
                           int64_t item) {
    if (item < 1) return std::nullopt;
    const Json* linhas = json::campo(doc, "w");
    auto linha = [&](int64_t id) -> std::optional<Row> {
        const Json* r = json::campo(linhas, std::to_string(id));
        return r ? row(*r) : std::nullopt;
    };
    // Skins (ids of 10,000,000 and above) fall back to their base weapon's row.
    std::optional<Row> trabalho = linha(item);
    // An id of 30,000,123 becomes 123 here. A row under the full id wins, and for an id below ten
    // million this just repeats the failed lookup.
    if (!trabalho) trabalho = linha(item % 10'000'000);

    const Json* escolha = nullptr;
    // Choices are looked up by the full item id, so one made for a skin does not reach its base
    // weapon.
    if (escolhas)
        if (auto it = escolhas->find(item); it != escolhas->end() && it->second.is_object())
            escolha = &it->second;
    const Json* presets = json::campo(doc, "presets");
    const Json* idle = nullptr;
    if (const std::string* nome = escolha ? json::texto(*escolha, "idle") : nullptr)
        if (const Json* p = json::campo(json::campo(presets, "idle"), *nome); p && p->is_array())
            idle = p;
    const std::string* kill_nome = escolha ? json::texto(*escolha, "kill") : nullptr;

    // A kill choice or a tint alone makes no entity; it needs a row or an idle preset to sit on.
    if (!trabalho && !idle) return std::nullopt;
    Ent e;
    if (trabalho) static_cast<Row&>(e) = *trabalho;
    // Settled before a preset changes the anchor: a preset laid over a row anchored elsewhere must
    // not pick up that row's transform.
    e.anexo = trabalho && trabalho->ancora == corpo_dummy ? trabalho->anexo : std::nullopt;
    if (idle) {
        // Only effect, number and anchor are replaced. The row's offset, rotation and kill effect
        // stay in force under the preset.
        e.fx = texto_ou_vazio(elemento(*idle, 0));
        e.num = numero(elemento(*idle, 1), -1);
        e.ancora = corpo_dummy;
        e.idle = true;
    }
    if (kill_nome) {
        const Json* k = json::campo(json::campo(presets, "kill"), *kill_nome);
        // A chosen kill preset that is not found, or is not a string, leaves the kill effect
        // empty; the row's own one does not come back.
        e.kill = texto_ou_vazio(k);
    }
    e.tint = tint(json::campo(escolha, "tint"));
    return e;
}

} // namespace

// Elements are read by position and a short array is accepted, so an empty array still gives a
// row, made of defaults.
std::optional<Row> row(const Json& v) {
    if (!v.is_array()) return std::nullopt;
    Row r;
    r.fx = texto_ou_vazio(elemento(v, 0));
    r.ancora = texto_ou_vazio(elemento(v, 1));
    r.num = numero(elemento(v, 2), -1);
    r.v1 = vetor(elemento(v, 3));
    r.v2 = vetor(elemento(v, 4));
    r.anexo = anexo(elemento(v, 5));
    r.kill = texto_ou_vazio(elemento(v, 6));
    return r;
}

std::optional<Die> die_of(const Json& doc, std::string_view nome) {
    const Json* d = json::campo(json::campo(doc, "die"), nome);
    if (!d || !d->is_object()) return std::nullopt;
    Die r;
    r.n = texto_ou_vazio(json::campo(*d, "n"));
    r.p = texto_ou_vazio(json::campo(*d, "p"));
    if (const Json* v = json::campo(*d, "v"))
        for (size_t i = 0; i < 2; ++i)
            r.v[i] = numero(elemento(*v, i), 0);
    r.r = numero(json::campo(*d, "r"), 0);
    // Elements that are missing become 1: [0.5, 0.2] gives (0.5, 0.2, 1, 1).
    if (const Json* c = json::campo(*d, "c"))
        for (size_t i = 0; i < 4; ++i)
            r.c[static_cast<int>(i)] = numero(elemento(*c, i), 1);
    r.k = numero(json::campo(*d, "k"), 0);
    r.t = numero(json::campo(*d, "t"), 0);
    r.d = numero(json::campo(*d, "d"), 0);
    r.fx = texto_ou_vazio(json::campo(*d, "fx"));
    return r;
}

// Hands out a copy, which stays usable after the cache is emptied.
std::optional<Ent> Wfx::ent(const world::Loaded& w, int64_t item) {
    const Ent* e = ent_de(w, item);
    return e ? std::optional(*e) : std::nullopt;
}

const Ent* Wfx::ent_de(const world::Loaded& w, int64_t item) {
    if (!w.weffects) return nullptr;
    auto it = cache.find(item);
    if (it == cache.end()) {
        std::optional<Ent> e = resolve(*w.weffects, w.wfx_itens.get(), item);
        // A full cache is dropped whole, which ends the life of pointers returned earlier. It
        // happens before the insert, so the new entry survives.
        if (cache.size() >= settings::wfx_cache_max) cache.clear();
        it = cache.emplace(item, std::move(e)).first;
    }
    return it->second ? &*it->second : nullptr;
}

Corpo Wfx::corpo(uint32_t id) const {
    const auto it = hosts.find(id);
    if (it == hosts.end() || !it->second.ativo) return {};
    const Host& h = it->second;
    // The floor keeps h.t / dur from dividing by zero or a negative length. NaN is tested apart
    // because std::max(NaN, 0.01f) returns the NaN.
    const float dur = std::isnan(h.duracao) ? 0.01f : std::max(h.duracao, 0.01f);
    // A time that is no number cannot be placed on the dissolve: the body counts as gone.
    if (!(h.t < dur)) return {.fase = Fase::acabou};
    Corpo c;
    c.fase = Fase::ativo;
    c.cor = h.sobre ? glm::vec4(*h.sobre, h.cor.a) : h.cor;
    c.tex = h.tex;
    c.tex2 = h.tex2.value_or(h.tex);
    c.valor = h.valor;
    // The noise runs from 0 to 1, so an edge a thousand times as wide looks like any wider one,
    // and the threshold it gives stays within the shader's medium precision; no number is no
    // edge.
    const float j = std::isnan(h.borda) ? 0.0f : std::clamp(h.borda, -kBordaMax, kBordaMax);
    // With j = 0.2 the threshold starts at 1.2, is 1.2 - 1.4 * 0.5 = 0.5 at half time and nears
    // -0.2 at the end.
    c.limiar = (1 + j) - (1 + 2 * j) * std::min(h.t / dur, 1.0f);
    c.borda = j;
    c.t = h.t;
    c.extra = h.tex2 ? h.extra : 0;
    c.sobre = h.sobre.value_or(glm::vec3(1.0f));
    return c;
}

uint32_t host_remoto(std::string_view id) {
    uint32_t h = 2166136261u;
    for (const char c : id) {
        h ^= static_cast<uint8_t>(c);
        h *= 16777619u;
    }
    // The top bit keeps these ids apart from host_fp and from host_bot(i), which stays below
    // 0x80000000 for i under 2^30.
    return h | 0x80000000u;
}

std::optional<glm::mat4> ancora(const Ent& e, const anim::Skeleton* s) {
    auto bind = [&](std::string_view nome) -> std::optional<glm::mat4> {
        if (!s || nome.empty()) return std::nullopt;
        const auto b = anchor(*s, nome);
        if (!b || static_cast<size_t>(*b) >= s->inv_binds.size()) return std::nullopt;
        // Skeletons store inverse bind matrices, so the bone's own placement is the inverse of the
        // stored one.
        return glm::inverse(s->inv_binds[static_cast<size_t>(*b)]);
    };
    glm::mat4 A(1.0f), Q(1.0f);
    if (const auto b = bind(e.ancora)) {
        A = *b;
    } else if (const auto alt = !e.ancora.empty() && e.anexo ? bind(e.anexo->p) : std::nullopt) {
        A = *alt * e.anexo->m;
    } else {
        // The order is a priority and the first dummy found wins. Without a skeleton each lookup
        // fails, and A and Q stay identity.
        for (const std::string_view d : {"WholeAniDummy", "LHandGunDummy", "GunDummy"})
            if (const auto b = bind(d)) {
                A = *b;
                const auto i = static_cast<size_t>(*anchor(*s, d));
                if (d != "GunDummy" && i < s->rest.size())
                    Q = glm::mat4_cast(glm::normalize(s->rest[i].r));
                break;
            }
    }
    glm::mat4 T(1.0f), R(1.0f);
    // (10, 20, 30) moves the effect by (0.3, 0.2, 0.1).
    if (e.v1) T = glm::translate(glm::mat4(1.0f), glm::vec3(e.v1->z, e.v1->y, e.v1->x) * 0.01f);
    if (e.v2) {
        constexpr float g = 0.017453292f;
        // Points are column vectors, so the turn about X acts first, then Y, then Z.
        R = glm::rotate(glm::mat4(1.0f), e.v2->x * g, glm::vec3(0, 0, 1)) *
            glm::rotate(glm::mat4(1.0f), e.v2->y * g, glm::vec3(0, 1, 0)) *
            glm::rotate(glm::mat4(1.0f), e.v2->z * g, glm::vec3(1, 0, 0));
    }
    const glm::mat4 m = A * Q * T * R;
    // Inverting a singular bind matrix, or very large row numbers, can leave infinities or NaN
    // here.
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r)
            if (!std::isfinite(m[c][r])) return std::nullopt;
    return m;
}

std::optional<int32_t> anchor(const anim::Skeleton& s, std::string_view nome) {
    return s.find(nome);
}

std::vector<Escolha> escolhe(std::span<const Cand> cands, bool so_local, const Busca& ent,
                             const Tem& tem) {
    std::vector<Escolha> r;
    for (size_t i = 0; i < cands.size(); ++i) {
        const Cand& c = cands[i];
        // A NaN distance is never under the range.
        if (!c.local && (so_local || !(c.dist < 20.0f))) continue;
        auto e = ent ? ent(c.item) : std::nullopt;
        // An empty `ent` or `tem` rejects every candidate, as no effect can be confirmed without
        // them.
        if (!e || e->fx.empty() || !tem || !tem(e->fx)) continue;
        r.push_back({i, std::move(*e), c.local ? -1.0f : c.dist});
    }
    return r;
}

} // namespace qz::wfx
