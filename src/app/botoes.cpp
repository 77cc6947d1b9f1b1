// Taps on buttons: each queued tap against the regions the previous picture registered, and the
// actions of the in-match options window on its working model. Main thread; the window's
// values reach the options file only through App::opc_gravar.
#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/app.h"
#include "app/menu.h"
#include "base/clock.h"
#include "base/num.h"

namespace qz::app {
namespace {

bool na_regiao(const ui::Regiao& r, float x, float y) {
    // Edges belong to the region; a coordinate that is not a number is inside nothing.
    return x >= r.x && x <= r.x + r.w && y >= r.y && y <= r.y + r.h;
}

// JSON has no NaN or infinity, so these become null, which `valor` later reads as the default.
Json numero(double v) {
    return std::isfinite(v) ? Json(v) : Json(nullptr);
}

// The value of `key` in `o` as a number of any kind, or `padrao`.
double valor(const Json& o, std::string_view key, double padrao) {
    const Json* v = json::campo(o, key);
    return v && v->is_number() ? v->get<double>() : padrao;
}

// A slider of the options window: the region's id, the key it sets in the working model and the
// values at its left and right ends.
struct Barra {
    std::string_view id, key;
    double min, max;
};
constexpr std::array<Barra, 4> barras = {{
    {"opControlMouseGageBg", "sens", 0.1, 3.0},
    {"opControlFovBg", "fov", 35, 80},
    {"opSoundBgmGageBg", "bgm", 0, 100},
    {"opSoundEffectGageBg", "sfx", 0, 100},
}};

// A pair of step buttons for one key; `padrao` is the value stepped from when the model holds no
// number there.
struct Passo {
    std::string_view prev, next, key;
    double passo, padrao;
};
constexpr std::array<Passo, 4> passos = {{
    {"opControlMouseGagePrev", "opControlMouseGageNext", "sens", 0.01, 0.1},
    {"opControlFovPrev", "opControlFovNext", "fov", 1, 35},
    {"opSoundBgmPrev", "opSoundBgmNext", "bgm", 1, 0},
    {"opSoundEffectPrev", "opSoundEffectNext", "sfx", 1, 0},
}};

constexpr std::array<std::pair<std::string_view, int64_t>, 6> abas = {{
    {"opPlay", 0},
    {"opInterface", 2},
    {"opSound", 3},
    {"opControl", 4},
    {"opCapacity", 5},
    {"opVoice", 8},
}};

// The touch settings' steppers: 1 / step is a whole number, so a value is written as n / k,
// the double nearest to the decimal the player sees.
struct Toque {
    std::string_view code, key;
    double min, max, k, padrao;
};
constexpr std::array<Toque, 5> toques = {{
    {"ts", "sens", 0.3, 10, 20, 1.0},
    {"ta", "adsSens", 0.3, 10, 20, 1.0},
    {"tl", "scopeSens", 0.3, 10, 20, 1.0},
    {"gs", "gyroSens", 0.3, 10, 10, 1.0},
    {"al", "alpha", 0.2, 1.0, 20, 0.55},
}};

constexpr std::array<int64_t, 6> fps_ciclo = {0, 30, 60, 90, 120, 144};

constexpr std::string_view aviso_qualidade = "A qualidade gráfica muda na próxima partida";

} // namespace

const ui::Regiao* Leiaute::elemento(std::string_view id) const {
    // The first element with the id wins. The pointer goes into `elementos`, so it lasts only
    // while that list is unchanged.
    for (const ui::Regiao& e : elementos)
        if (e.id == id) return &e;
    return nullptr;
}

void App::taps_tick() {
    if (view.taps.empty()) return;
    // The queue is emptied before any tap is handled, so a tap queued by a handler waits for the
    // next call and the loop walks a list nobody else changes.
    const std::vector<std::pair<float, float>> taps = std::exchange(view.taps, {});
    const double agora = clock::mono();
    for (const auto& [x, y] : taps) {
        // The regions of the previous picture, the last registered on top.
        const ui::Regiao* alvo = nullptr;
        for (auto it = view.hit_regions.rbegin(); it != view.hit_regions.rend(); ++it)
            if (na_regiao(*it, x, y)) {
                alvo = &*it;
                break;
            }
        if (!alvo) continue;
        // Copied because the handlers may change `view.hit_regions`, which would leave `alvo`
        // dangling; `v` views this copy.
        const std::string id = alvo->id;
        std::string_view v = id;
        if (v.starts_with("op:"))
            opcao(v.substr(3), x, y, agora);
        else if (v.starts_with("t:op:"))
            opcao(v.substr(5), x, y, agora);
        else
            on_tap(id);
    }
}

void App::opcao(std::string_view a, float x, float y, double agora) {
    if (!menus.opts_window) return;
    // The window is moved out for the length of the call and put back at the end unless `fecha` is
    // set. A branch that needs it in `menus` before that must return it itself.
    opcoes::Janela j = std::move(*menus.opts_window);
    menus.opts_window.reset();
    std::vector<std::string_view> avisos;
    bool fecha = false;

    auto barra = std::ranges::find(barras, a, &Barra::id);
    auto passo =
        std::ranges::find_if(passos, [&](const Passo& p) { return a == p.prev || a == p.next; });
    auto chave_it = std::ranges::find(caixas_opcoes, a, &CaixaOpcao::id);
    auto aba = std::ranges::find(abas, a, &std::pair<std::string_view, int64_t>::first);

    if (barra != barras.end()) {
        const Leiaute* l = nullptr;
        if (auto it = menus.leiautes.find("popup_option"); it != menus.leiautes.end())
            l = &it->second;
        if (const ui::Regiao* r = l ? l->elemento(a) : nullptr) {
            // The tap goes from screen pixels to the 1024-wide layout, and 23 units at each end of
            // the bar are margin. With r->x = 100 and r->w = 246, a tap at layout x 200 gives (200
            // - 123) / 200 = 0.385, and "fov" becomes 35 + 0.385 * 45 = 52.325.
            double f =
                (static_cast<double>(x) / std::max<double>(view.screen_w, 1) * 1024 - r->x - 23) /
                (static_cast<double>(r->w) - 46);
            if (f < 0) f = 0;
            if (f > 1) f = 1;
            j.set(barra->key, numero(barra->min + f * (barra->max - barra->min)));
        }
    } else if (a == "opControlScrollFrame") {
        const Leiaute* l = nullptr;
        if (auto it = menus.leiautes.find("popup_option"); it != menus.leiautes.end())
            l = &it->second;
        const ui::Regiao* r = l ? l->elemento(a) : nullptr;
        // Height of the tap within the frame, on the 768-tall layout: the lower half scrolls down,
        // the upper half up. A missing element counts as the upper half.
        const double f =
            r ? (static_cast<double>(y) / std::max<double>(view.screen_h, 1) * 768 - r->y) /
                    static_cast<double>(r->h)
              : 0.0;
        // Steps of 7 held to 0..15: going down gives 7, 14, 15, and back up from there 8, 1, 0.
        j.rolagem = std::clamp(j.rolagem + (f > 0.5 ? 7 : -7), 0, 15);
    } else if (passo != passos.end()) {
        const double atual = valor(j.web, passo->key, passo->padrao);
        j.set(passo->key, numero(atual + (a == passo->next ? passo->passo : -passo->passo)));
    } else if (chave_it != std::end(caixas_opcoes)) {
        // A key not set yet counts as its default, so the first tap stores the opposite of what
        // was shown.
        j.set(chave_it->key, !json::logico(j.web, chave_it->key).value_or(chave_it->padrao));
    } else if (aba != abas.end()) {
        j.aba = aba->second;
    } else if (a == "opVideo" || a == "opCommunity") {
    } else if (a == "opMacro") {
        avisos.push_back("Em breve");
    } else if (a.starts_with("opPlayCrosshairType") || a.starts_with("opPlayCrosshairRadio")) {
        // 19 and 20 are the lengths of the two prefixes; what follows must be a number or the tap
        // changes nothing.
        const std::string_view resto = a.substr(a.starts_with("opPlayCrosshairType") ? 19 : 20);
        // The buttons count from 1 and each pair is swapped: suffix 1 stores 1, 2 stores 0, 3
        // stores 3 and 4 stores 2.
        if (auto n = decimal<int64_t>(resto))
            // Wrapping arithmetic: the extremes of the range must not overflow.
            j.set("crosshair", static_cast<int64_t>((static_cast<uint64_t>(*n) - 1u) ^ 1u));
    } else if (a == "opPlayHandTypeCombo") {
        j.flip();
    } else if (a == "opInterfaceRadarCombo" || a == "opInterfaceRadarButton") {
        const auto m = json::inteiro(j.web, "minimap");
        j.set("minimap", !m || *m == 0 ? 1 : 0);
    } else if (a == "opCapacityTextureCombo" || a == "opCapacityTextureButton") {
        const std::string* q = json::texto(j.web, "quality");
        // A missing quality is read as "auto"; the index then moves on one and wraps after the
        // fourth.
        const uint32_t i = opcoes::qi(q ? std::string_view(*q) : std::string_view("auto"));
        j.set("quality", std::string(opcoes::qualidade_chave((i + 1) % 4)));
        avisos.push_back(aviso_qualidade);
    } else if (a == "opCapacityShadowCombo" || a == "opCapacityShadowButton") {
        const auto v = json::inteiro(j.web, "fpsCap");
        // The next value of the cycle, wrapping from 144 to 0; a missing value or one outside the
        // list starts at 30.
        auto it = v ? std::ranges::find(fps_ciclo, *v) : fps_ciclo.end();
        j.set(
            "fpsCap",
            it == fps_ciclo.end()
                ? 30
                : fps_ciclo[(static_cast<size_t>(it - fps_ciclo.begin()) + 1) % fps_ciclo.size()]);
    } else if (a == "opConfirm") {
        // The edited copy goes back to `menus` first, since `opc_gravar` takes no argument and
        // would find no window there. `fecha` then keeps the moved-from `j` from being stored at
        // the end.
        menus.opts_window = std::move(j);
        opc_gravar();
        fecha = true;
    } else if (a == "opCancel") {
        fecha = true;
    } else if (a == "tq:gy") {
        if (!j.toque.is_object()) j.toque = Json::object();
        const auto g = json::inteiro(j.toque, "gyro");
        // Cycles 0, 1, 2 and back to 0; a missing or negative value goes to 1.
        j.toque["gyro"] = g && *g >= 0 ? (*g + 1) % 3 : 1;
    } else if (a == "tq:hud") {
        menus.opts_window = std::move(j);
        opc_gravar();
        fecha = true;
        // The touch editor takes its own ids through on_tap.
        menus.opts_window.reset();
        on_tap("ed:open");
    } else if (a.size() == 6 && a.starts_with("tq:")) {
        // The form is "tq:", a two-letter code and a sign, as in "tq:ts+". "tq:hud" has six
        // characters too, so its branch has to stand before this one.
        auto t = std::ranges::find(toques, a.substr(3, 2), &Toque::code);
        if (t != toques.end()) {
            if (!j.toque.is_object()) j.toque = Json::object();
            const double atual = valor(j.toque, t->key, t->padrao);
            const double s = a[5] == '+' ? 1 : -1;
            // Halves away from zero, as std::round does.
            const double n = std::round((atual + s / t->k) * t->k);
            // Rounding to whole steps also pulls a value that was off the grid onto it: "tq:ts+"
            // on 1.03 gives round(1.08 * 20) = 22, stored as 1.1.
            j.toque[std::string(t->key)] = numero(std::clamp(n / t->k, t->min, t->max));
        }
    }

    // Each notice overwrites the same toast, so the last one is what stays.
    for (std::string_view aviso : avisos)
        hud.toast = hud::Aviso{std::string(aviso), agora};
    if (fecha)
        menus.opts_window.reset();
    else
        menus.opts_window = std::move(j);
}

} // namespace qz::app
