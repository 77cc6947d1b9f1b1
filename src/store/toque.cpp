/*
 * Converts a touch layout between JSON and the Lay struct. Lay::of bounds the size, parses text
 * when needed, keeps the whole object in raw, then copies each known key whose type fits. A
 * missing or mistyped key leaves the struct's default in place, so reading has no error result.
 * Lay::json goes the other way, starting from raw and overwriting the known keys.
 */
#include "store/toque.h"

#include <algorithm>
#include <cmath>

#include "base/json.h"

namespace qz::toque {
namespace {

float limita(double v, float lo, float hi) {
    float f = static_cast<float>(v);
    return std::clamp(f, lo, hi);
}

const Json* chave(const Json& o, const char* k) {
    return json::campo(o, k);
}

// 32-bit values widened to double; a value that is not finite becomes null.
Json num(float v) {
    // JSON has no NaN or infinity. A null fails the number tests in of(), so the next read uses
    // the default, or skips the whole button entry.
    return std::isfinite(v) ? Json(static_cast<double>(v)) : Json(nullptr);
}

} // namespace

Lay Lay::of(const Json& doc) {
    Lay l;
    Json o;
    if (doc.is_string()) {
        // A layout handed over as text goes through the one reader before anything walks it.
        const std::string& t = doc.get_ref<const std::string&>();
        // Checked before parsing, so an oversized text costs no parse.
        if (t.size() > documento_max) return l;
        // A failed parse leaves o null, and the object test below then returns the defaults.
        if (auto j = json::le(t)) o = std::move(*j);
    } else if (doc.is_object()) {
        // An object measured as the text it would be written as.
        if (doc.dump(-1, ' ', false, Json::error_handler_t::replace).size() > documento_max)
            return l;
        o = doc;
    }
    if (!o.is_object()) return l;
    l.raw = o;

    if (auto b = chave(o, "btn"); b && b->is_object()) {
        size_t n = 0;
        for (auto& [nome, v] : b->items()) {
            if (n++ >= entradas_max) break;
            if (!v.is_object()) continue;
            const Json *x = chave(v, "x"), *y = chave(v, "y"), *s = chave(v, "s");
            // All three numbers are needed: an entry with x and y but no s is dropped whole, yet
            // still uses up one of the counted entries.
            if (!x || !y || !s || !x->is_number() || !y->is_number() || !s->is_number()) continue;
            l.btn[nome] = Pos{limita(x->get<double>(), 0, 1), limita(y->get<double>(), 0, 1),
                              limita(s->get<double>(), 0.04f, 0.5f)};
        }
    }
    if (auto h = chave(o, "hide"); h && h->is_object()) {
        size_t n = 0;
        for (auto& [nome, v] : h->items()) {
            if (n++ >= entradas_max) break;
            if (v.is_boolean() && v.get<bool>()) l.hide.insert(nome);
        }
    }

    auto numero = [&](const char* k) -> const Json* {
        auto v = chave(o, k);
        return v && v->is_number() ? v : nullptr;
    };
    auto booleano = [&](const char* k) -> const Json* {
        auto v = chave(o, k);
        return v && v->is_boolean() ? v : nullptr;
    };
    auto textual = [&](const char* k) -> const std::string* {
        auto v = chave(o, k);
        return v && v->is_string() ? &v->get_ref<const std::string&>() : nullptr;
    };

    if (auto v = numero("alpha")) l.alpha = limita(v->get<double>(), 0.2f, 1.0f);
    if (auto v = booleano("leftFire")) l.leftFire = v->get<bool>();
    if (auto t = textual("gyro"))
        l.gyro = *t == "ads" ? GyroMode::Ads : (*t == "on" ? GyroMode::On : GyroMode::Off);
    // Zero or less is ignored and keeps 1.0, while a small positive value is raised: 0.1 becomes
    // 0.3.
    if (auto v = numero("gyroSens"); v && v->get<double>() > 0)
        l.gyroSens = limita(v->get<double>(), 0.3f, 10.0f);
    if (auto v = booleano("gyroInvX")) l.gyroInvX = v->get<bool>();
    if (auto v = booleano("gyroInvY")) l.gyroInvY = v->get<bool>();
    if (auto t = textual("stickMode"); t && *t == "fixed") l.stickMode = StickMode::Fixed;
    if (auto v = numero("walkZone")) l.walkZone = limita(v->get<double>(), 0.3f, 0.9f);
    if (auto v = booleano("crouchStand"); v && !v->get<bool>()) l.crouchStand = false;
    // Read in two forms: a text, where an unknown word means Both, or a boolean.
    if (auto v = chave(o, "fireAim")) {
        if (v->is_string()) {
            const auto& t = v->get_ref<const std::string&>();
            l.fireAim =
                t == "right" ? FireAim::Right : (t == "none" ? FireAim::None : FireAim::Both);
        } else if (v->is_boolean()) {
            l.fireAim = v->get<bool>() ? FireAim::Both : FireAim::None;
        }
    }
    if (auto v = booleano("aimDrag"); v && !v->get<bool>()) l.aimDrag = false;
    // A text fireMode wins; adsFire counts when there is none. Since json() writes fireMode, an
    // adsFire still held in raw has no effect on the next read.
    if (auto t = textual("fireMode")) {
        l.fireMode = *t == "ads" ? FireMode::Ads : FireMode::Hip;
    } else if (auto v = booleano("adsFire")) {
        l.fireMode = v->get<bool>() ? FireMode::Ads : FireMode::Hip;
    }
    if (auto t = textual("sniperMode"))
        l.sniperMode =
            *t == "tap" ? SniperMode::Tap : (*t == "hip" ? SniperMode::Hip : SniperMode::Release);
    if (auto v = booleano("auto")) l.auto_ = v->get<bool>();
    return l;
}

Json Lay::json() const {
    Json j = raw.is_object() ? raw : Json::object();
    // Starts from raw's buttons, so entries that of() skipped are written back too; a name held in
    // btn replaces that entry whole.
    Json b = j.contains("btn") && j["btn"].is_object() ? j["btn"] : Json::object();
    for (auto& [nome, p] : btn)
        b[nome] = Json{{"x", num(p.x)}, {"y", num(p.y)}, {"s", num(p.s)}};
    j["btn"] = std::move(b);
    // Unlike the buttons, rebuilt from the set alone, so a control no longer hidden leaves the
    // document.
    Json h = Json::object();
    for (auto& nome : hide)
        h[nome] = true;
    j["hide"] = std::move(h);
    // Indexed by enum value, so each table must keep the order of its enum's declaration:
    // GyroMode::Ads is 1 and gives "ads".
    static constexpr const char* gyros[] = {"off", "ads", "on"};
    static constexpr const char* aims[] = {"both", "right", "none"};
    static constexpr const char* snipers[] = {"release", "tap", "hip"};
    j["alpha"] = num(alpha);
    j["leftFire"] = leftFire;
    j["gyro"] = gyros[static_cast<int>(gyro)];
    j["gyroSens"] = num(gyroSens);
    j["gyroInvX"] = gyroInvX;
    j["gyroInvY"] = gyroInvY;
    j["stickMode"] = stickMode == StickMode::Fixed ? "fixed" : "float";
    j["walkZone"] = num(walkZone);
    j["crouchStand"] = crouchStand;
    j["fireAim"] = aims[static_cast<int>(fireAim)];
    j["aimDrag"] = aimDrag;
    j["fireMode"] = fireMode == FireMode::Ads ? "ads" : "hip";
    j["sniperMode"] = snipers[static_cast<int>(sniperMode)];
    j["auto"] = auto_;
    return j;
}

} // namespace qz::toque
