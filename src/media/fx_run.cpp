// Effect instances: polling the loader, starting effects, the per-frame step and its batches.
#include <algorithm>
#include <cmath>

#include <glm/geometric.hpp>
#include <glm/gtc/quaternion.hpp>

#include "media/fx.h"

namespace qz::fx {
namespace {

const std::string LASER = "Env_TargetLaser_01";

// Live instances at most (priority spawns; others stop at 20), and the reserve made when the
// database arrives: that many instances of that many layers, each with room for a full layer.
constexpr size_t kInstMax = 48;
constexpr size_t kReservaInicial = 24;
constexpr size_t kCamadasReserva = 4;
// Room made once the database is in: quads a frame, batches, quads a batch.
constexpr size_t kQuadsReserva = 1024;
constexpr size_t kLotesReserva = 8;
constexpr size_t kQuadsLote = 128;

// The shortest turn from +Y onto `d`.
glm::mat3 de_y(std::optional<glm::vec3> dir) {
    // Without a direction the effect keeps its own axes, so +Y stays up.
    if (!dir) return glm::mat3(1.0f);
    const glm::vec3 d = unidade(*dir);
    const float c = d.y;
    if (c > 0.99999976f) return glm::mat3(1.0f);
    // Straight down, the cross product vanishes and 1 + c reaches 0, which leaves a quaternion
    // with no length to normalise. A half turn about Z stands in for it.
    if (c < -0.99999976f)
        return glm::mat3(glm::vec3(-1, 0, 0), glm::vec3(0, -1, 0), glm::vec3(0, 0, 1));
    // For unit vectors, 1 + cos and the cross product form the wanted quaternion up to a factor,
    // so normalising replaces the trigonometry. For +X, c is 0 and the cross product is (0, 0,
    // -1): a quarter turn about -Z.
    return glm::mat3_cast(glm::normalize(glm::quat(1 + c, glm::cross(glm::vec3(0, 1, 0), d))));
}

bool finito(glm::vec3 v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

bool finita(const Pose& p) {
    return finito(p.x) && finito(p.y) && finito(p.z) && finito(p.t);
}

// The axes are normalised, so `rot` carries no scale; the size comes from the Y axis alone. It
// multiplies `base`, not the current `escala`, or the pose's scale would compound every frame.
void segue(Inst& i, const Pose& p) {
    i.pos = p.t;
    i.rot = glm::mat3(unidade(p.x), unidade(p.y), unidade(p.z));
    i.escala = i.base * glm::length(p.y);
}

// The two flags take the low bits, so a picture drawn in different modes gets separate batches.
// Picture 5, additive with depth, gives 5 * 4 + 2 = 22.
uint64_t chave(uint32_t tex, bool aditivo, bool sem_prof) {
    return (uint64_t{tex} << 2) | (aditivo ? 2u : 0u) | (sem_prof ? 1u : 0u);
}

// `n` must be a power of two, since the mask stands in for a remainder.
size_t casa(uint64_t k, size_t n) {
    return static_cast<size_t>((k * 0x9E3779B97F4A7C15ull) >> 32) & (n - 1);
}

} // namespace

void Fx::poll() {
    if (!db) {
        // A message can arrive holding nothing; `db` then stays unset and the sizing below waits.
        if (auto r = db_rx.try_recv(); r && *r) {
            db = std::move(**r);
            // Pictures already held past the database's own list are kept, so the larger of the
            // two sizes wins.
            const size_t n = std::max(db->tex.size(), imagens.size());
            imagens.resize(n);
            pedidas.resize(n, 0);
            insts.reserve(kInstMax);
            // This capacity is also the limit that `step` respects when it puts ended instances
            // back.
            reserva.reserve(kInstMax);
            while (reserva.size() < kReservaInicial) {
                Inst i;
                i.layers.resize(kCamadasReserva);
                for (Layer& l : i.layers)
                    l.objs.reserve(MAX_OBJS);
                reserva.push_back(std::move(i));
            }
            // The frame's quads, batches and casings get their room now, so that the first
            // casing or the first batch of a new picture later in the match allocates nothing.
            for (auto* q : {&q_mundo, &q_fp, &q_lixo})
                q->reserve(kQuadsReserva);
            for (auto* l : {&l_mundo, &l_fp}) {
                l->resize(std::max(l->size(), kLotesReserva));
                // A quad is 6 vertices of 9 floats, so 128 quads are 6912 floats per batch.
                for (Batch& b : *l)
                    b.v.reserve(6 * 9 * kQuadsLote);
            }
            cascas.reserve(kCascasMax);
        }
    }
    // Takes everything that is waiting in one go; an index outside `imagens` is dropped.
    while (auto a = respostas.try_recv())
        if (a->i < imagens.size()) imagens[a->i] = std::move(a->img);
}

bool Fx::has(std::string_view nome) const {
    return db && db->effects.contains(nome);
}

// Asks for an effect's pictures ahead of its first spawn. Nothing is remembered when the database
// is not in yet, so such a call has to be repeated.
void Fx::want(std::string_view nome) {
    poll();
    if (!db) return;
    const auto it = db->effects.find(nome);
    if (it == db->effects.end()) return;
    for (const LayerDef& l : it->second->layers)
        want_tex(l.tex);
}

void Fx::want_tex(uint32_t i) {
    if (i >= pedidas.size() || pedidas[i]) return;
    // Marked before sending, so that a picture shared by many layers or spawns is requested once.
    pedidas[i] = 1;
    // `pedidas` can be longer than the database's picture list, hence the second range check.
    if (db && i < db->tex.size()) pedidos.send(Pedido{i, db->tex[i].file});
}

void Fx::spawn(std::string_view nome, glm::vec3 pos, std::optional<glm::vec3> dir, bool prioridade,
               bool fp, bool segue_vista, float escala, float vida) {
    poll();
    if (!db || db->effects.empty()) return;
    // A place that is no number would put the effect nowhere, and spread into every particle.
    if (!finito(pos) || !std::isfinite(escala) || (dir && !finito(*dir))) return;
    const auto it = db->effects.find(nome);
    if (it == db->effects.end()) return;
    // The ceilings are 48 and 20, or 24 and 10 in `leve` mode. The test comes before the picture
    // requests, so a refused spawn loads nothing.
    size_t teto = prioridade ? kInstMax : 20;
    if (leve) teto /= 2;
    if (insts.size() >= teto) return;
    const Eff& e = *it->second;
    for (const LayerDef& l : e.layers)
        want_tex(l.tex);
    Inst i;
    if (!reserva.empty()) {
        i.layers = std::move(reserva.back().layers);
        reserva.pop_back();
    }
    // The taken layers keep their particles' storage under their new definitions.
    std::vector<Layer>& ls = i.layers;
    // With 4 recycled layers, a 3-layer effect drops the last one here, while a 6-layer effect
    // reuses 4 and appends 2 below.
    if (ls.size() > e.layers.size())
        ls.erase(ls.begin() + static_cast<ptrdiff_t>(e.layers.size()), ls.end());
    for (uint32_t k = 0; k < e.layers.size(); ++k) {
        if (k < ls.size()) {
            // The particle list is taken out before the layer is overwritten and put back after;
            // clearing it keeps its capacity.
            std::vector<Obj> objs = std::move(ls[k].objs);
            objs.clear();
            ls[k] = Layer::de(e.layers[k], k);
            ls[k].objs = std::move(objs);
        } else {
            ls.push_back(Layer::de(e.layers[k], k));
        }
    }
    i.eff = it->second;
    i.pos = pos;
    i.rot = de_y(dir);
    // `base` keeps the spawn scale for `segue`, which recomputes `escala` from it.
    i.escala = i.base = escala;
    i.vida = vida;
    i.fp = fp;
    i.segue = segue_vista;
    insts.push_back(std::move(i));
}

bool Fx::spawn_wfx(std::string_view nome, std::optional<uint32_t> host, glm::vec3 pos, bool fp,
                   bool prioridade, float vida, float escala, float intensidade,
                   std::optional<glm::vec3> tint, uint8_t sem_prof) {
    std::string alvo(nome);
    // In `leve` mode the "#l" variant is used when the database has one, otherwise the plain
    // effect.
    if (leve && has(alvo + "#l")) alvo += "#l";
    // `spawn` reports nothing, so growth of the list is the sign of success; the new instance is
    // then the last one. Its host pose is first applied by the next `step`, before its layers are
    // drawn.
    const size_t antes = insts.size();
    spawn(alvo, pos, std::nullopt, prioridade, fp, false, escala, vida);
    if (insts.size() == antes) return false;
    Inst& i = insts.back();
    i.host = host;
    i.tint = tint;
    i.wfx = true;
    i.intensidade = intensidade;
    i.sem_prof = sem_prof;
    return true;
}

std::optional<WInfo> Fx::winfo(int64_t item, std::string_view arma) const {
    const WInfo* i = winfo_de(item, arma);
    return i ? std::optional(*i) : std::nullopt;
}

// The item id wins over the weapon name. The result points into `db`, so it must not outlive it.
const WInfo* Fx::winfo_de(int64_t item, std::string_view arma) const {
    if (!db) return nullptr;
    if (const auto it = db->winfo_item.find(item); it != db->winfo_item.end()) return &it->second;
    char buf[64];
    std::string longo;
    std::string_view chave;
    // Plain ASCII names of up to 64 bytes are lowercased on the stack; longer or accented ones go
    // through `minusculo`.
    const bool ascii =
        std::ranges::none_of(arma, [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
    if (ascii && arma.size() <= sizeof buf) {
        for (size_t k = 0; k < arma.size(); ++k)
            buf[k] =
                arma[k] >= 'A' && arma[k] <= 'Z' ? static_cast<char>(arma[k] - 'A' + 'a') : arma[k];
        chave = std::string_view(buf, arma.size());
    } else {
        longo = minusculo(arma);
        chave = longo;
    }
    // Weapon names are short: the key stays in the string's own buffer.
    if (const auto it = db->winfo_nome.find(std::string(chave)); it != db->winfo_nome.end())
        return &it->second;
    return nullptr;
}

bool Fx::camadas(Inst& i, glm::vec3 camera, std::vector<Q>& out, float dt) {
    const Saida s{.pos = i.pos,
                  .rot = i.rot,
                  .escala = i.escala,
                  .camera = camera,
                  .tint = &i.tint,
                  .sem_prof = i.sem_prof,
                  .rng = &rng,
                  .out = &out,
                  .dt = dt,
                  .idade_inst = i.idade,
                  .intensidade = i.intensidade};
    bool viva = false;
    for (Layer& l : i.layers)
        viva = l.update(i.eff->layers[l.indice], s) || viva;
    return viva;
}

bool Fx::avanca(Inst& i, float dt, glm::vec3 olho) {
    i.idade += dt;
    // A lost host sets the life to 0 without leaving early: the layers still run this frame, and
    // the final test ends the instance.
    if (i.host) {
        // A pose that is no number ends the effect as a missing one does.
        if (const auto it = hosts.find(*i.host); it != hosts.end() && finita(it->second))
            segue(i, it->second);
        else
            i.vida = 0;
    }
    // The view pose comes after the host's and overrides it; without a valid one the last pose
    // stays.
    if (i.segue && vista && finita(*vista)) segue(i, *vista);
    const std::vector<Som>& ss = i.eff->sounds;
    // `som` is a cursor into sounds ordered by start, so each plays once. With starts 0, 0.1 and
    // 0.5, a first step to age 0.2 plays two and waits at the third. First-person sounds carry no
    // position.
    for (; i.som < ss.size() && ss[i.som].start <= i.idade; ++i.som)
        sons.push_back(Tocar{ss[i.som].wav, i.fp ? std::nullopt : std::optional(i.pos)});
    // First-person quads use a camera at the origin and a list of their own.
    const bool viva = camadas(i, i.fp ? glm::vec3(0) : olho, i.fp ? q_fp : q_mundo, dt);
    // Negated as a whole, so an age or life that is NaN also ends the effect.
    return !(i.idade <= i.vida && viva);
}

Lotes Fx::step(float dt, glm::vec3 olho) {
    poll();
    q_mundo.clear();
    q_fp.clear();

    // The flags live beside the list so that ending keeps the others' order without a copy.
    size_t vivas = 0;
    // With A, B, C and B ended, C is swapped into B's place: the survivors A, C stay in order and
    // B lands in the tail.
    for (size_t k = 0; k < insts.size(); ++k) {
        const bool fim = avanca(insts[k], dt, olho);
        if (!fim) {
            // Swapped, not moved over: the ended one keeps its storage for the reserve.
            if (vivas != k) std::swap(insts[vivas], insts[k]);
            ++vivas;
        }
    }
    for (size_t k = vivas; k < insts.size() && reserva.size() < reserva.capacity(); ++k) {
        // Released so that a waiting instance does not hold on to its effect's definition.
        insts[k].eff.reset();
        reserva.push_back(std::move(insts[k]));
    }
    insts.erase(insts.begin() + static_cast<ptrdiff_t>(vivas), insts.end());

    // Counted afresh after the ended instances are gone, so only survivors contribute.
    wfx_vivas = 0;
    for (const Inst& i : insts)
        if (i.wfx)
            for (const Layer& l : i.layers)
                for (const Obj& o : l.objs)
                    wfx_vivas += o.vivo ? 1 : 0;

    // The laser is built once and lives outside `insts`, so it takes no place under the spawn
    // ceilings.
    if (!laser_fx && db) {
        if (const auto it = db->effects.find(LASER); it != db->effects.end()) {
            Inst i;
            for (uint32_t k = 0; k < it->second->layers.size(); ++k) {
                want_tex(it->second->layers[k].tex);
                i.layers.push_back(Layer::de(it->second->layers[k], k));
            }
            i.eff = it->second;
            i.som = it->second->sounds.size(); // the laser plays no sound
            i.vida = 1e9f;
            laser_fx = std::move(i);
        }
    }
    if (laser_fx) {
        laser_fx->idade += dt;
        const bool mostra = (laser & 1) != 0;
        if (mostra) laser_fx->pos = laser_ponto;
        // A hidden laser is still stepped, at its last point, with its quads thrown away here; its
        // particles are therefore already running when it shows again.
        q_lixo.clear();
        camadas(*laser_fx, olho, mostra ? q_mundo : q_lixo, dt);
    }

    // Both add quads to the frame's lists, so they must run before the grouping.
    passa_strips(dt, olho);
    passa_cascas(dt);

    n_mundo = agrupa(q_mundo, l_mundo);
    n_fp = agrupa(q_fp, l_fp);
    return Lotes{.mundo = std::span<const Batch>(l_mundo.data(), n_mundo),
                 .fp = std::span<const Batch>(l_fp.data(), n_fp)};
}

// The last step's batches again, without advancing anything. The spans view storage that the next
// `step` rewrites.
Lotes Fx::lotes() const {
    return Lotes{.mundo = std::span<const Batch>(l_mundo.data(), n_mundo),
                 .fp = std::span<const Batch>(l_fp.data(), n_fp)};
}

// A shot is a rise of the value since the last call. The values 0, 0.1, 0.05, 0.1 give false,
// true, false, true: the fall is stored too, so the next rise counts.
bool novo_tiro(Timers& timers, std::string_view quem, float v) {
    auto it = timers.find(quem);
    if (it == timers.end()) {
        timers.emplace(std::string(quem), v);
        return v > 0.0001f;
    }
    const float antes = it->second;
    it->second = v;
    return v > antes + 0.0001f;
}

size_t Fx::agrupa(const std::vector<Q>& qs, std::vector<Batch>& lotes) {
    // Starting at 16 and only doubling keeps the size a power of two, as `casa` needs.
    if (mapa.size() < 16) mapa.resize(16);
    std::ranges::fill(mapa, std::pair<uint64_t, uint32_t>{0, 0});
    size_t n = 0;
    for (const Q& q : qs) {
        // Quads whose picture has not arrived are skipped, while their effect goes on ageing.
        if (q.tex >= imagens.size() || !imagens[q.tex]) continue;
        const uint64_t k = chave(q.tex, q.aditivo != 0, q.sem_prof != 0);
        size_t c = casa(k, mapa.size());
        // Slots hold key + 1 because picture 0 with both flags off has key 0, which would read as
        // empty. The probe ends since at least half the slots are free.
        while (mapa[c].first != 0 && mapa[c].first != k + 1)
            c = (c + 1) & (mapa.size() - 1);
        uint32_t b;
        if (mapa[c].first != 0) {
            b = mapa[c].second;
        } else {
            b = static_cast<uint32_t>(n);
            // Batches left from earlier frames are reused with their vertex room; only the first
            // `n` belong to this call.
            if (n == lotes.size()) lotes.emplace_back();
            Batch& l = lotes[n++];
            l.v.clear();
            l.tex = q.tex;
            l.aditivo = q.aditivo != 0;
            l.sem_prof = q.sem_prof != 0;
            mapa[c] = {k + 1, b};
            // Kept at most half full: grown (and filled again from the batches) past that.
            if (2 * n > mapa.size()) {
                // The ninth batch makes 18 > 16 and doubles the table to 32. Batch indices do not
                // change, so `b` stays valid.
                mapa.assign(mapa.size() * 2, {0, 0});
                for (uint32_t j = 0; j < n; ++j) {
                    const Batch& o = lotes[j];
                    const uint64_t ko = chave(o.tex, o.aditivo, o.sem_prof);
                    size_t d = casa(ko, mapa.size());
                    while (mapa[d].first != 0)
                        d = (d + 1) & (mapa.size() - 1);
                    mapa[d] = {ko + 1, j};
                }
            }
        }
        std::vector<float>& v = lotes[b].v;
        const size_t o = v.size();
        v.resize(o + 6 * 9);
        float* p = v.data() + o;
        const glm::vec2 uv[4] = {{q.u0, q.v0}, {q.u1, q.v0}, {q.u1, q.v1}, {q.u0, q.v1}};
        // Two triangles sharing the diagonal from corner 0 to corner 2.
        for (const int j : {0, 1, 2, 0, 2, 3}) {
            *p++ = q.c[j].x;
            *p++ = q.c[j].y;
            *p++ = q.c[j].z;
            *p++ = uv[j].x;
            *p++ = uv[j].y;
            *p++ = q.r;
            *p++ = q.g;
            *p++ = q.b;
            *p++ = q.a;
        }
    }
    // Additive batches after the blended ones, first appearance kept in each group; a handful
    // of batches, turned in place so that nothing is allocated.
    size_t k = 0;
    // With A additive and B blended, A1 B1 A2 B2 becomes B1 A1 A2 B2, then B1 B2 A1 A2. This
    // leaves the indices in `mapa` stale, so it must follow the last look-up.
    for (size_t i = 0; i < n; ++i)
        if (!lotes[i].aditivo) {
            if (i != k)
                std::rotate(lotes.begin() + static_cast<ptrdiff_t>(k),
                            lotes.begin() + static_cast<ptrdiff_t>(i),
                            lotes.begin() + static_cast<ptrdiff_t>(i) + 1);
            ++k;
        }
    return n;
}

} // namespace qz::fx
