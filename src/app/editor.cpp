// The touch-control editor: its commands on the layout in force, its rows and panel, and the
// panel's drawing over the on-screen controls. Main thread; only "Salvar" and the sensitivity
// steps write files.
#include "app/editor.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>

#include <fmt/format.h>

#include "app/app.h"
#include "base/num.h"
#include "ui/i18n.h"
#include "ui/painel_desenho.h"

namespace qz::app {
namespace editor_ {

using toque::FireAim;
using toque::FireMode;
using toque::GyroMode;
using toque::Lay;
using toque::Pos;
using toque::SniperMode;
using toque::StickMode;

// Two placements for one control. `nome` is the key under which preset_editor stores the chosen
// one in `lay.btn`, so it has to match the name the layout uses for that control.
struct PosPreset {
    const char* nome;
    Pos mira, rapido; // aim style, hip-fire style
};
// Only the "ads" and "hip" presets read this table, and they write every entry of it. A control
// added here gets a stored position from both styles, while "qz" leaves `lay.btn` empty.
constexpr std::array<PosPreset, 10> posicoes = {{
    {"fire", {0.84f, 0.60f, 0.21f}, {0.83f, 0.56f, 0.24f}},
    {"fireL", {0.10f, 0.36f, 0.14f}, {0.11f, 0.30f, 0.15f}},
    {"aim", {0.94f, 0.44f, 0.12f}, {0.93f, 0.36f, 0.13f}},
    {"jump", {0.94f, 0.72f, 0.13f}, {0.93f, 0.78f, 0.14f}},
    {"crouch", {0.87f, 0.88f, 0.12f}, {0.81f, 0.86f, 0.12f}},
    {"reload", {0.74f, 0.76f, 0.11f}, {0.73f, 0.46f, 0.11f}},
    {"nade", {0.71f, 0.50f, 0.10f}, {0.66f, 0.80f, 0.11f}},
    {"kit", {0.63f, 0.50f, 0.10f}, {0.58f, 0.84f, 0.10f}},
    {"knife", {0.57f, 0.87f, 0.10f}, {0.43f, 0.86f, 0.10f}},
    {"swap", {0.47f, 0.86f, 0.11f}, {0.50f, 0.84f, 0.11f}},
}};

// The order is fixed by ed_tap, which picks index 0 for "svs", 1 for "sva" and 2 for "svl".
constexpr const char* sens_chaves[3] = {"sens", "adsSens", "scopeSens"};

std::string tr(std::string_view s) {
    return std::string(i18n::tr(s).str());
}

// "{} −" and "{} +" with the minus sign.
std::string menos(std::string_view s) {
    return fmt::format("{} \u2212", tr(s));
}

// A missing key or a value that is not a number reads as 1.0, so the panel shows "1.0 +" and the
// first step up from there stores 1.1.
double sens_de(const Json& touch, const char* k) {
    const Json* v = json::campo(touch, k);
    return v && v->is_number() ? v->get<double>() : 1.0;
}

} // namespace editor_

// Each id is "ed:" followed by a command that App::ed_tap compares literally, so an id changed
// here must change there too. Labels that carry a state or a value are composed from pieces
// translated one by one. The number of rows matters as well: painel_ed counts on one row for tab 0
// and three for the others, while ui_editor sizes the panel from the rows themselves.
std::vector<EdLinha> linhas_editor(const toque::Lay& lay, const Json& touch, uint32_t tab,
                                   bool oculto) {
    using namespace editor_;
    std::vector<EdLinha> r;
    if (tab == 0) {
        r.push_back({{"Padrão QZ", "ed:pre:qz", false, 1.0f},
                     {fmt::format("{} {}", tr("Estilo"), tr("Rápido")), "ed:pre:hip", false, 1.0f},
                     {fmt::format("{} {}", tr("Estilo"), tr("Mira")), "ed:pre:ads", false, 1.0f}});
    } else if (tab == 1) {
        const bool ads = lay.fireMode == FireMode::Ads;
        const char* sm = lay.sniperMode == SniperMode::Release ? "Segurar mira, soltar atira"
                         : lay.sniperMode == SniperMode::Tap   ? "Toque: mira e atira"
                                                               : "Atirar sem mirar";
        r.push_back({{fmt::format("{}: {}", tr("Fuzil / SMG / pistola"),
                                  tr(ads ? "Mirar ao atirar" : "Atirar sem mirar")),
                      "ed:fm", ads, 1.0f},
                     {fmt::format("{}: {}", tr("Sniper"), tr(sm)), "ed:sm", false, 1.0f}});
        r.push_back(
            {{"Botão de tiro na esquerda", "ed:lf", lay.leftFire, 1.0f},
             {"Tiro automático (atira quando a mira fica vermelha)", "ed:auto", lay.auto_, 1.0f}});
        const char* fa = lay.fireAim == FireAim::Both    ? "Nos dois botões"
                         : lay.fireAim == FireAim::Right ? "Só no da direita (o esquerdo só atira)"
                                                         : "Em nenhum";
        // The weights 1.4 and 1.0 give the longer label about 58% of the row (1.4 / 2.4) and the
        // other about 42%.
        r.push_back({{fmt::format("{}: {}", tr("Arrastar o FOGO mexe a mira"), tr(fa)), "ed:fa",
                      lay.fireAim != FireAim::None, 1.4f},
                     {"Arrastar o botão MIRA mexe a mira", "ed:ad", lay.aimDrag, 1.0f}});
    } else if (tab == 2) {
        // These commands act on the selected control; "Ocultar" is lit from `oculto`, which
        // linhas_ed works out from the selection and the layout's hidden set.
        r.push_back({{menos("Tamanho"), "ed:sz-", false, 1.0f},
                     {fmt::format("{} +", tr("Tamanho")), "ed:sz+", false, 1.0f},
                     {"Ocultar", "ed:hide", oculto, 1.0f},
                     {"Posição padrão", "ed:rst", false, 1.0f}});
        const bool fixo = lay.stickMode == StickMode::Fixed;
        // A stepped value takes two buttons: the minus one carries the name, the narrower plus one
        // carries the current value. An alpha of 0.85 reads "85% +".
        r.push_back(
            {{menos("Transparência"), "ed:al-", false, 1.0f},
             {fmt::format("{:.0f}% +", lay.alpha * 100.0), "ed:al+", false, 0.6f},
             {fmt::format("{}: {}", tr("Analógico"), tr(fixo ? "Fixo" : "Flutuante (onde tocar)")),
              "ed:stk", fixo, 1.2f},
             {"Levantar ao andar (depois de agachar)", "ed:cs", lay.crouchStand, 1.2f}});
        r.push_back({{menos("Andar devagar até"), "ed:wz-", false, 1.0f},
                     {fmt::format("{:.0f}% +", lay.walkZone * 100.0), "ed:wz+", false, 0.6f}});
    } else {
        r.push_back(
            {{menos("Geral"), "ed:svs-", false, 1.0f},
             {fmt::format("{:.1f} +", sens_de(touch, "sens")), "ed:svs+", false, 0.6f},
             {menos("Mirando"), "ed:sva-", false, 1.0f},
             {fmt::format("{:.1f} +", sens_de(touch, "adsSens")), "ed:sva+", false, 0.6f},
             {menos("Luneta (sniper)"), "ed:svl-", false, 1.0f},
             {fmt::format("{:.1f} +", sens_de(touch, "scopeSens")), "ed:svl+", false, 0.6f}});
        const char* g = lay.gyro == GyroMode::Off   ? "Desligado"
                        : lay.gyro == GyroMode::Ads ? "Só mirando"
                                                    : "Sempre";
        r.push_back(
            {{fmt::format("{}: {}", tr("Giroscópio"), tr(g)), "ed:gyro", lay.gyro != GyroMode::Off,
              1.2f},
             {menos("Sensib. giroscópio"), "ed:gs-", false, 1.0f},
             {fmt::format("{:.1f} +", static_cast<double>(lay.gyroSens)), "ed:gs+", false, 0.6f}});
        r.push_back({{"Inverter giroscópio (lados)", "ed:ix", lay.gyroInvX, 1.0f},
                     {"Inverter giroscópio (cima/baixo)", "ed:iy", lay.gyroInvY, 1.0f}});
    }
    return r;
}

// The height holds `n` rows plus two more, for the title and the tabs, and 6 pixels of margin that
// ui_editor takes off again before dividing. For 2000 x 1000 and n = 3: w = 1080, x = 460, h = 72
// * 5 + 6 = 366, and y = 970 - 366 = 604 at the bottom or 50 at the top.
EdPainel painel_editor(float w, float h, size_t n, bool topo) {
    using namespace editor_;
    EdPainel p;
    p.w = 0.54f * w;
    p.x = (w - p.w) / 2;
    p.h = 0.072f * h * static_cast<float>(n + 2) + 6;
    p.y = topo ? 0.05f * h : 0.97f * h - p.h;
    return p;
}

// Works by resetting the shared fields first and then setting those that depend on the style, so
// nothing of a previous preset stays in them. A field added to the layout keeps its old value here
// unless it is reset too.
void preset_editor(toque::Lay& lay, std::string_view nome) {
    using namespace editor_;
    lay.btn.clear();
    lay.hide.clear();
    lay.walkZone = 0.6f;
    lay.gyroInvX = lay.gyroInvY = false;
    lay.stickMode = StickMode::Float;
    lay.crouchStand = true;
    lay.aimDrag = true;
    lay.auto_ = false;
    lay.fireAim = FireAim::Both;
    const bool mira = nome == "ads", rapido = nome == "hip";
    lay.leftFire = mira || rapido;
    lay.fireMode = mira ? FireMode::Ads : FireMode::Hip;
    // Tap belongs to "hip" alone; "ads" and "qz" both get Release, though they differ in fire
    // mode.
    lay.sniperMode = rapido ? SniperMode::Tap : SniperMode::Release;
    if (mira || rapido)
        for (const PosPreset& p : posicoes)
            lay.btn[p.nome] = mira ? p.mira : p.rapido;
    // The document's own positions must not come back through the written layout.
    if (lay.raw.is_object()) lay.raw.erase("btn");
}

// The command's rest comes in as text, so each way it can be malformed ends at tab 0 rather than
// at an error.
uint8_t aba_editor(std::string_view resto) {
    using namespace editor_;
    if (resto.empty()) return 0;
    // Digits only: no sign, no blank.
    if (!std::ranges::all_of(resto, [](char c) { return c >= '0' && c <= '9'; })) return 0;
    const auto n = decimal<uint32_t>(resto);
    // The range is checked before the narrowing cast; otherwise 259 would wrap round to tab 3
    // instead of giving 0.
    return n && *n <= 255 ? static_cast<uint8_t>(*n) : 0;
}

// Rounding after the step brings a value that was off the grid back to tenths: 1.04 up gives 1.14,
// then 1.1. The clamp comes last, so 0.3 down gives 0.2 and ends at 0.3 again.
double passo_sens(double atual, int sinal) {
    using namespace editor_;
    // A NaN would pass through both the rounding and the clamp, so the step starts from 1.0
    // instead.
    if (!std::isfinite(atual)) atual = 1.0;
    const double v = std::round((atual + 0.1 * sinal) * 10.0) / 10.0;
    return std::clamp(v, 0.3, 10.0);
}

// With no control selected `oculto` is false, and the short circuit keeps the empty optional from
// being read.
std::vector<EdLinha> App::linhas_ed() const {
    using namespace editor_;
    const bool oculto = input.selected && input.lay.hide.contains(*input.selected);
    return linhas_editor(input.lay, touch_opts(), input.tab, oculto);
}

EdPainel App::painel_ed(float w, float h) const {
    using namespace editor_;
    // Tab 0 has one row, every other tab three.
    return painel_editor(w, h, input.tab == 0 ? 1 : 3, input.panel_top);
}

// Runs one command, given without its "ed:" prefix; an unknown one changes nothing. Commands edit
// `input.lay` directly, so "open" copies it first and "x" puts the copy back. The tab, the panel's
// side and the three "sv" sensitivities live outside the layout, so cancelling does not undo them.
void App::ed_tap(std::string_view c) {
    using namespace editor_;
    input::Input& in = input;
    Lay& lay = in.lay;
    auto passo = [](float& v, float d, float lo, float hi) { v = std::clamp(v + d, lo, hi); };
    // Cycles through the values 0, 1 and 2, so it suits only enums with exactly those three; a
    // fourth would never be reached by tapping.
    auto proximo = [](auto v) { return static_cast<decltype(v)>((static_cast<int>(v) + 1) % 3); };

    if (c == "open") {
        menu_esc = false;
        // The copy must be taken before any command touches the layout, since it is what "x"
        // restores.
        ed_backup = lay;
        in.editing = true;
        in.selected.reset();
        in.solta();
        in.auto_fire_at = 0;
        in.auto_seen = in.auto_active = in.auto_toggle = false;
    } else if (c == "x") {
        // Moving out of the optional leaves it still engaged, hence the explicit reset that
        // follows.
        if (ed_backup) lay = std::move(*ed_backup);
        ed_backup.reset();
        in.editing = false;
        in.drag_id.reset();
        in.dragged.reset();
    } else if (c == "ok") {
        // With the `replace` handler, invalid UTF-8 in a text is written as a replacement
        // character instead of making the dump throw.
        const std::string json = lay.json().dump(-1, ' ', false, Json::error_handler_t::replace);
        opcoes::grava(cache_dir + "/toque_lay.json", json);
        // The second file is written only when the source can be read; otherwise toque_web.json is
        // left as it was.
        if (auto web = opcoes::le_arquivo(cache_dir + "/toque_web_atual.json"))
            opcoes::grava(cache_dir + "/toque_web.json", *web);
        in.editing = false;
        in.drag_id.reset();
        in.dragged.reset();
        ed_backup.reset();
        toque_sync();
    } else if (c == "def") {
        lay = Lay{};
    } else if (c.starts_with("pre:")) {
        preset_editor(lay, c.substr(4));
    } else if (c.starts_with("tab")) {
        in.tab = aba_editor(c.substr(3));
    } else if (c == "pn") {
        in.panel_top = !in.panel_top;
    } else if (c == "sz-" || c == "sz+") {
        in.edit_size(c == "sz+" ? 0.01f : -0.01f);
    } else if (c == "hide") {
        // `erase` returns how many entries it removed, so 0 means the control was visible and it
        // is now hidden. One expression serves both directions of the toggle.
        if (in.selected && !lay.hide.erase(*in.selected)) lay.hide.insert(*in.selected);
    } else if (c == "rst") {
        // Resetting removes the control's own entries instead of writing default numbers, and also
        // shows it again if it was hidden.
        if (in.selected) {
            lay.btn.erase(*in.selected);
            lay.hide.erase(*in.selected);
        }
    } else if (c == "al-" || c == "al+") {
        // The lower limit of 0.2 keeps the controls from being faded out completely; a step from
        // 0.98 up stops at 1.0.
        passo(lay.alpha, c == "al+" ? 0.05f : -0.05f, 0.2f, 1.0f);
    } else if (c == "wz-" || c == "wz+") {
        passo(lay.walkZone, c == "wz+" ? 0.05f : -0.05f, 0.3f, 0.9f);
    } else if (c == "gs-" || c == "gs+") {
        passo(lay.gyroSens, c == "gs+" ? 0.1f : -0.1f, 0.3f, 10.0f);
    } else if (c == "stk") {
        lay.stickMode = lay.stickMode == StickMode::Fixed ? StickMode::Float : StickMode::Fixed;
    } else if (c == "cs") {
        lay.crouchStand = !lay.crouchStand;
    } else if (c == "lf") {
        lay.leftFire = !lay.leftFire;
    } else if (c == "fm") {
        lay.fireMode = lay.fireMode == FireMode::Ads ? FireMode::Hip : FireMode::Ads;
    } else if (c == "sm") {
        lay.sniperMode = proximo(lay.sniperMode);
    } else if (c == "fa") {
        lay.fireAim = proximo(lay.fireAim);
    } else if (c == "ad") {
        lay.aimDrag = !lay.aimDrag;
    } else if (c == "auto") {
        lay.auto_ = !lay.auto_;
    } else if (c == "gyro") {
        lay.gyro = proximo(lay.gyro);
    } else if (c == "ix") {
        lay.gyroInvX = !lay.gyroInvX;
    } else if (c == "iy") {
        lay.gyroInvY = !lay.gyroInvY;
    } else if (c.size() == 4 && c.starts_with("sv") && (c[3] == '-' || c[3] == '+')) {
        // The third letter picks the setting, and any other letter leaves `k` null and ends the
        // command before anything is written.
        const char* k = c[2] == 's'   ? sens_chaves[0]
                        : c[2] == 'a' ? sens_chaves[1]
                        : c[2] == 'l' ? sens_chaves[2]
                                      : nullptr;
        if (!k) return;
        const double v = passo_sens(sens_de(touch_opts(), k), c[3] == '+' ? 1 : -1);
        // Assigning by key throws on a JSON value such as an array or a number, so anything but an
        // object is replaced by an empty one first.
        if (!opcoes.toque.is_object()) opcoes.toque = Json::object();
        opcoes.toque[k] = v;
        opcoes.save(cache_dir);
        // Emptied after the new value is stored and before toque_sync, so that call does not find
        // what it held before the step.
        web_opt_.reset();
        toque_sync();
    }
}

// Lays the panel out again in every call from the current state, so a tap shows in the next
// drawing without any update step. The background goes in first and the texts and buttons after
// it.
void App::ui_editor(Camadas& c) {
    using namespace editor_;
    if (!input.editing || !c.u.font) return;
    using hud::desenho::contorno;
    using hud::desenho::Curto;
    using hud::desenho::sombreado;
    ui::Ui& u = c.u;
    const float d = hud::DPR.load();
    const std::vector<EdLinha> linhas = linhas_ed();
    const EdPainel p = painel_editor(u.w, u.h, linhas.size(), input.panel_top);
    u.quads.push_back({p.x, p.y, p.w, p.h, {0.05f, 0.06f, 0.09f, 0.9f}, false});

    std::string legenda = tr("toque num botão");
    if (input.selected) {
        std::string nome = *input.selected;
        // The cast to unsigned char is required: std::toupper is undefined for negative values,
        // which a plain char can hold.
        for (char& ch : nome)
            ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        legenda = fmt::format("{} {}", tr("Botão:"), nome);
    }
    // The caption sits above the panel unless there is too little room, then below it. With the
    // panel at y = 50, a `d` of 1 puts it at 32, while a `d` of 2 makes the limit 60 and moves it
    // under the panel.
    const float ly = p.y <= 30 * d ? p.y + p.h + 4 * d : p.y - 18 * d;
    contorno(u, legenda, {0.37f, 0.88f, 0.48f, 1}, p.x, ly, 13 * d);

    // Undoes painel_editor's height formula, so the 6 and the 2 here must stay equal to the ones
    // there or the rows would not fill the panel.
    const float r = (p.h - 6) / static_cast<float>(linhas.size() + 2);
    const float y0 = p.y + 3;
    // The title grows with the row but stops at 16 * d: a row of 72 gives 30.24 when `d` is 2, and
    // 16 when `d` is 1.
    const float z = std::min(0.42f * r, 16.0f * d);
    sombreado(u, tr("Editar HUD"), {0.9f, 0.93f, 0.97f, 1}, {0, 0, 0, 0.8f}, p.x + 8,
              y0 + (r - 1.15f * z) / 2, z);
    struct Topo {
        const char *id, *label;
    };
    constexpr Topo topo[4] = {
        {"ed:pn", "⇅ Painel"}, {"ed:def", "Padrão"}, {"ed:ok", "Salvar"}, {"ed:x", "Cancelar"}};
    // Counting from 1 leaves the first fifth of the row to the title; the buttons take the other
    // four. `k == 3` lights "Salvar", so reordering `topo` would light another one.
    for (int k = 1; k <= 4; ++k) {
        const Topo& t = topo[k - 1];
        u.button(t.id, tr(t.label), k == 3, p.x + static_cast<float>(k) * p.w / 5 + 2, y0 + 2,
                 p.w / 5 - 4, r - 4);
    }
    constexpr const char* abas[4] = {"Estilo", "Tiro", "Botões", "Sensib. / Giroscópio"};
    for (uint32_t k = 0; k < 4; ++k)
        u.button(Curto("ed:tab{}", k), tr(abas[k]), k == input.tab,
                 p.x + static_cast<float>(k) * p.w / 4 + 2, y0 + r + 2, p.w / 4 - 4, r - 4);
    // Each row shares out the full width by weight, whatever the weights add up to. For 1, 0.6,
    // 1.2 and 1.2 the sum is 4, so a panel of 1080 gives 270, 162, 324 and 324. The sum is a
    // divisor, so a row with buttons needs a positive total.
    for (size_t i = 0; i < linhas.size(); ++i) {
        float soma = 0;
        for (const EdButton& b : linhas[i])
            soma += b.weight;
        float x = p.x + 2;
        // Rows 0 and 1 are the title and the tabs, so the tab's own rows start at index 2.
        const float y = y0 + r * static_cast<float>(i + 2) + 2;
        for (const EdButton& b : linhas[i]) {
            const float bw = p.w * b.weight / soma;
            // The button is drawn 4 pixels narrower than its share while `x` advances by the whole
            // share, which leaves the gap between neighbours.
            u.button(b.id, tr(b.label), b.on, x, y, bw - 4, r - 4);
            x += bw;
        }
    }
}

} // namespace qz::app
