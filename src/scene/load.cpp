#include "scene/load.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <map>
#include <memory>

#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>

#include "base/json.h"
#include "base/log.h"
#include "base/settings.h"
#include "net/online.h"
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

const std::string* texto(const Json& o, const char* chave) {
    if (!o.is_object()) return nullptr;
    auto it = o.find(chave);
    if (it == o.end() || !it->is_string()) return nullptr;
    return it->get_ptr<const std::string*>();
}

const Json* campo(const Json& o, const char* chave) {
    if (!o.is_object()) return nullptr;
    auto it = o.find(chave);
    return it == o.end() ? nullptr : &*it;
}

// A finite number as a float; a number beyond the float range (1e999 reads as infinity) or
// anything else is no number.
std::optional<float> numero(const Json& v) {
    if (!v.is_number()) return std::nullopt;
    const double d = v.get<double>();
    if (!std::isfinite(d) || std::fabs(d) > std::numeric_limits<float>::max()) return std::nullopt;
    return static_cast<float>(d);
}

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
    if (!v) return 0;
    if (v->is_number_integer() && !v->is_number_unsigned()) return v->get<int64_t>();
    if (v->is_number_unsigned()) {
        const uint64_t u = v->get<uint64_t>();
        return u <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max())
                   ? static_cast<int64_t>(u)
                   : 0;
    }
    return 0;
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
        const std::string_view s(e);
        float v = 0;
        const auto [fim, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
        // A cell of zero, a negative one or a non-finite one would put every triangle in
        // one cell per float step (or none); such a setting is ignored.
        if (ec == std::errc() && fim == s.data() + s.size() && std::isfinite(v) && v > 0) return v;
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
    const char* ini = name.data() + p + 8;
    const char* fim = name.data() + name.size();
    const char* d = ini;
    while (d < fim && *d >= '0' && *d <= '9')
        ++d;
    if (d == ini) return std::nullopt;
    int32_t v = 0;
    const auto [q, ec] = std::from_chars(ini, d, v);
    if (ec != std::errc() || q != d) return std::nullopt;
    return v;
}

Res<SceneData> load(asset::Assets& a, const std::string& name, uint32_t tex_size) {
    Fontes f;
    f.get = fetch(a);
    f.estatico = [&a](std::string_view n) { return a.get_static(n); };
    f.fonte = fonte(a.dir());
    return load(f, name, tex_size);
}

Res<SceneData> load(const Fontes& f, const std::string& name, uint32_t tex_size) {
    const Fetch& get = f.get;
    // 1. The document.
    auto doc_bytes = get("stage", {{"name", name}});
    if (!doc_bytes) return err(std::move(doc_bytes.error()));
    Json doc;
    try {
        doc = Json::parse(doc_bytes->begin(), doc_bytes->end());
    } catch (const Json::exception& e) {
        return err(e.what());
    }

    // 2. Stage, entities and the class fix-up.
    static const Json vazio = Json::object();
    const Json* st = campo(doc, "stage");
    const Json& stage = st && st->is_object() ? *st : vazio;
    std::vector<Json> ents;
    if (const Json* e = campo(doc, "entities"); e && e->is_array())
        ents.assign(e->begin(), e->end());
    for (Json& e : ents) {
        if (!e.is_object() || texto(e, "res")) continue;
        const Json* orig = campo(e, "orig");
        const std::string* cls = orig ? texto(*orig, "clsname") : nullptr;
        if (cls && *cls == settings::mapa_classe_movel) {
            e["kind"] = "prop";
            e["res"] = std::string(settings::mapa_modelo_movel);
        }
    }

    // 3.
    const std::string mapa = minusculas(name);
    SceneData sd;
    sd.cv3 = std::find(settings::mapa_cv3.begin(), settings::mapa_cv3.end(), mapa) !=
             settings::mapa_cv3.end();

    // 4, 5. The world model.
    const std::string* world = texto(stage, "world");
    if (!world) return err("mapa sem world");
    log("mapa {}: cenario {}", name, *world);
    auto mundo = mesh(get, *world, sd.cv3 ? Params{{"cv", "3"}} : Params{});
    if (!mundo) return err(std::move(mundo.error()));

    // 6, 7. World batches.
    const float celula = tamanho_celula(*mundo);
    Builder wb;
    const glm::mat4 I(1.f);
    for (const auto& p : mundo->parts)
        if (!p.collision) wb.add_g(p, I, 0, celula);

    const auto vai_ao_tiro = [&](const qzm::Part& p, const std::string& modelo) {
        return !p.collision && !volume_de_luz(p.name, modelo) && !(sd.cv3 && p.cd == 90.0f);
    };

    // 8. Shot grid from the world.
    for (const auto& p : mundo->parts)
        if (vai_ao_tiro(p, *world)) sd.shot.add_tris(tris_of(p, I));

    // 9. Movement collision model.
    std::optional<qzm::Qzm> hero_m;
    if (const Json* cols = campo(stage, "cols")) {
        if (const std::string* h = texto(*cols, "hero")) {
            auto m = colisao(get, *h, std::string(sd.cv3 ? "3" : "2"));
            if (m)
                hero_m = std::move(*m);
            else
                log("\nCol_Hero: {}", m.error());
        }
    }
    if (hero_m) {
        sd.hero = physics::TriGrid(kCelulaGrade, kLimiteTodos);
    } else {
        sd.hero = physics::TriGrid(kCelulaGrade, kLimiteComum);
        for (const auto& p : mundo->parts)
            if (!p.collision) sd.hero.add_tris(tris_of(p, I));
    }

    // 10. Breakables catalog.
    Json cat = Json::object();
    if (auto b = f.estatico("/static/game/break_objs.json")) {
        Json j = Json::parse(b->begin(), b->end(), nullptr, false);
        if (j.is_object()) cat = std::move(j);
    }
    const auto entrada = [&](const std::string& obj) -> const Json* {
        auto it = cat.find(obj);
        return it == cat.end() ? nullptr : &*it;
    };
    const auto estados_de = [](const Json* c) -> const Json* {
        const Json* s = c ? campo(*c, "st") : nullptr;
        return s && s->is_array() ? s : nullptr;
    };

    // 11. Props and the models they need.
    std::vector<Prop> props;
    std::vector<std::string> nomes;
    for (const Json& e : ents) {
        const std::string* kind = texto(e, "kind");
        const std::string* res = texto(e, "res");
        if (!kind || *kind != "prop" || !res) continue;
        Prop p{&e, *res, "", nullptr};
        if (const std::string* o = texto(e, "obj")) p.obj = minusculas(*o);
        if (mapa == minusculas(settings::mapa_exclusao.mapa) &&
            p.obj == settings::mapa_exclusao.obj)
            continue;
        p.cat = entrada(p.obj);
        nomes.push_back(p.res);
        if (const Json* sts = estados_de(p.cat); sts && sts->size() >= 2)
            for (size_t k = 1; k < sts->size(); ++k) {
                const Json& s = (*sts)[k];
                const Json* hide = campo(s, "hide");
                if (hide && hide->is_boolean() && hide->get<bool>()) continue;
                if (const std::string* r = texto(s, "res")) nomes.push_back(*r);
            }
        props.push_back(std::move(p));
    }
    std::sort(nomes.begin(), nomes.end());
    nomes.erase(std::unique(nomes.begin(), nomes.end()), nomes.end());
    log("{} objetos ({} modelos)", props.size(), nomes.size());

    // 12. Fetch them.
    auto modelos_r = modelos(f.fonte, nomes);
    std::map<std::string, const qzm::Qzm*> modelo;
    for (size_t i = 0; i < nomes.size() && i < modelos_r.size(); ++i)
        if (modelos_r[i]) modelo[nomes[i]] = &*modelos_r[i];
    const auto acha = [&](const std::string& n) -> const qzm::Qzm* {
        auto it = modelo.find(n);
        return it == modelo.end() ? nullptr : it->second;
    };

    // 13. Place the props.
    std::vector<ColProp> cols;
    for (const Prop& pr : props) {
        const qzm::Qzm* m = acha(pr.res);
        if (!m) continue;
        const glm::mat4 T = transformada(*pr.e);
        const Json* sts = estados_de(pr.cat);
        std::optional<float> hp;
        if (pr.cat)
            if (const Json* h = campo(*pr.cat, "hp")) hp = numero(*h);
        const bool quebra = sts && hp && *hp > 0 && sd.brks.size() < settings::mapa_max_quebraveis;
        const size_t bi = sd.brks.size();
        const uint32_t gate0 = quebra ? static_cast<uint32_t>(bi * 256 + 1) : 0;
        for (const auto& p : m->parts)
            if (!p.collision) wb.add_g(p, T, gate0, celula);

        Breakable b;
        BrkState s0;
        for (const auto& p : m->parts) {
            if (p.collision) {
                cols.push_back({T, &p, quebra ? std::optional<size_t>(bi) : std::nullopt});
                if (quebra) junta(s0.col, tris_of(p, T));
                continue;
            }
            if (!hero_m) sd.hero.add_tris(tris_of(p, T));
            if (!vai_ao_tiro(p, pr.res)) continue;
            if (quebra)
                junta(s0.vis, tris_of(p, T));
            else
                sd.shot.add_tris(tris_of(p, T));
        }
        if (!quebra) continue;

        const auto estado = [](BrkState& s, const Json& j) {
            if (const std::string* fx = texto(j, "fx")) s.fx = *fx;
            if (const Json* r = campo(j, "r")) s.r = numero(*r).value_or(0.f);
            if (const Json* x = campo(j, "exp"))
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
            const Json* hide = campo(sj, "hide");
            const bool some = hide && hide->is_boolean() && hide->get<bool>();
            const std::string* r = texto(sj, "res");
            if (const qzm::Qzm* sm = (!some && r) ? acha(*r) : nullptr) {
                const uint32_t gate = static_cast<uint32_t>(bi * 256 + k + 1);
                for (const auto& p : sm->parts) {
                    if (p.collision) {
                        junta(s.col, tris_of(p, T));
                        continue;
                    }
                    wb.add_g(p, T, gate, celula);
                    if (vai_ao_tiro(p, *r)) junta(s.vis, tris_of(p, T));
                }
            }
            b.states.push_back(std::move(s));
        }
        const std::vector<float>& vis0 = b.states[0].vis;
        b.a = sd.shot.add_tris(vis0);
        if (const Json* id = campo(*pr.e, "id")) b.id = online::id_of(*id);
        b.hp = *hp;
        b.glass = contem(pr.obj, "glass");
        if (vis0.empty()) {
            b.centre = vec3_de(campo(*pr.e, "pos"), glm::vec3(0.f));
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

    // 14. Movement and hit grids from the collision models.
    const auto em_grade = [](physics::TriGrid& g, const std::vector<ColProp>& cs,
                             std::vector<Breakable>& brks,
                             std::optional<physics::Faixa> Breakable::*faixa) {
        for (size_t i = 0; i < cs.size();) {
            // One call per object, so a breakable's range spans all its collision parts.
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
    };
    if (hero_m) {
        for (const auto& p : hero_m->parts)
            if (p.collision && !morte(p.name)) sd.hero.add_tris(tris_of(p, I));
        if (mapa == minusculas(settings::mapa_barreira))
            sd.hero.add_tris(settings::mapa_barreira_tris);
        em_grade(sd.hero, cols, sd.brks, &Breakable::b);
    }
    std::optional<qzm::Qzm> hit_m;
    if (const Json* c = campo(stage, "cols")) {
        if (const std::string* h = texto(*c, "hit")) {
            auto m = colisao(get, *h, sd.cv3 ? std::optional<std::string>("3") : std::nullopt);
            if (m)
                hit_m = std::move(*m);
            else
                log("\tCol_Hit: {}", m.error());
        }
    }
    if (hit_m) {
        physics::TriGrid hit(kCelulaGrade, kLimiteTodos);
        std::map<int32_t, physics::TriGrid> kinds;
        for (const auto& p : hit_m->parts) {
            if (!p.collision || morte(p.name)) continue;
            const std::vector<float> t = tris_of(p, I);
            hit.add_tris(t);
            if (auto k = terrain_of(p.name))
                kinds.try_emplace(*k, kCelulaGrade, kLimiteTodos).first->second.add_tris(t);
            if (!hero_m) continue;
            const std::vector<int32_t> ks = todos_terrenos(p.name);
            if (sd.cv3 && std::find(ks.begin(), ks.end(), 11) == ks.end() && !folha(p.name))
                sd.hero.add_tris(t);
            if (std::find(ks.begin(), ks.end(), 1) != ks.end()) continue;
            for (const auto& cx : settings::mapa_caixas) {
                if (minusculas(cx.mapa) != mapa) continue;
                std::vector<float> dentro;
                for (size_t i = 0; i + 9 <= t.size(); i += 9) {
                    bool ok = true;
                    for (int k = 0; k < 3; ++k) {
                        const float c = (t[i + k] + t[i + 3 + k] + t[i + 6 + k]) / 3.f;
                        ok = ok && c >= cx.min[k] && c <= cx.max[k];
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
        if (!hit.vazio()) {
            em_grade(hit, cols, sd.brks, &Breakable::c);
            sd.hit = std::move(hit);
        }
    }

    // 15.
    log("\tcolisao: {} triangulos; tiro: {}; {} materiais de terreno; {} quebraveis",
        sd.hero.tri_count(), sd.shot.tri_count(), sd.kinds.size(), sd.brks.size());

    // 16. Sky, centred on the origin.
    Builder cb;
    if (const std::string* ceu = texto(stage, "sky")) {
        if (auto m = mesh(get, *ceu, {})) {
            glm::vec3 mn(std::numeric_limits<float>::max()), mx(-std::numeric_limits<float>::max());
            for (const auto& p : m->parts)
                for (const glm::vec3& v : p.pos)
                    if (std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z))
                        mn = glm::min(mn, v), mx = glm::max(mx, v);
            const glm::vec3 centro = mx.x >= mn.x ? (mn + mx) * 0.5f : glm::vec3(0.f);
            const glm::mat4 T = glm::translate(glm::mat4(1.f), -centro);
            for (const auto& p : m->parts)
                if (!p.collision) cb.add_g(p, T, 0, kCelulaCeu);
        }
    }

    // 17. Spawn points.
    for (const Json& e : ents) {
        const std::string* kind = texto(e, "kind");
        if (!kind || *kind != "respawn") continue;
        const glm::vec3 p = vec3_de(campo(e, "pos"), glm::vec3(0.f));
        sd.spawns.push_back({p.x, p.y, p.z, yaw_de(e), time_de(e)});
    }
    if (!sd.spawns.empty()) {
        const Spawn& s = sd.spawns.front();
        sd.first_spawn = {s.x, s.y, s.z, s.yaw};
    }

    // 18, 19. Textures.
    std::vector<Tex> texs;
    for (const Builder* b : {&wb, &cb})
        for (const MatKey& k : b->mats) {
            if (k.tex) texs.emplace_back(*k.tex, false);
            if (k.lux) texs.emplace_back(*k.lux, true);
        }
    std::sort(texs.begin(), texs.end());
    texs.erase(std::unique(texs.begin(), texs.end(),
                           [](const Tex& x, const Tex& y) { return x.first == y.first; }),
               texs.end());
    log("{} texturas", texs.size());
    auto imgs = imagens(f.fonte, texs, tex_size);
    for (size_t i = 0; i < texs.size() && i < imgs.size(); ++i) {
        if (imgs[i])
            sd.textures[texs[i].first] = std::move(*imgs[i]);
        else
            log("textura {}: {}", texs[i].first, imgs[i].error());
    }

    // 20.
    log("pronto: {} materiais, {} blocos de desenho", wb.mats.size(), wb.batches.size());
    const size_t n_mundo = wb.mats.size();
    sd.mats = std::move(wb.mats);
    sd.mats.insert(sd.mats.end(), cb.mats.begin(), cb.mats.end());
    sd.batches = std::move(wb.batches);
    sd.sky = std::move(cb.batches);
    for (Batch& b : sd.sky)
        b.mat += n_mundo;
    return sd;
}

} // namespace qz::scene
