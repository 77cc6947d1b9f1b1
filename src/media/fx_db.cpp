/*
 * Turns the static JSON documents into one Db of effects, textures, weapon records, surface tables
 * and presets. load_db fetches them and monta puts them together; effects.json is required, while
 * the other two only leave their parts out when they are absent or unreadable. Textures have to be
 * listed before the effects that use them, because a layer's texture name becomes an index while
 * the layer is parsed, and a layer with an unknown name is dropped. Weapon-skin effects are copied
 * and made lighter before they go through the same parser.
 */
#include "media/fx_db.h"

#include <algorithm>
#include <cmath>

#include "base/sat.h"
#include "base/utf8.h"
#include "store/asset.h"

namespace qz::fx {
namespace {

// One shared empty object, so that obj can hand out a reference that stays valid when a field is
// missing or is not an object.
const Json& vazio() {
    static const Json v = Json::object();
    return v;
}

// The value conversions every field goes through; a mistyped value reads as a missing one.
float num(const Json& o, std::string_view k) {
    return json::numero(o, k).value_or(0);
}
int64_t inteiro(const Json& o, std::string_view k) {
    return json::inteiro(o, k).value_or(0);
}
// Functions and styles keep the low 32 bits.
int32_t i32(const Json& o, std::string_view k) {
    // Goes through unsigned types so that the low bits are kept as they are: 4294967295 reads as
    // -1.
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(inteiro(o, k))));
}
uint64_t contagem(const Json& o, std::string_view k) {
    return static_cast<uint64_t>(inteiro(o, k));
}
uint32_t natural(const Json& o, std::string_view k, uint32_t padrao) {
    const auto n = json::natural(o, k);
    return n ? static_cast<uint32_t>(*n) : padrao;
}
glm::vec3 vec(const Json& o, std::string_view x, std::string_view y, std::string_view z) {
    return {num(o, x), num(o, y), num(o, z)};
}
// True for the boolean true or a non-zero integer.
bool ligado(const Json* v) {
    return v && ((v->is_boolean() && v->get<bool>()) || json::inteiro(*v).value_or(0) != 0);
}
const Json& obj(const Json* v) {
    return v && v->is_object() ? *v : vazio();
}

// The name inside "seq" wins; when it is missing, empty or unknown, the layer's own "tex" is
// tried. Names are looked up in lower case, the form texturas stores them in.
std::optional<uint32_t> textura(const Json& l, const Texturas& tx) {
    const auto busca = [&](const std::string* nome) -> std::optional<uint32_t> {
        if (!nome || nome->empty()) return std::nullopt;
        const auto it = tx.nomes.find(minusculo(*nome));
        if (it == tx.nomes.end()) return std::nullopt;
        return it->second;
    };
    if (auto i = busca(json::texto(json::campo(l, "seq"), "tex"))) return i;
    return busca(json::texto(l, "tex"));
}

// A blend array shorter than three entries is not one the data writes: it blends normally.
bool aditivo(const Json& l, uint32_t tex, const Texturas& tx) {
    const Json* b = json::campo(l, "blend");
    if (!b || !b->is_array() || b->size() < 3) return false;
    // A first entry of zero means normal blending. Otherwise a third entry of 2 adds, and with any
    // other third entry the layer adds only if its texture is marked as having no alpha.
    if (json::inteiro((*b)[0]).value_or(0) == 0) return false;
    if (json::inteiro((*b)[2]) == 2) return true;
    return tex < tx.no_alpha.size() && tx.no_alpha[tex];
}

std::optional<LayerDef> camada(const Json& l, const Texturas& tx) {
    const auto tex = textura(l, tx);
    if (!tex) return std::nullopt;
    LayerDef d;
    d.tex = *tex;
    d.additive = aditivo(l, *tex, tx);

    const Json& s = obj(json::campo(l, "seq"));
    d.frames = std::max<uint32_t>(natural(s, "count", 1), 1);
    d.first = natural(s, "start", 0);
    d.seq_style = natural(s, "style", 0);
    d.frame_w = num(s, "w");
    d.frame_h = num(s, "h");
    d.interval = num(s, "interval");
    // Both cell sizes must be positive, as the frame maths below divides by the width and counts
    // on a real cell.
    d.seq = d.frame_w > 0 && d.frame_h > 0;
    if (d.seq) {
        const TexDef& t = tx.defs[*tex];
        // A texture size of 0 counts as 1, so the divisions below stay finite. A 256-wide texture
        // with 64-wide frames gives 4 columns and a frame_u of 0.25.
        const double W = std::max<uint32_t>(t.w, 1), H = std::max<uint32_t>(t.h, 1);
        d.cols = std::max<uint32_t>(sat_u32(std::round(W / d.frame_w)), 1);
        d.frame_u = static_cast<float>(d.frame_w / W);
        d.frame_v = static_cast<float>(d.frame_h / H);
    }
    d.start = num(l, "start");
    d.dur = num(l, "dur");

    const Json& in = obj(json::campo(l, "info"));
    d.type = i32(in, "type");
    d.life = num(in, "life");
    d.obj_life = num(in, "objLife");
    d.mass_min = num(in, "massMin");
    d.mass_max = num(in, "massMax");
    d.init_count = contagem(in, "initCount");
    d.max_count = contagem(in, "maxCount");
    d.emit_count = contagem(in, "emitCount");
    d.volatil = inteiro(in, "volatile") != 0;
    d.emit_type = i32(in, "emitType");
    d.ep = vec(in, "epx", "epy", "epz");
    d.ed = vec(in, "edx", "edy", "edz");
    d.emit_angle = num(in, "emitAngle");
    d.emit_interval = num(in, "emitInterval");
    d.up = vec(in, "ux", "uy", "uz");
    d.pos_rnd_interval = num(in, "posRndInterval");
    d.pr = vec(in, "prx", "pry", "prz");
    d.pos_style = i32(in, "posStyle");
    d.scale_style = i32(in, "scaleStyle");
    static constexpr std::string_view pf[] = {"pf0", "pf1"}, pi[] = {"pi0", "pi1"},
                                      pk[] = {"pk0", "pk1"}, pt[] = {"pt0", "pt1"},
                                      sf[] = {"sf0", "sf1"}, si[] = {"si0", "si1"},
                                      sk[] = {"sk0", "sk1"}, st[] = {"st0", "st1"};
    for (int k = 0; k < 2; ++k) {
        d.pf[k] = i32(in, pf[k]);
        d.pi[k] = num(in, pi[k]);
        d.pk[k] = num(in, pk[k]);
        // A missing curve arrives as the empty object, for which tab gives nothing, and key later
        // reads nothing as 0.
        d.pt[k] = tab(obj(json::campo(in, pt[k])));
        d.sf[k] = i32(in, sf[k]);
        d.si[k] = num(in, si[k]);
        d.sk[k] = num(in, sk[k]);
        d.st[k] = tab(obj(json::campo(in, st[k])));
    }
    d.pos_min = num(in, "posMin");
    d.pos_max = num(in, "posMax");
    d.scale_min = num(in, "scaleMin");
    d.scale_max = num(in, "scaleMax");
    d.rot_func = i32(in, "rotFunc");
    d.rot_init = num(in, "rotInit");
    d.rot_factor = num(in, "rotFactor");
    d.rot_table = tab(obj(json::campo(in, "rotTable")));
    d.color_style = i32(in, "colorStyle");
    d.rgb_func = i32(in, "rgbFunc");
    d.rgb_init = i32(in, "rgbInit");
    d.r_t = tab(obj(json::campo(in, "rT")));
    d.g_t = tab(obj(json::campo(in, "gT")));
    d.b_t = tab(obj(json::campo(in, "bT")));
    d.a_t = tab(obj(json::campo(in, "aT")));
    d.alpha_func = i32(in, "alphaFunc");
    d.alpha_init = num(in, "alphaInit");
    d.smx = num(in, "smx");
    d.smy = num(in, "smy");
    d.rot_rnd = num(in, "rotRnd");
    d.pos_init_rnd = num(in, "posInitRnd");
    d.scale_init_rnd = num(in, "scaleInitRnd");
    d.billboard = num(in, "billboard");
    return d;
}

// An entry that is not a number becomes 0 instead of being skipped, so values and times keep their
// positions.
std::vector<float> floats(const Json& a) {
    std::vector<float> r;
    r.reserve(a.size());
    for (const Json& e : a)
        r.push_back(json::numero(e).value_or(0));
    return r;
}

// One "tex" object's file textures appended in order; `novas` skips names already known.
void texturas(const Json* tex, Texturas& tx, bool novas) {
    if (!tex || !tex->is_object()) return;
    for (const auto& [nome, def] : tex->items()) {
        const std::string* file = json::texto(def, "file");
        if (!file) continue;
        std::string lo = minusculo(nome);
        if (novas && tx.nomes.contains(lo)) continue;
        // The index is the list's size before the push. defs and no_alpha must grow together,
        // since both are read with this index.
        const uint32_t i = static_cast<uint32_t>(tx.defs.size());
        tx.defs.push_back({lo, *file, natural(def, "w", 1), natural(def, "h", 1)});
        const Json* na = json::campo(def, "noAlpha");
        tx.no_alpha.push_back(na &&
                              ((na->is_boolean() && na->get<bool>()) || json::inteiro(*na) == 1));
        // When two names in one object differ only by case, the later one takes the name; the
        // earlier entry stays in the list, so indices already given out still hold.
        tx.nomes.insert_or_assign(std::move(lo), i);
    }
}

// The weapon-skin layer made lighter for the many copies a match shows of it: fewer and smaller
// particles, dimmer colours (twice as dim when it adds light).
void reescreve(Json& l, const Json* wtex, double f) {
    if (!l.is_object()) return;
    std::string_view nome;
    if (const std::string* t = json::texto(json::campo(l, "seq"), "tex"); t && !t->empty())
        nome = *t;
    else if (const std::string* t2 = json::texto(l, "tex"))
        nome = *t2;
    bool add = false;
    if (const Json* b = json::campo(l, "blend"); b && b->is_array() && b->size() >= 3) {
        const Json* td = wtex ? json::campo(*wtex, nome) : nullptr;
        add =
            ligado(&(*b)[0]) && (json::inteiro((*b)[2]) == 2 || ligado(json::campo(td, "noAlpha")));
    }
    Json& in = l["info"];
    if (!in.is_object()) in = Json::object();
    const auto numero = [&](std::string_view k) -> Json* {
        const auto it = in.find(k);
        return it != in.end() && it->is_number() ? &*it : nullptr;
    };
    const auto poucos = [&](double v) {
        // Rounds to nearest but never below 1: with f at 0.33, a count of 10 becomes 3 and a count
        // of 1 stays 1.
        return std::max<int64_t>(sat_i64(std::floor(f * v + 0.5)), 1);
    };
    for (std::string_view k : {"maxCount", "initCount"})
        if (Json* v = numero(k); v && v->get<double>() > 0) *v = poucos(v->get<double>());
    // Thins the emission once, not twice. A count above 1 is cut down; otherwise the time between
    // emissions is stretched instead, so 0.1 at 0.33 becomes about 0.3.
    if (Json* v = numero("emitCount"); v && v->get<double>() > 1)
        *v = poucos(v->get<double>());
    else if (Json* e = numero("emitInterval"); e && e->get<double>() > 0)
        *e = e->get<double>() / f;
    for (std::string_view k : {"smx", "smy"})
        if (Json* v = numero(k)) *v = v->get<double>() * 0.7;
    if (Json* v = numero("objLife")) *v = v->get<double>() * 0.8;

    // Scales the numbers of a curve's "v" list in place; a missing or misshapen curve is left
    // alone.
    const auto vezes = [&](std::string_view tabela, double k) {
        const auto t = in.find(tabela);
        if (t == in.end() || !t->is_object()) return;
        const auto v = t->find("v");
        if (v == t->end() || !v->is_array()) return;
        for (Json& e : *v)
            if (e.is_number()) e = e.get<double>() * k;
    };
    const int64_t c = inteiro(in, "alphaFunc");
    // How the alpha is halved depends on its function: 5 reads the curve, 1 the constant. For 2
    // and 3 the alpha fields stay as they are and the colour is halved below instead.
    if (c == 5) vezes("aT", 0.5);
    if (c == 1) {
        const Json* a = numero("alphaInit");
        in["alphaInit"] = a ? a->get<double>() * 0.5 : 0.0;
    }
    // The two halvings multiply: function 2 on an additive layer gives 0.25, while function 0 on a
    // layer that does not add gives 1 and leaves the colour untouched.
    double k = c == 2 || c == 3 ? 0.5 : 1.0;
    if (add) k *= 0.5;
    if (k == 1.0) return;
    const int64_t rf = inteiro(in, "rgbFunc");
    if (rf == 5) {
        for (std::string_view t : {"rT", "gT", "bT"})
            vezes(t, k);
        return;
    }
    // Without a constant colour of its own the layer starts from white. Each of the three low
    // bytes is scaled and rounded on its own, so white at 0.5 becomes 0x808080. As k is below 1
    // here, a result always fits its byte. The layer then switches to function 1, the constant
    // colour, to make the new value count.
    auto base = static_cast<uint64_t>(rf == 1 ? inteiro(in, "rgbInit") : 0xFFFFFF);
    for (int b = 0; b < 3; ++b) {
        const uint64_t byte = base >> (8 * b) & 0xFF;
        const auto novo = static_cast<uint64_t>(std::floor(k * static_cast<double>(byte) + 0.5));
        base = (base & ~(uint64_t{0xFF} << (8 * b))) | novo << (8 * b);
    }
    in["rgbFunc"] = 1;
    in["rgbInit"] = static_cast<int64_t>(base);
}

// The plain and the "#l" variant of every weapon-skin effect that effects.json does not define.
void variantes(const Json& ef, const Json& wef, const Texturas& tx, Db& db) {
    const Json* effs = json::campo(wef, "effects");
    if (!effs || !effs->is_object()) return;
    const Json* base = json::campo(ef, "effects");
    const Json* wtex = json::campo(wef, "tex");
    if (wtex && !wtex->is_object()) wtex = nullptr;
    // The "#l" variant keeps half as much as the plain one.
    for (const auto& [sufixo, f] : {std::pair{"", 0.33}, std::pair{"#l", 0.165}}) {
        for (const auto& [nome, def] : effs->items()) {
            // A name that effects.json defines gets neither variant from here, so its own
            // definition stands.
            if (base && base->is_object() && base->contains(nome)) continue;
            // reescreve changes the layers in place, so each variant starts from a fresh copy;
            // otherwise the second pass would thin what the first had already thinned.
            Json copia = def;
            if (Json* ls = copia.is_object() ? &copia["layers"] : nullptr; ls && ls->is_array())
                for (Json& l : *ls)
                    reescreve(l, wtex, f);
            db.effects.insert_or_assign(nome + sufixo,
                                        std::make_shared<const Eff>(parse_eff(nome, copia, tx)));
        }
    }
}

void armas(const Json& doc, Db& db, std::map<int64_t, Json>& wfx) {
    const Json* lista = json::campo(doc, "weapons");
    if (!lista || !lista->is_array()) return;
    for (const Json& o : *lista) {
        if (!o.is_object()) continue;
        WInfo w;
        if (const std::string* t = json::texto(o, "fireEffect")) w.fire = *t;
        w.cls = json::inteiro(o, "classId").value_or(-1);
        if (const Json* t = json::campo(o, "tracer"); t && t->is_object()) w.tracer = *t;
        const auto mag = json::inteiro(o, "mag");
        // A magazine of more than one round that is reloaded one at a time counts as bolt action.
        // Otherwise the record's own "bolt" decides, written as 1 or true.
        if (json::inteiro(o, "reloadCount") == 1 && mag && *mag > 1)
            w.bolt = true;
        else
            w.bolt = json::inteiro(o, "bolt") == 1 || json::logico(o, "bolt") == true;
        if (const auto item = json::inteiro(o, "item")) {
            // By item number a later record replaces an earlier one, while by name the first
            // record keeps the place. The "fx" settings are keyed by item, so a weapon without an
            // item number adds none.
            db.winfo_item.insert_or_assign(*item, w);
            if (const Json* fx = json::campo(o, "fx"); fx && fx->is_object())
                wfx.insert_or_assign(*item, *fx);
        }
        for (std::string_view k : {"id", "key", "res"})
            if (const std::string* t = json::texto(o, k))
                db.winfo_nome.try_emplace(minusculo(*t), w);
    }
}

std::vector<std::vector<std::string>> tabela(const Json* t) {
    std::vector<std::vector<std::string>> r;
    if (!t || !t->is_array()) return r;
    r.reserve(t->size());
    for (const Json& linha : *t) {
        // The row is added before its type is checked, and an entry that is not a string becomes
        // an empty one, so row and column numbers match the document: ["a", 5, "b"] keeps "b" at
        // column 2.
        auto& nomes = r.emplace_back();
        if (!linha.is_array()) continue;
        nomes.reserve(linha.size());
        for (const Json& e : linha)
            nomes.push_back(e.is_string() ? e.get<std::string>() : std::string());
    }
    return r;
}

// A fetch error can quote an address; its query may carry what only the server should see.
std::string sem_consulta(std::string_view t) {
    std::string r;
    r.reserve(t.size());
    for (size_t i = 0; i < t.size(); ++i) {
        if (t[i] != '?') {
            r += t[i];
            continue;
        }
        r += "?...";
        // Skips up to, but not including, the next space or closing bracket, so the rest of the
        // message survives: "x?a=1 failed" becomes "x?... failed".
        while (i + 1 < t.size() && t[i + 1] != ' ' && t[i + 1] != ')')
            ++i;
    }
    return r;
}

// Only a view: the bytes must outlive whatever reads it.
std::string_view vista(ByteView b) {
    return {reinterpret_cast<const char*>(b.data()), b.size()};
}

} // namespace

std::string minusculo(std::string_view s) {
    // Plain ASCII, the usual case for these names, skips the UTF-8 conversion. Stored keys and
    // looked-up names both have to pass through here to match.
    if (std::ranges::any_of(s, [](char c) { return static_cast<unsigned char>(c) >= 0x80; }))
        return utf8_lower(s);
    std::string r(s);
    for (char& c : r)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return r;
}

// Without a "v" list there is no curve at all. The "t" list is optional and its length is not
// compared here; key does that when it reads the curve.
std::optional<Tab> tab(const Json& v) {
    const Json* vs = json::campo(v, "v");
    if (!vs || !vs->is_array()) return std::nullopt;
    Tab t{floats(*vs), std::nullopt};
    if (const Json* ts = json::campo(v, "t"); ts && ts->is_array()) t.t = floats(*ts);
    return t;
}

float key(const std::optional<Tab>& t, bool interp, float x) {
    if (!t || t->v.empty()) return 0;
    const std::vector<float>& v = t->v;
    // NaN is caught first, because clamp would let it through and the index below is made from
    // this value.
    x = std::isnan(x) ? 0.0f : std::clamp(x, 0.0f, 1.0f);
    const size_t b = v.size() - 1;
    // With no times, or fewer times than values, the values are spread evenly over 0 to 1. For the
    // values 0, 10, 20 and x at 0.75, p is 1.5, which gives 15 interpolated or 10 stepped.
    if (!t->t || t->t->size() < v.size()) {
        const float p = x * static_cast<float>(b);
        const size_t i = std::min(static_cast<size_t>(p), b);
        const float f = p - static_cast<float>(i);
        if (interp && i < b) return v[i] + f * (v[i + 1] - v[i]);
        return v[i];
    }
    const std::vector<float>& ts = *t->t;
    // Finds the first segment whose end lies after x. With times 0, 0.2, 1 and values 0, 10, 20,
    // an x of 0.6 falls in the second segment, halfway, and gives 15. The tiny floor under the
    // segment's length prevents a division by zero. Past the last time, or with a single value,
    // the last value holds.
    for (size_t i = 0; i < b; ++i) {
        if (!(x < ts[i + 1])) continue;
        if (!interp) return v[i];
        return v[i] + (x - ts[i]) / std::max(ts[i + 1] - ts[i], 0.000001f) * (v[i + 1] - v[i]);
    }
    return v[b];
}

Eff parse_eff(std::string_view name, const Json& def, const Texturas& tex) {
    Eff e;
    if (const Json* ls = json::campo(def, "layers"); ls && ls->is_array()) {
        e.layers.reserve(ls->size());
        // Dropped layers leave no gap, so positions in e.layers can differ from those in the
        // document.
        for (const Json& l : *ls)
            if (auto d = camada(l, tex)) e.layers.push_back(std::move(*d));
    }
    // Effects with this prefix return before the sounds are read and so carry none, even if the
    // document lists some.
    if (name.starts_with("Fir_")) return e;
    if (const Json* ss = json::campo(def, "sounds"); ss && ss->is_array())
        for (const Json& s : *ss)
            if (const std::string* wav = json::texto(s, "wav"))
                e.sounds.push_back({json::numero(s, "start").value_or(0), *wav});
    return e;
}

Res<Db> monta(ByteView effects, std::optional<ByteView> weffects, std::optional<ByteView> weapons) {
    json::Onde onde;
    auto ef = json::le(vista(effects), {}, onde);
    if (!ef) return err("{} at line {} column {}", ef.error(), onde.linha, onde.coluna);

    Db db;
    Texturas tx;
    // These take indices 0 to 2, in step with the images Fx::novo builds. They have no file and
    // are not entered in tx.nomes, so a layer cannot reach them by name.
    for (const char* n : {"_tracer", "_band", "_dot"}) {
        tx.defs.push_back({n, "", 0, 0});
        tx.no_alpha.push_back(false);
    }
    texturas(json::campo(*ef, "tex"), tx, false);
    if (const Json* effs = json::campo(*ef, "effects"); effs && effs->is_object())
        for (const auto& [nome, def] : effs->items())
            db.effects.insert_or_assign(nome,
                                        std::make_shared<const Eff>(parse_eff(nome, def, tx)));

    std::optional<Json> wef;
    if (weffects)
        if (auto d = json::le(vista(*weffects))) wef = std::move(*d);
    if (wef) {
        // Appended after the textures of effects.json, whose indices the effects above already
        // hold; a name known from there keeps its first meaning.
        texturas(json::campo(*wef, "tex"), tx, true);
        if (const Json* die = json::campo(*wef, "die"); die && die->is_object())
            for (const auto& [_, d] : die->items())
                for (std::string_view k : {"n", "p"}) {
                    const std::string* t = json::texto(d, k);
                    // Several entries can share a picture, and one texture per file name is
                    // enough. The index is recorded just before the push that fills it.
                    if (!t || t->empty() || db.die_tex.contains(*t)) continue;
                    db.die_tex.emplace(*t, static_cast<uint32_t>(tx.defs.size()));
                    tx.defs.push_back({"wfx:" + *t, *t, 0, 0});
                    tx.no_alpha.push_back(false);
                }
        variantes(*ef, *wef, tx, db);
    }

    // Filled while still mutable, then handed to the Db, which is why armas takes the map apart
    // from db.
    auto wfx = std::make_shared<std::map<int64_t, Json>>();
    if (weapons)
        if (auto d = json::le(vista(*weapons))) armas(*d, db, *wfx);
    db.wfx = std::move(wfx);

    db.hit = tabela(json::campo(*ef, "hit"));
    db.hole = tabela(json::campo(*ef, "hole"));
    if (wef && wef->is_object()) { // a document of another kind has no presets to keep
        // Both parts have been turned into Db entries by now, so only the remaining settings are
        // kept.
        wef->erase("effects");
        wef->erase("tex");
        db.presets = std::make_shared<const Json>(std::move(*wef));
    }
    // Moved out last, because every index above was taken from the size of this list.
    db.tex = std::move(tx.defs);
    return db;
}

Res<Db> load_db(asset::Assets& store) {
    auto ef = store.get_static("/static/game/fx/effects.json");
    // Only this failure stops the load, and its text has query strings cut out before it travels
    // on.
    if (!ef) return err(sem_consulta(ef.error()));
    const auto wef = store.get_static("/static/game/fx/weffects.json");
    const auto armas = store.get_static("/static/game/weapons.json");
    // The views point into wef and armas, which stay alive until monta has returned.
    const auto bytes = [](const Res<Bytes>& r) {
        return r ? std::optional<ByteView>(*r) : std::nullopt;
    };
    return monta(*ef, bytes(wef), bytes(armas));
}

} // namespace qz::fx
