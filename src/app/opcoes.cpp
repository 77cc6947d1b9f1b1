/*
 * Turns the effective options into an editable window and writes the window back once it is
 * edited. Touch values are layered: the contract's come first and the player's saved ones replace
 * them key by key. Opening copies the merged values into JSON, so edits change nothing until the
 * save, which updates the stored options, then the live layout in input.lay, then the files. Every
 * save ends by exporting the layout merged with the touch sensitivities.
 */
#include <cmath>
#include <filesystem>

#include "app/app.h"
#include "match/partida.h"

namespace qz::app {
namespace {

// Invalid UTF-8 in a string is written as the replacement character; the default handler would
// throw here.
std::string compacto(const Json& j) {
    return j.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// JSON has no NaN or infinity, so such a value becomes null, which opc_gravar then skips as not a
// number.
Json num(float v) {
    return std::isfinite(v) ? Json(static_cast<double>(v)) : Json(nullptr);
}

} // namespace

Json App::opts() const {
    return opcoes::efetivas(match.contract ? match.contract->contrato.opts : Json(nullptr),
                            opcoes.web);
}

// Always returns an object, even without a contract, so callers can look up keys directly.
Json App::touch_opts() const {
    Json t = match.contract ? opcoes::obj(match.contract->contrato.touch) : Json(nullptr);
    if (!t.is_object()) t = Json::object();
    if (opcoes.toque.is_object())
        for (auto& [k, v] : opcoes.toque.items())
            t[k] = v;
    return t;
}

void App::opc_abrir() {
    Json web = opts();
    Json touch = touch_opts();
    partida::WebOpt w = partida::WebOpt::of(web, touch);
    // A hand the player has chosen wins over the one worked out from the merged options.
    web["leftHand"] = opcoes.mao ? *opcoes.mao : w.leftHand;
    Json t = Json::object();
    t["sens"] = num(w.touch_sens);
    t["adsSens"] = num(w.adsSens);
    t["scopeSens"] = num(w.scopeSens);
    t["gyro"] = static_cast<int>(input.lay.gyro);
    t["gyroSens"] = num(input.lay.gyroSens);
    t["alpha"] = num(input.lay.alpha);
    menus.opts_window = opcoes::Janela{std::move(web), std::move(t)};
    menus.opts_scroll[0] = menus.opts_scroll[1] = 0;
}

void App::opc_gravar() {
    if (!menus.opts_window) return;
    const opcoes::Janela& j = *menus.opts_window;
    // opts() and touch_opts() return copies made before the call, so the window is applied against
    // the values as they stood before this save.
    opcoes::aplica(opcoes, opts(), j, touch_opts());
    opcoes.save(cache_dir);
    web_opt_.reset();
    hud_opts_.reset();

    // A mode number the layout does not know turns the gyroscope off rather than guessing.
    uint8_t gyro = 0;
    float sens = 1.0f, alpha = 0.55f;
    if (j.toque.is_object()) {
        auto g = j.toque.find("gyro");
        // A negative or fractional number fails this test and leaves gyro at 0; 2 is kept, while 3
        // passes here and becomes 0 below.
        if (g != j.toque.end() &&
            (g->is_number_unsigned() || (g->is_number_integer() && g->get<int64_t>() >= 0))) {
            uint64_t v = g->get<uint64_t>();
            gyro = v <= 2 ? static_cast<uint8_t>(v) : 0;
        }
        if (auto s = j.toque.find("gyroSens"); s != j.toque.end() && s->is_number())
            sens = s->get<float>();
        if (auto a = j.toque.find("alpha"); a != j.toque.end() && a->is_number())
            alpha = a->get<float>();
    }
    toque::Lay& lay = input.lay;
    // The layout files are written only when one of the three values changed.
    if (gyro != static_cast<uint8_t>(lay.gyro) || sens != lay.gyroSens || alpha != lay.alpha) {
        lay.gyro = static_cast<toque::GyroMode>(gyro);
        lay.gyroSens = sens;
        lay.alpha = alpha;
        opcoes::grava(cache_dir + "/toque_lay.json", compacto(lay.json()));
        if (auto web = opcoes::le_arquivo(cache_dir + "/toque_web_atual.json"))
            opcoes::grava(cache_dir + "/toque_web.json", *web);
    }
    toque_sync();
}

void App::toque_sync() const {
    Json j = input.lay.json();
    Json t = touch_opts();
    for (const char* k : {"sens", "adsSens", "scopeSens"})
        if (auto it = t.find(k); it != t.end() && it->is_number()) j[k] = *it;
    // For "data/cache" the file goes into "data"; a bare "cache" has no parent, so it goes into
    // "cache" itself.
    std::filesystem::path pai = std::filesystem::path(cache_dir).parent_path();
    std::string dir = pai.empty() ? cache_dir : pai.string();
    opcoes::grava(dir + "/toque_novo.json", compacto(j));
}

} // namespace qz::app
