#include "scene/load.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <limits>
#include <map>
#include <memory>

#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>

#include "base/jobs.h"
#include "base/json.h"
#include "base/log.h"
#include "base/num.h"
#include "base/par.h"
#include "base/settings.h"
#include "net/net.h"
#include "scene/mesh.h"
#include "store/asset.h"

namespace qz::scene {

namespace {

constexpr float kCelulaGrade = 4.0f;
constexpr int32_t kLimiteComum = 400;
constexpr int32_t kLimiteTodos = 1'000'000'000;
constexpr float kCelulaCeu = 1.0e9f;

std::string minusculas(std::string_view s) {
    std::string o(s);
    for (char& c : o)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return o;
}

std::string maiusculas(std::string_view s) {
    std::string o(s);
    for (char& c : o)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return o;
}

bool contem(std::string_view s, std::string_view parte) {
    return s.find(parte) != std::string_view::npos;
}

using json::campo;
using json::numero;
using json::texto;

// "pos" and "scale": the first three elements when all three are finite numbers.
glm::vec3 vec3_de(const Json* v, glm::vec3 padrao) {
    if (!v || !v->is_array() || v->size() < 3) return padrao;
    glm::vec3 r;
    for (int k = 0; k < 3; ++k) {
        auto n = numero((*v)[static_cast<size_t>(k)]);
        if (!n) return padrao;
        r[k] = *n;
    }
    return r;
}

// "quat" as x, y, z, w; a non-number element keeps its default. Fewer than four elements is
// treated as no rotation.
std::optional<glm::quat> quat_de(const Json* v) {
    if (!v || !v->is_array() || v->size() < 4) return std::nullopt;
    float q[4] = {0, 0, 0, 1};
    for (int k = 0; k < 4; ++k)
        if (auto n = numero((*v)[static_cast<size_t>(k)])) q[k] = *n;
    return glm::quat(q[3], q[0], q[1], q[2]);
}

glm::mat4 transformada(const Json& e) {
    const glm::vec3 pos = vec3_de(campo(e, "pos"), glm::vec3(0.f));
    const glm::vec3 esc = vec3_de(campo(e, "scale"), glm::vec3(1.f));
    glm::mat4 r(1.f);
    if (auto q = quat_de(campo(e, "quat"))) {
        // A rotation matrix needs a unit quaternion; a zero or overflowing one means none.
        const double n = std::sqrt(double{q->x} * q->x + double{q->y} * q->y + double{q->z} * q->z +
                                   double{q->w} * q->w);
        if (std::isfinite(n) && n > 1e-12)
            r = glm::mat4_cast(glm::quat(static_cast<float>(q->w / n), static_cast<float>(q->x / n),
                                         static_cast<float>(q->y / n),
                                         static_cast<float>(q->z / n)));
    }
    return glm::translate(glm::mat4(1.f), pos) * r * glm::scale(glm::mat4(1.f), esc);
}

// Yaw of a spawn point: where (0, 0, 1) turned by the quaternion points; 0 without rotation.
float yaw_de(const Json& e) {
    const Json* v = campo(e, "quat");
    if (!v || !v->is_array()) return 0.f;
    float q[4] = {0, 0, 0, 1};
    for (size_t k = 0; k < 4 && k < v->size(); ++k)
        if (auto n = numero((*v)[k])) q[k] = *n;
    const double x = q[0], y = q[1], z = q[2], w = q[3];
    const double fx = 2 * (x * z + w * y);
    const double fz = w * w - x * x - y * y + z * z;
    const double yaw = std::atan2(-fx, -fz);
    return std::isfinite(yaw) ? static_cast<float>(yaw) : 0.f;
}

// "team" read the way a strict integer reader does: whole numbers in the signed 64-bit range.
int64_t time_de(const Json& e) {
    const Json* v = campo(e, "team");
    return v ? json::inteiro(*v).value_or(0) : 0;
}

bool volume_de_luz(const std::string& parte, const std::string& modelo) {
    std::string s = minusculas(parte + " " + modelo);
    std::erase(s, '_');
    return contem(s, "volumelight") || contem(s, "lightcone");
}

bool morte(const std::string& parte) {
    return contem(maiusculas(parte), "__DEATHOBJECT");
}

// Every "terrain:" number in the name.
std::vector<int32_t> todos_terrenos(std::string_view nome) {
    std::vector<int32_t> r;
    size_t p = 0;
    while ((p = nome.find("terrain:", p)) != std::string_view::npos) {
        p += 8;
        if (auto k = terrain_of(nome.substr(p - 8))) r.push_back(*k);
    }
    return r;
}

bool folha(std::string_view nome) {
    size_t ini = 0;
    for (;;) {
        const size_t fim = nome.find(',', ini);
        const std::string peca = maiusculas(
            nome.substr(ini, fim == std::string_view::npos ? std::string_view::npos : fim - ini));
        if (peca.starts_with("LEAF_")) return true;
        if (fim == std::string_view::npos) return false;
        ini = fim + 1;
    }
}

// A collision model fetched with the direct query variants (not scene::mesh's).
Res<qzm::Qzm> colisao(const Fetch& get, const std::string& nome, std::optional<std::string> cv) {
    Res<Bytes> b = err("");
    if (cv) b = get("mesh", {{"path", nome}, {"cv", *cv}});
    if (!cv || !b) b = get("mesh", {{"path", nome}});
    if (!b) return err(std::move(b.error()));
    return qzm::parse(*b);
}

float tamanho_celula(const qzm::Qzm& mundo) {
    if (const char* e = std::getenv("QZ_CELL")) {
        // A cell of zero, a negative one or a non-finite one would put every triangle in
        // one cell per float step (or none); such a setting is ignored.
        if (auto v = real<float>(e); v && std::isfinite(*v) && *v > 0) return *v;
    }
    float mnx = std::numeric_limits<float>::infinity(), mnz = mnx, mxx = -mnx, mxz = -mnx;
    for (const auto& p : mundo.parts) {
        if (p.collision) continue;
        for (const glm::vec3& v : p.pos) {
            if (!std::isfinite(v.x) || !std::isfinite(v.z)) continue;
            mnx = std::min(mnx, v.x), mxx = std::max(mxx, v.x);
            mnz = std::min(mnz, v.z), mxz = std::max(mxz, v.z);
        }
    }
    float ext = 0;
    if (mxx >= mnx) ext = std::max(ext, mxx - mnx);
    if (mxz >= mnz) ext = std::max(ext, mxz - mnz);
    if (!std::isfinite(ext)) ext = 0;
    return std::max(0.125f * ext, 64.0f);
}

struct Prop {
    const Json* e;
    std::string res;
    std::string obj;           // lower-cased
    const Json* cat = nullptr; // catalog entry
};

// A collision part waiting for the movement and hit grids.
struct ColProp {
    glm::mat4 m;
    const qzm::Part* parte;
    std::optional<size_t> brk;
};

void junta(std::vector<float>& a, const std::vector<float>& b) {
    a.insert(a.end(), b.begin(), b.end());
}

} // namespace

std::vector<float> tris_of(const qzm::Part& p, const glm::mat4& m) {
    std::vector<float> out;
    out.reserve(p.idx.size() / 3 * 9);
    for (size_t i = 0; i + 3 <= p.idx.size(); i += 3) {
        float t[9];
        bool ok = true;
        for (int k = 0; k < 3 && ok; ++k) {
            const uint32_t ix = p.idx[i + static_cast<size_t>(k)];
            if (ix >= p.pos.size()) {
                ok = false;
                break;
            }
            const glm::vec4 w = m * glm::vec4(p.pos[ix], 1.f);
            for (int c = 0; c < 3; ++c) {
                t[k * 3 + c] = w[c];
                if (!std::isfinite(w[c])) ok = false;
            }
        }
        if (ok) out.insert(out.end(), t, t + 9);
    }
    return out;
}

std::optional<int32_t> terrain_of(std::string_view name) {
    const size_t p = name.find("terrain:");
    if (p == std::string_view::npos) return std::nullopt;
    std::string_view d = name.substr(p + 8);
    d = d.substr(0, d.find_first_not_of("0123456789"));
    if (d.empty()) return std::nullopt;
    return decimal<int32_t>(d);
}

namespace {

// What the steps of one map load share: the input, the document, the fetched models, the
// builders and the scene being filled. Lives on the loader thread for one `load`.
struct Carga {
    const Fontes& f;
    const std::string& nome;
    std::string mapa; // lower-cased name
    uint32_t tex_size;
    Fetch get;

    Json doc;
    const Json* stage = nullptr;
    std::vector<Json> ents;

    SceneData sd;
    std::string world; // the world model's name
    std::optional<qzm::Qzm> mundo;
    float celula = 0;
    Builder wb; // world and props
    Builder cb; // sky
    std::optional<qzm::Qzm> hero_m;
    std::optional<std::string> erro_hero; // the movement model's error, logged in order
    std::optional<Res<qzm::Qzm>> hit_r;   // fetched ahead (mundo_e_colisoes)
    std::optional<Res<qzm::Qzm>> ceu_r;
    std::optional<qzm::Qzm> hit_m;

    Json cat = Json::object(); // breakables catalog
    std::vector<Prop> props;
    std::vector<std::string> nomes; // models the props need, sorted, unique
    std::vector<Res<qzm::Qzm>> modelos_r;
    std::map<std::string, const qzm::Qzm*> modelo;
    std::vector<ColProp> cols;
    bool hit_cheia = false; // the hit grid, when it is full, is not kept
    // What every collision grid of the map draws its cells from, and whether the hit model
    // asked for more surface-kind grids than a map may have.
    std::shared_ptr<physics::Memoria> mem =
        std::make_shared<physics::Memoria>(settings::mapa_max_bytes_grades);
    bool terrenos_demais = false;

    bool vai_ao_tiro(const qzm::Part& p, const std::string& m) const {
        return !p.collision && !volume_de_luz(p.name, m) && !(sd.cv3 && p.cd == 90.0f);
    }
    const Json* entrada(const std::string& obj) const { return json::campo(cat, obj); }
    const qzm::Qzm* acha(const std::string& n) const {
        auto it = modelo.find(n);
        return it == modelo.end() ? nullptr : it->second;
    }
};

const glm::mat4 I(1.f);

const Json* estados_de(const Json* c) {
    const Json* s = c ? json::campo(*c, "st") : nullptr;
    return s && s->is_array() ? s : nullptr;
}

uint64_t triangulos(const qzm::Qzm& m) {
    uint64_t n = 0;
    for (const auto& p : m.parts)
        n += p.idx.size() / 3;
    return n;
}

// The stage document through the capped reader, its stage object, and the entities moved out
// of it (no copy of a hostile tree), with the class fix-up of imported moving props.
Res<void> le_documento(Carga& c) {
    auto bytes = c.get("stage", {{"name", c.nome}});
    if (!bytes) return err(std::move(bytes.error()));
    auto doc = json::le(*bytes);
    if (!doc) return err(std::move(doc.error()));
    c.doc = std::move(*doc);
    static const Json vazio = Json::object();
    const Json* st = json::campo(c.doc, "stage");
    c.stage = st && st->is_object() ? st : &vazio;
    if (c.doc.is_object())
        if (auto it = c.doc.find("entities"); it != c.doc.end() && it->is_array())
            for (Json& e : *it)
                c.ents.push_back(std::move(e));
    for (Json& e : c.ents) {
        if (!e.is_object() || json::texto(e, "res")) continue;
        const Json* orig = json::campo(e, "orig");
        const std::string* cls = orig ? json::texto(*orig, "clsname") : nullptr;
        if (cls && *cls == settings::mapa_classe_movel) {
            e["kind"] = "prop";
            e["res"] = std::string(settings::mapa_modelo_movel);
        }
    }
    c.mapa = minusculas(c.nome);
    c.sd.cv3 = std::ranges::find(settings::mapa_cv3, c.mapa) != settings::mapa_cv3.end();
    return {};
}

// The world model; its cell size for the batches.
Res<void> modelo_do_mundo(Carga& c) {
    const std::string* world = json::texto(*c.stage, "world");
    if (!world) return err("mapa sem world");
    c.world = *world;
    log("mapa {}: cenario {}", visivel(c.nome), visivel(c.world));
    auto mundo = mesh(c.get, c.world, c.sd.cv3 ? Params{{"cv", "3"}} : Params{});
    if (!mundo) return err(std::move(mundo.error()));
    c.mundo = std::move(*mundo);
    c.celula = tamanho_celula(*c.mundo);
    return {};
}

// The world's batches.
void batches_do_mundo(Carga& c) {
    for (const auto& p : c.mundo->parts)
        if (!p.collision) c.wb.add_g(p, I, 0, c.celula);
}

// The world's share of the shot grid.
void tiro_do_mundo(Carga& c) {
    for (const auto& p : c.mundo->parts)
        if (c.vai_ao_tiro(p, c.world)) c.sd.shot.add_tris(tris_of(p, I));
}

// The movement grid: from the map's own collision model when it has one (every triangle
// size allowed), else from the visible world. A model that did not load is logged by the
// caller, in the load's order.
void grade_de_movimento(Carga& c, const Fetch& get) {
    if (const Json* cols = json::campo(*c.stage, "cols")) {
        if (const std::string* h = json::texto(*cols, "hero")) {
            auto m = colisao(get, *h, std::string(c.sd.cv3 ? "3" : "2"));
            if (m)
                c.hero_m = std::move(*m);
            else
                c.erro_hero = std::move(m.error());
        }
    }
    if (c.hero_m) {
        c.sd.hero = physics::TriGrid(kCelulaGrade, kLimiteTodos, c.mem);
    } else {
        c.sd.hero = physics::TriGrid(kCelulaGrade, kLimiteComum, c.mem);
        for (const auto& p : c.mundo->parts)
            if (!p.collision) c.sd.hero.add_tris(tris_of(p, I));
    }
}

// The hit model, fetched ahead; taken by grades_de_impacto.
void busca_impacto(Carga& c, const Fetch& get) {
    if (const Json* cols = json::campo(*c.stage, "cols"))
        if (const std::string* h = json::texto(*cols, "hit"))
            c.hit_r = colisao(get, *h, c.sd.cv3 ? std::optional<std::string>("3") : std::nullopt);
}

// The sky model, fetched ahead; taken by ceu.
void busca_ceu(Carga& c, const Fetch& get) {
    if (const std::string* ceu = json::texto(*c.stage, "sky")) c.ceu_r = mesh(get, *ceu, {});
}

// The world's batches, its share of the shot grid, the movement grid and the fetches of the
// hit and sky models: independent of one another, so each runs on a worker of its own (with
// its own store). Each writes only its own part of the load, so the result is the one the
// steps give one after the other.
void mundo_e_colisoes(Carga& c) {
    enum Passo { batches, tiro, movimento, impacto, ceu };
    const std::vector<Passo> passos{batches, tiro, movimento, impacto, ceu};
    const auto faz = [&c](Passo k, const std::function<const Fetch&()>& get) {
        switch (k) {
        case batches:
            batches_do_mundo(c);
            break;
        case tiro:
            tiro_do_mundo(c);
            break;
        case movimento:
            grade_de_movimento(c, get());
            break;
        case impacto:
            busca_impacto(c, get());
            break;
        case ceu:
            busca_ceu(c, get());
            break;
        }
        return 0;
    };
    if (!c.f.fonte) {
        // Without a source of stores the steps share the loader's own, one after the other.
        const std::function<const Fetch&()> get = [&c]() -> const Fetch& { return c.get; };
        for (Passo k : passos)
            faz(k, get);
        return;
    }
    par(
        passos,
        [&] {
            return [&, fetch = std::optional<Fetch>()](Passo k) mutable {
                const std::function<const Fetch&()> get = [&]() -> const Fetch& {
                    if (!fetch) fetch = c.f.fonte();
                    return *fetch;
                };
                return faz(k, get);
            };
        },
        static_cast<int>(passos.size()));
}

void catalogo_de_quebraveis(Carga& c) {
    auto b = c.f.estatico("/static/game/break_objs.json");
    if (!b) return;
    auto j = json::le(*b);
    if (!j)
        log("break_objs.json: {}", visivel(j.error()));
    else if (j->is_object())
        c.cat = std::move(*j);
}

// The props and every model they and their breakable states need.
void lista_de_objetos(Carga& c) {
    for (const Json& e : c.ents) {
        const std::string* kind = json::texto(e, "kind");
        const std::string* res = json::texto(e, "res");
        if (!kind || *kind != "prop" || !res) continue;
        Prop p{&e, *res, "", nullptr};
        if (const std::string* o = json::texto(e, "obj")) p.obj = minusculas(*o);
        if (c.mapa == minusculas(settings::mapa_exclusao.mapa) &&
            p.obj == settings::mapa_exclusao.obj)
            continue;
        p.cat = c.entrada(p.obj);
        c.nomes.push_back(p.res);
        if (const Json* sts = estados_de(p.cat); sts && sts->size() >= 2)
            for (size_t k = 1; k < sts->size(); ++k) {
                const Json& s = (*sts)[k];
                const Json* hide = json::campo(s, "hide");
                if (hide && hide->is_boolean() && hide->get<bool>()) continue;
                if (const std::string* r = json::texto(s, "res")) c.nomes.push_back(*r);
            }
        c.props.push_back(std::move(p));
    }
    std::ranges::sort(c.nomes);
    c.nomes.erase(std::unique(c.nomes.begin(), c.nomes.end()), c.nomes.end());
    log("{} objetos ({} modelos)", c.props.size(), c.nomes.size());
}

// Fetches the models, then counts what placing them would build: a map past the triangle cap
// is refused before any of it is built.
Res<void> busca_modelos(Carga& c, const Fonte& fonte) {
    c.modelos_r = modelos(fonte, c.nomes);
    for (size_t i = 0; i < c.nomes.size() && i < c.modelos_r.size(); ++i)
        if (c.modelos_r[i]) c.modelo[c.nomes[i]] = &*c.modelos_r[i];
    if (jobs::parar()) return err("carga interrompida");

    uint64_t total = triangulos(*c.mundo);
    if (c.hero_m) total += triangulos(*c.hero_m);
    for (const auto* r : {&c.hit_r, &c.ceu_r})
        if (*r && **r) total += triangulos(***r);
    for (const Prop& pr : c.props) {
        const qzm::Qzm* m = c.acha(pr.res);
        if (!m) continue;
        total += triangulos(*m);
        if (const Json* sts = estados_de(pr.cat))
            for (size_t k = 1; k < sts->size() && k < settings::mapa_max_estados; ++k)
                if (const std::string* r = json::texto((*sts)[k], "res"))
                    if (const qzm::Qzm* sm = c.acha(*r)) total += triangulos(*sm);
        if (total > settings::mapa_max_triangulos) break;
    }
    if (total > settings::mapa_max_triangulos)
        return err("mapa com triangulos demais (mais de {})", settings::mapa_max_triangulos);
    return {};
}

// Places the props: batches, their shares of the movement and shot grids, and the breakable
// objects with their states.
void coloca_objetos(Carga& c) {
    SceneData& sd = c.sd;
    for (const Prop& pr : c.props) {
        const qzm::Qzm* m = c.acha(pr.res);
        if (!m) continue;
        const glm::mat4 T = transformada(*pr.e);
        const Json* sts = estados_de(pr.cat);
        std::optional<float> hp;
        if (pr.cat)
            if (const Json* h = json::campo(*pr.cat, "hp")) hp = json::numero(*h);
        const bool quebra = sts && hp && *hp > 0 && sd.brks.size() < settings::mapa_max_quebraveis;
        const size_t bi = sd.brks.size();
        const uint32_t gate0 = quebra ? static_cast<uint32_t>(bi * 256 + 1) : 0;
        for (const auto& p : m->parts)
            if (!p.collision) c.wb.add_g(p, T, gate0, c.celula);

        Breakable b;
        BrkState s0;
        for (const auto& p : m->parts) {
            if (p.collision) {
                c.cols.push_back({T, &p, quebra ? std::optional<size_t>(bi) : std::nullopt});
                if (quebra) junta(s0.col, tris_of(p, T));
                continue;
            }
            if (!c.hero_m) sd.hero.add_tris(tris_of(p, T));
            if (!c.vai_ao_tiro(p, pr.res)) continue;
            if (quebra)
                junta(s0.vis, tris_of(p, T));
            else
                sd.shot.add_tris(tris_of(p, T));
        }
        if (!quebra) continue;

        const auto estado = [](BrkState& s, const Json& j) {
            if (const std::string* fx = json::texto(j, "fx")) s.fx = *fx;
            if (const Json* r = json::campo(j, "r")) s.r = json::numero(*r).value_or(0.f);
            if (const Json* x = json::campo(j, "exp"))
                s.exp = x->is_boolean() ? x->get<bool>() : !x->is_null();
        };
        if (!sts->empty()) estado(s0, (*sts)[0]);
        // The state goes into the renderer's gate in 8 bits: states past that are dropped.
        const size_t n_estados = std::min(sts->size(), settings::mapa_max_estados);
        b.states.push_back(std::move(s0));
        for (size_t k = 1; k < n_estados; ++k) {
            const Json& sj = (*sts)[k];
            BrkState s;
            estado(s, sj);
            const Json* hide = json::campo(sj, "hide");
            const bool some = hide && hide->is_boolean() && hide->get<bool>();
            const std::string* r = json::texto(sj, "res");
            if (const qzm::Qzm* sm = (!some && r) ? c.acha(*r) : nullptr) {
                const uint32_t gate = static_cast<uint32_t>(bi * 256 + k + 1);
                for (const auto& p : sm->parts) {
                    if (p.collision) {
                        junta(s.col, tris_of(p, T));
                        continue;
                    }
                    c.wb.add_g(p, T, gate, c.celula);
                    if (c.vai_ao_tiro(p, *r)) junta(s.vis, tris_of(p, T));
                }
            }
            b.states.push_back(std::move(s));
        }
        const std::vector<float>& vis0 = b.states[0].vis;
        b.a = sd.shot.add_tris(vis0);
        if (const Json* id = json::campo(*pr.e, "id")) b.id = net::id_of(*id);
        b.hp = *hp;
        b.glass = contem(pr.obj, "glass");
        if (vis0.empty()) {
            b.centre = vec3_de(json::campo(*pr.e, "pos"), glm::vec3(0.f));
        } else {
            glm::vec3 mn(std::numeric_limits<float>::max()), mx(-std::numeric_limits<float>::max());
            for (size_t i = 0; i + 3 <= vis0.size(); i += 3) {
                const glm::vec3 v(vis0[i], vis0[i + 1], vis0[i + 2]);
                mn = glm::min(mn, v), mx = glm::max(mx, v);
            }
            b.centre = (mn + mx) * 0.5f;
        }
        sd.brks.push_back(std::move(b));
    }
}

// One add_tris call per object, so a breakable's range spans all its collision parts.
void em_grade(physics::TriGrid& g, const std::vector<ColProp>& cs, std::vector<Breakable>& brks,
              std::optional<physics::Faixa> Breakable::*faixa) {
    for (size_t i = 0; i < cs.size();) {
        std::vector<float> t;
        const std::optional<size_t> brk = cs[i].brk;
        size_t j = i;
        do {
            junta(t, tris_of(*cs[j].parte, cs[j].m));
            ++j;
        } while (brk && j < cs.size() && cs[j].brk == brk);
        const physics::Faixa f = g.add_tris(t);
        if (brk) brks[*brk].*faixa = f;
        i = j;
    }
}

// The movement grid's collision model with the map's extra barrier, and the props' collision
// parts.
void movimento_do_modelo(Carga& c) {
    if (!c.hero_m) return;
    for (const auto& p : c.hero_m->parts)
        if (p.collision && !morte(p.name)) c.sd.hero.add_tris(tris_of(p, I));
    if (c.mapa == minusculas(settings::mapa_barreira))
        c.sd.hero.add_tris(settings::mapa_barreira_tris);
    em_grade(c.sd.hero, c.cols, c.sd.brks, &Breakable::b);
}

// The hit grid and the surface-kind grids from the hit model; on maps with a movement model,
// the hit triangles that the movement grid also takes (cv3 rules and the box table).
void grades_de_impacto(Carga& c) {
    SceneData& sd = c.sd;
    if (c.hit_r) {
        if (*c.hit_r)
            c.hit_m = std::move(**c.hit_r);
        else
            log("\tCol_Hit: {}", c.hit_r->error());
        c.hit_r.reset();
    }
    if (!c.hit_m) return;
    physics::TriGrid hit(kCelulaGrade, kLimiteTodos, c.mem);
    std::map<int32_t, physics::TriGrid> kinds;
    for (const auto& p : c.hit_m->parts) {
        if (!p.collision || morte(p.name)) continue;
        const std::vector<float> t = tris_of(p, I);
        hit.add_tris(t);
        if (auto k = terrain_of(p.name)) {
            auto it = kinds.find(*k);
            if (it == kinds.end() && kinds.size() < settings::mapa_max_terrenos)
                it = kinds.try_emplace(*k, kCelulaGrade, kLimiteTodos, c.mem).first;
            if (it != kinds.end())
                it->second.add_tris(t);
            else
                c.terrenos_demais = true;
        }
        if (!c.hero_m) continue;
        const std::vector<int32_t> ks = todos_terrenos(p.name);
        if (sd.cv3 && std::ranges::find(ks, 11) == ks.end() && !folha(p.name)) sd.hero.add_tris(t);
        if (std::ranges::find(ks, 1) != ks.end()) continue;
        for (const auto& cx : settings::mapa_caixas) {
            if (minusculas(cx.mapa) != c.mapa) continue;
            std::vector<float> dentro;
            for (size_t i = 0; i + 9 <= t.size(); i += 9) {
                bool ok = true;
                for (int k = 0; k < 3; ++k) {
                    const float m = (t[i + k] + t[i + 3 + k] + t[i + 6 + k]) / 3.f;
                    ok = ok && m >= cx.min[k] && m <= cx.max[k];
                }
                if (ok)
                    dentro.insert(dentro.end(), t.begin() + static_cast<ptrdiff_t>(i),
                                  t.begin() + static_cast<ptrdiff_t>(i) + 9);
            }
            sd.hero.add_tris(dentro);
        }
    }
    for (auto& [k, g] : kinds)
        sd.kinds.emplace_back(k, std::move(g));
    c.hit_cheia = hit.cheia();
    if (!hit.vazio()) {
        em_grade(hit, c.cols, sd.brks, &Breakable::c);
        sd.hit = std::move(hit);
    }
}

// A grid that reached its cap of cell entries, or the map's grid memory, refused the rest of its
// triangles, and a hit model of more surface kinds than a map may have left some out: such a map
// cannot be played as made, so the load fails.
Res<void> confere_grades(const Carga& c) {
    const SceneData& sd = c.sd;
    if (c.terrenos_demais)
        return err("mapa com materiais de terreno demais (mais de {})",
                   settings::mapa_max_terrenos);
    if (c.mem->estourou())
        return err("grades de colisao acima de {} bytes", settings::mapa_max_bytes_grades);
    bool cheia = sd.hero.cheia() || sd.shot.cheia() || c.hit_cheia;
    for (const auto& [k, g] : sd.kinds)
        cheia = cheia || g.cheia();
    if (cheia)
        return err("grade de colisao cheia (mais de {} entradas)", settings::trigrid_max_entradas);
    log("\tcolisao: {} triangulos; tiro: {}; {} materiais de terreno; {} quebraveis",
        sd.hero.tri_count(), sd.shot.tri_count(), sd.kinds.size(), sd.brks.size());
    return {};
}

// Every grid's query form is built here, one grid per worker, so the main thread's first casts
// find them ready.
void prepara_grades(const SceneData& sd) {
    std::vector<const physics::TriGrid*> gs{&sd.hero, &sd.shot};
    for (const auto& [k, g] : sd.kinds)
        gs.push_back(&g);
    if (sd.hit) gs.push_back(&*sd.hit);
    par(
        gs,
        [] {
            return [](const physics::TriGrid* g) {
                g->prepara();
                return 0;
            };
        },
        std::min(static_cast<int>(gs.size()), par_threads));
}

// The sky box, centred on the origin.
void ceu(Carga& c) {
    if (!c.ceu_r || !*c.ceu_r) return;
    const qzm::Qzm* m = &**c.ceu_r;
    glm::vec3 mn(std::numeric_limits<float>::max()), mx(-std::numeric_limits<float>::max());
    for (const auto& p : m->parts)
        for (const glm::vec3& v : p.pos)
            if (std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z))
                mn = glm::min(mn, v), mx = glm::max(mx, v);
    const glm::vec3 centro = mx.x >= mn.x ? (mn + mx) * 0.5f : glm::vec3(0.f);
    const glm::mat4 T = glm::translate(glm::mat4(1.f), -centro);
    for (const auto& p : m->parts)
        if (!p.collision) c.cb.add_g(p, T, 0, kCelulaCeu);
}

void pontos_de_nascimento(Carga& c) {
    for (const Json& e : c.ents) {
        const std::string* kind = json::texto(e, "kind");
        if (!kind || *kind != "respawn") continue;
        const glm::vec3 p = vec3_de(json::campo(e, "pos"), glm::vec3(0.f));
        c.sd.spawns.push_back({p.x, p.y, p.z, yaw_de(e), time_de(e)});
    }
    if (!c.sd.spawns.empty()) {
        const Spawn& s = c.sd.spawns.front();
        c.sd.first_spawn = {s.x, s.y, s.z, s.yaw};
    }
}

// Every texture and lightmap the batches name, decoded within the map's texture budget. A
// texture that fails is left out; a map past the budget fails.
Res<void> texturas(Carga& c, const Fonte& fonte) {
    std::vector<Tex> texs;
    for (const Builder* b : {&c.wb, &c.cb})
        for (const MatKey& k : b->mats) {
            if (k.tex) texs.emplace_back(*k.tex, false);
            if (k.lux) texs.emplace_back(*k.lux, true);
        }
    std::ranges::sort(texs);
    texs.erase(std::unique(texs.begin(), texs.end(),
                           [](const Tex& x, const Tex& y) { return x.first == y.first; }),
               texs.end());
    log("{} texturas", texs.size());
    imagem::Orcamento orc(settings::mapa_max_bytes_textura);
    auto imgs = imagens(fonte, texs, c.tex_size, &orc);
    if (orc.estourou())
        return err("texturas do mapa acima de {} bytes", settings::mapa_max_bytes_textura);
    if (jobs::parar()) return err("carga interrompida");
    for (size_t i = 0; i < texs.size() && i < imgs.size(); ++i) {
        if (imgs[i])
            c.sd.textures[texs[i].first] = std::move(*imgs[i]);
        else
            log("textura {}: {}", visivel(texs[i].first), imgs[i].error());
    }
    return {};
}

SceneData fecha(Carga& c) {
    log("pronto: {} materiais, {} blocos de desenho", c.wb.mats.size(), c.wb.batches.size());
    SceneData& sd = c.sd;
    const size_t n_mundo = c.wb.mats.size();
    sd.mats = std::move(c.wb.mats);
    sd.mats.insert(sd.mats.end(), c.cb.mats.begin(), c.cb.mats.end());
    sd.batches = std::move(c.wb.batches);
    sd.sky = std::move(c.cb.batches);
    for (Batch& b : sd.sky)
        b.mat += n_mundo;
    return std::move(sd);
}

} // namespace

Res<SceneData> load(asset::Assets& a, const std::string& name, uint32_t tex_size,
                    std::function<void(bool)> documento) {
    Fontes f;
    f.get = fetch(a);
    f.estatico = [&a](std::string_view n) { return a.get_static(n); };
    f.fonte = fonte(a.dir());
    f.documento = std::move(documento);
    return load(f, name, tex_size);
}

Res<SceneData> load(const Fontes& f, const std::string& name, uint32_t tex_size) {
    Carga c{.f = f, .nome = name, .mapa = {}, .tex_size = tex_size, .get = f.get};
    c.sd.shot = physics::TriGrid(kCelulaGrade, kLimiteComum, c.mem);
    const Fonte& fonte = f.fonte;
    auto doc = le_documento(c);
    if (f.documento) f.documento(doc.has_value());
    if (!doc) return err(std::move(doc.error()));
    if (auto r = modelo_do_mundo(c); !r) return err(std::move(r.error()));
    mundo_e_colisoes(c);
    if (jobs::parar()) return err("carga interrompida");
    if (c.erro_hero) log("\nCol_Hero: {}", *c.erro_hero);
    catalogo_de_quebraveis(c);
    lista_de_objetos(c);
    if (auto r = busca_modelos(c, fonte); !r) return err(std::move(r.error()));
    coloca_objetos(c);
    movimento_do_modelo(c);
    grades_de_impacto(c);
    if (auto r = confere_grades(c); !r) return err(std::move(r.error()));
    prepara_grades(c.sd);
    ceu(c);
    pontos_de_nascimento(c);
    if (auto r = texturas(c, fonte); !r) return err(std::move(r.error()));
    return fecha(c);
}

} // namespace qz::scene
