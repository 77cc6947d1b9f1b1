/*
 * Combines option layers held as JSON and keeps the device's own choices in opcoes.json. efetivas
 * lays the contract's options and then the saved ones over the defaults. Janela collects edits,
 * which aplica carries into an Opcoes by comparing them with the values it is given as already in
 * effect. Opcoes::le reads the file through of, which falls back field by field instead of
 * failing, and save writes the same fields back through json.
 */
#include "store/opcoes.h"

#include <array>
#include <cmath>

#include "base/arquivo.h"
#include "base/json.h"
#include "base/log.h"
#include "base/num.h"
#include "base/settings.h"

namespace qz::opcoes {
namespace {

// The position in both tables is the number qi returns, so the two lists and qi must change
// together.
constexpr std::array<std::string_view, 4> q_chaves = {"auto", "alto", "medio", "lite"};
constexpr std::array<std::string_view, 4> q_nomes = {"Automática", "Alta", "Normal", "Leve"};

std::string texto(const Json& j) {
    // With the replace handler, invalid UTF-8 in a string is written as U+FFFD; the default
    // handler would throw.
    return j.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// A finite float as a JSON number, anything else as null.
Json numero(double v) {
    // A NaN kept as a JSON float would still pass is_number(); null fails that test, so readers
    // take their fallback.
    return std::isfinite(v) ? Json(v) : Json(nullptr);
}

// A number, or a text that is a whole decimal number; nothing otherwise.
std::optional<double> num_ou_texto(const Json& v) {
    if (v.is_number()) return v.get<double>();
    if (!v.is_string()) return std::nullopt;
    return real<double>(v.get_ref<const std::string&>());
}

double limita(double v, double lo, double hi) {
    // NaN fails both comparisons and comes back unchanged. efetivas rules it out beforehand, and
    // Janela::set passes the result through numero.
    return v < lo ? lo : (v > hi ? hi : v);
}

// Rounds a float half away from zero; an integer stays as it is.
double arredonda(const Json& v, double outro) {
    if (v.is_number_float()) return std::round(v.get<double>());
    if (v.is_number()) return v.get<double>();
    return outro;
}

bool leve_de(std::string_view q) {
    // "mini" and "baixo" are accepted as other spellings of "lite"; qualidade_chave gives back
    // just "lite".
    return q == "lite" || q == "mini" || q == "baixo";
}

} // namespace

Json padrao() {
    // The list becomes an object because each element is a pair that starts with a string. One
    // entry of another shape would make the whole value an array.
    return Json{
        {"crosshair", 0},      {"hitEffect", false},  {"fov", 70},         {"sens", 0.5},
        {"invert", false},     {"blood", true},       {"bgmOn", true},     {"bgm", 60},
        {"sfxOn", true},       {"sfx", 100},          {"allyName", true},  {"minimap", 0},
        {"bulletSmoke", true}, {"bulletTrace", true}, {"terrainFx", true}, {"quality", "auto"},
        {"fpsCap", 0},         {"voiceOn", true},     {"volVoice", 100},   {"voiceKey", "KeyN"},
        {"binds", nullptr},    {"leftHand", false},   {"showFps", false}};
}

Json obj(const Json& v) {
    if (v.is_object()) return v;
    if (v.is_string()) {
        // Text from the contract or the page: through the one reader, so that nothing deeper
        // than its cap is ever copied or walked.
        auto p = json::le(v.get_ref<const std::string&>());
        if (p && p->is_object()) return std::move(*p);
    }
    // Null stands for text that does not parse or is not an object, so callers test is_object().
    return nullptr;
}

Json efetivas(const Json& contrato_opts, const Json& salvas) {
    Json r = padrao();
    // The order is the precedence: the later layer wins. Keys the defaults lack are added, and a
    // nested value is replaced whole, not merged.
    for (const Json* camada : {&contrato_opts, &salvas}) {
        Json o = obj(*camada);
        if (!o.is_object()) continue;
        for (auto& [k, v] : o.items())
            r[k] = v;
    }
    // Brings one key to a number in range, whatever type a layer gave it: a saved fov of "90" ends
    // as 80, and a null fov as 70. The fallbacks repeat the values in padrao and should be kept in
    // step.
    auto faixa = [&](const char* k, double def, double lo, double hi) {
        auto n = num_ou_texto(r[k]);
        double v = n && std::isfinite(*n) ? *n : def;
        r[k] = limita(v, lo, hi);
    };
    faixa("fov", 70, 35, 80);
    faixa("sens", 0.5, 0.1, 3.0);
    return r;
}

uint32_t qi(std::string_view q) {
    if (q == "alto") return 1;
    if (q == "medio") return 2;
    if (leve_de(q)) return 3;
    // "auto" and unknown names share 0.
    return 0;
}

std::string_view qualidade_chave(uint32_t i) {
    // The modulo lets a caller step past the end: 4 is "auto" again.
    return q_chaves[i % 4];
}
std::string_view qualidade_nome(uint32_t i) {
    return q_nomes[i % 4];
}

// Stores one value, then brings sens, fov, bgm and sfx back into range, whichever key was set.
// operator[] creates a missing key as null, so on a web without them they appear with their
// fallbacks: 0.1, 35, 0 and 0.
void Janela::set(std::string_view key, Json v) {
    if (!web.is_object()) web = Json::object();
    web[std::string(key)] = std::move(v);
    {
        const Json& s = web["sens"];
        double n = s.is_number() ? s.get<double>() : 0.1;
        // Snaps to hundredths before clamping: 0.537 becomes 54 steps, 0.54.
        web["sens"] = numero(limita(std::round(n / 0.01) * 0.01, 0.1, 3.0));
    }
    web["fov"] = numero(limita(arredonda(web["fov"], 35), 35, 80));
    for (const char* k : {"bgm", "sfx"})
        web[k] = numero(limita(arredonda(web[k], 0), 0, 100));
}

void Janela::flip() {
    // With no boolean stored yet, the first flip gives true.
    bool novo = true;
    if (web.is_object()) {
        auto it = web.find("leftHand");
        if (it != web.end() && it->is_boolean()) novo = !it->get<bool>();
    }
    set("leftHand", novo);
}

// Carries the window's edits into `o`. Web values equal to `base` are left out, so they do not
// become choices of the device and can still follow the other layers.
void aplica(Opcoes& o, const Json& base, const Janela& j, const Json& touch_eff) {
    if (!o.web.is_object()) o.web = Json::object();
    if (j.web.is_object()) {
        for (auto& [k, v] : j.web.items()) {
            bool mudou = true;
            if (base.is_object()) {
                auto it = base.find(k);
                if (it != base.end()) {
                    // Numbers get a tolerance because the rounding in Janela::set can differ in
                    // the last bits. The negated test counts NaN as changed.
                    if (v.is_number() && it->is_number())
                        mudou = !(std::fabs(v.get<double>() - it->get<double>()) < 1e-9);
                    else
                        mudou = v != *it;
                }
            }
            // leftHand is kept out of web because its value lives in o.mao, set below.
            if (mudou && k != "leftHand") o.web[k] = v;
        }
        auto lh = j.web.find("leftHand");
        if (lh != j.web.end() && lh->is_boolean()) o.mao = lh->get<bool>();
        // leve follows the chosen quality even when it equals base and was not copied above.
        auto q = j.web.find("quality");
        if (q != j.web.end() && q->is_string()) o.leve = leve_de(q->get_ref<const std::string&>());
    }
    for (const char* k : {"sens", "adsSens", "scopeSens"}) {
        // contains must come first: on a const Json, operator[] with an absent key is undefined
        // behaviour.
        Json novo = j.toque.is_object() && j.toque.contains(k) ? j.toque[k] : Json(nullptr);
        Json efetivo =
            touch_eff.is_object() && touch_eff.contains(k) ? touch_eff[k] : Json(nullptr);
        // Two nulls do not count as equal, so an unset sensitivity is written as null. With 0.8 in
        // the window and 0.8 in effect, nothing is added; with 0.7 in effect, 0.8 is stored.
        bool iguais =
            novo.is_number() && efetivo.is_number() && novo.get<double>() == efetivo.get<double>();
        if (!iguais) {
            if (!o.toque.is_object()) o.toque = Json::object();
            o.toque[k] = std::move(novo);
        } else if (o.toque.is_object() && o.toque.contains(k)) {
            // An entry already stored is refreshed even when equal to the value in effect.
            o.toque[k] = std::move(novo);
        }
    }
}

Opcoes Opcoes::of(const Json& doc) {
    Opcoes o;
    // Set before the early return, so a document that is no object also yields a valid map.
    o.mapa_n = mapa_padrao();
    if (!doc.is_object()) return o;
    if (auto it = doc.find("sens"); it != doc.end() && it->is_number()) o.sens = it->get<float>();
    if (auto it = doc.find("leve"); it != doc.end() && it->is_boolean()) o.leve = it->get<bool>();
    if (auto it = doc.find("fps30"); it != doc.end() && it->is_boolean()) o.fps30 = it->get<bool>();
    if (auto it = doc.find("mao"); it != doc.end() && it->is_boolean()) o.mao = it->get<bool>();
    // The map is stored by name, so reordering settings::mapas does not change the choice. An
    // unknown name keeps the default.
    if (auto it = doc.find("mapa_n"); it != doc.end() && it->is_string()) {
        const auto& nome = it->get_ref<const std::string&>();
        for (uint32_t i = 0; i < settings::mapas.size(); ++i)
            if (settings::mapas[i] == nome) {
                o.mapa_n = i;
                break;
            }
    }
    // Taken with whatever type it has; aplica replaces a non-object before writing keys.
    if (auto it = doc.find("web"); it != doc.end()) o.web = *it;
    if (auto it = doc.find("toque"); it != doc.end()) o.toque = *it;
    return o;
}

Opcoes Opcoes::le(const std::string& dir) {
    auto t = le_arquivo(dir + "/opcoes.json");
    if (!t) return of(nullptr);
    auto doc = json::le(*t);
    if (!doc) {
        log("opcoes.json: {}", visivel(doc.error()));
        return of(nullptr);
    }
    return of(*doc);
}

Json Opcoes::json() const {
    // An index out of range falls back to the default map instead of reading past the table.
    uint32_t i = mapa_n < settings::mapas.size() ? mapa_n : mapa_padrao();
    Json j = Json::object();
    j["sens"] = numero(sens);
    j["leve"] = leve;
    j["mapa_n"] = std::string(settings::mapas[i]);
    j["fps30"] = fps30;
    // Null stands for no choice made: of accepts only a boolean, so it reads back as unset.
    j["mao"] = mao ? Json(*mao) : Json(nullptr);
    j["web"] = web;
    j["toque"] = toque;
    return j;
}

void Opcoes::save(const std::string& dir) const {
    grava(dir + "/opcoes.json", texto(json()));
}

std::optional<std::string> le_arquivo(const std::string& path) {
    auto t = arquivo::le_texto(path, settings::arquivo_local_max);
    // The case is told apart by the end of the error text, so this test depends on the wording
    // arquivo uses.
    if (!t) {
        // A missing file is the usual first run; one that is there and refused is worth a line.
        if (!t.error().ends_with(": nao abriu")) log("arquivo: {}", visivel(t.error()));
        return std::nullopt;
    }
    return std::move(*t);
}

void grava(const std::string& path, std::string_view text, mode_t modo) {
    (void)arquivo::grava(path, text, modo);
}

} // namespace qz::opcoes
