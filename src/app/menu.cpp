// The escape menu and the options window over the match (see menu.h). Main thread.
#include "app/menu.h"

#include <algorithm>
#include <array>
#include <cmath>

#include <fmt/format.h>

#include "app/app.h"
#include "base/sat.h"
#include "ui/hud.h"
#include "ui/ui.h"

namespace qz::app {
namespace {

using hud::Cor;

// Turns the options model into a view for the layout screen, and draws the escape menu straight
// into the UI's quads, texts and hits. The constant tables below drive the options view:
// vista_opcoes walks them to set labels, on and disabled states, gauge widths and the elements
// that take taps. pagina_toque builds the touch settings as a list of primitives at fixed
// positions. Both only read the model, replacing absent or unusable values with fallbacks. ui_menu
// chooses what appears over the match, the options window coming before the escape menu.
constexpr Cor rgb(float r, float g, float b) {
    return {r / 255.0f, g / 255.0f, b / 255.0f, 1.0f};
}

// One tab: the button's element id, the section shown while the tab is selected, and the label,
// used both on the button and as the frame's caption.
struct Aba {
    std::string_view id, secao, rotulo;
};
// The position is the tab number held in Janela::aba, so reordering changes which tab a stored
// number selects. vista_opcoes clamps that number to 0 to 8 and treats entry 8 specially on touch
// devices, so both depend on this order and size.
constexpr std::array<Aba, 9> abas = {{
    {"opPlay", "opPlaySect", "Jogo"},
    {"opVideo", "opVideoSect", "Vídeo"},
    {"opInterface", "opInterfaceSect", "Interface"},
    {"opSound", "opSoundSect", "Som"},
    {"opControl", "opControlSect", "Controle"},
    {"opCapacity", "opCapacitySect", "Desempenho"},
    {"opCommunity", "opCommunitySect", "Comunidade"},
    {"opMacro", "opMacroSect", "Macro"},
    {"opVoice", "opVoiceSect", "Voz"},
}};

// Fixed text for element `el`; `c` selects the "c" style instead of the empty one.
struct Rotulo {
    std::string_view el, texto;
    bool c;
};
// The size must match the rows: a surplus row does not compile, while a missing one leaves an
// entry with an empty element id. opPlayHandTypeCombo is also set later in vista_opcoes, from the
// model's leftHand.
constexpr std::array<Rotulo, 35> rotulos = {{
    {"opPlayBloodKey", "Sangue", false},
    {"opPlayHitKey", "Efeito de acerto na mira", false},
    {"opPlayCrosshairKey", "Tipo de mira", false},
    {"opPlayHandTypeKey", "Mão da arma", false},
    {"opPlayHandTypeCombo", "Direita", true},
    {"opInterfaceNicknameKey", "Mostrar nick dos aliados", false},
    {"opInterfaceMarkKey", "Mostrar marca dos aliados", false},
    {"opInterfaceEffectKey", "Efeito de texto", false},
    {"opInterfaceChallengeKey", "Janela de missão", false},
    {"opInterface1VS1Key", "Histórico de 1 contra 1", false},
    {"opInterfaceRadarKey", "Minimapa", false},
    {"opSoundSpeakerKey", "Caixas de som", false},
    {"opSoundSpeakerCombo", "2.1 canais", true},
    {"opSoundBgmKey", "Música de fundo", false},
    {"opSoundEffectKey", "Efeitos sonoros", false},
    {"opSoundVoiceKey", "Mensagem de rádio", false},
    {"opSoundVoiceCombo", "Inglês", true},
    {"opControlKeyboardKey", "Teclas", false},
    {"opControlReverseKey", "Inverter mouse", false}, // style "ov", below
    {"opControlMouseKey", "Sensibilidade do mouse", false},
    {"opControlFovKey", "Campo de visão (FOV)", false},
    {"opCapacityBulletKey", "Rastro da bala", false},
    {"opCapacityBulletSmokeKey", "Fumaça da bala", false},
    {"opCapacityLightKey", "Luz dinâmica", false},
    {"opCapacityNormalKey", "Normal map", false},
    {"opCapacityTerrainKey", "Efeito de terreno", false},
    {"opCapacityDepthKey", "Mostrar FPS", false},
    {"opCapacityPhysicsKey", "Física", false},
    {"opCapacityBloomKey", "Bloom", false},
    {"opCapacityTextureKey", "Qualidade gráfica", false},
    {"opCapacityShadowKey", "Limite de FPS", false},
    {"opCapacitySpecularKey", "Reflexo", false},
    {"opCapacitySpecularCombo", "Média", true},
    {"opCapacityEffectQualityKey", "Efeitos", false},
    {"opCapacityEffectQualityCombo", "Média", true},
}};

// One slider. `el` is the prefix from which the "Gage" and "Value" element ids are made; `barra`,
// `menos` and `mais` are the track and its two arrows. `key` names the number in the model, and
// `habilita` the switch that turns the track off, empty when there is none.
struct Barra {
    std::string_view el, barra, menos, mais, key;
    double min, max;
    std::string_view habilita;
};
// max must stay above min, since vista_opcoes divides by their difference.
constexpr std::array<Barra, 4> barras = {{
    {"opControlMouse", "opControlMouseGageBg", "opControlMouseGagePrev", "opControlMouseGageNext",
     "sens", 0.1, 3.0, ""},
    {"opControlFov", "opControlFovBg", "opControlFovPrev", "opControlFovNext", "fov", 35, 80, ""},
    {"opSoundBgm", "opSoundBgmGageBg", "opSoundBgmPrev", "opSoundBgmNext", "bgm", 0, 100, "bgmOn"},
    {"opSoundEffect", "opSoundEffectGageBg", "opSoundEffectPrev", "opSoundEffectNext", "sfx", 0,
     100, "sfxOn"},
}};

// One row of the touch page. `id` goes into the button ids, so "ts" gives "op:tq:ts-" and
// "op:tq:ts+". `min` is the lowest value shown; no upper limit is applied here.
struct LinhaToque {
    std::string_view id, rotulo, key;
    double min;
};
constexpr std::array<LinhaToque, 5> linhas_toque = {{
    {"ts", "Sensibilidade do toque", "sens", 0.3},
    {"ta", "Sensibilidade mirando", "adsSens", 0.3},
    {"tl", "Sensibilidade na luneta", "scopeSens", 0.3},
    {"gs", "Sensibilidade do giroscópio", "gyroSens", 0.3},
    {"al", "Transparência dos botões", "alpha", 0.2},
}};

// These are disabled on every build of the view, whatever the model says. opVoice is not listed
// because it is disabled only without touch.
constexpr std::string_view desligados_sempre[] = {
    "opPlayBlood",
    "opInterfaceMark",
    "opInterfaceEffect",
    "opInterfaceChallenge",
    "opInterface1VS1",
    "opSoundSpeaker",
    "opSoundVoice",
    "opSoundVoiceCombo",
    "opCapacityLight",
    "opCapacityNormal",
    "opCapacityPhysics",
    "opCapacityBloom",
    "opCapacitySpecular",
    "opCapacityEffectQuality",
    "opVideo",
    "opCommunity",
    "opInit",
    "opOptimize",
};
// Each of these is also in desligados_sempre, so it shows as switched on and cannot be changed.
constexpr std::string_view ligados_sempre[] = {"opInterfaceMark",      "opInterfaceEffect",
                                               "opInterfaceChallenge", "opInterface1VS1",
                                               "opSoundVoice",         "opCapacityPhysics"};

// A non-negative whole number of the model, else none.
std::optional<int64_t> natural_de(const Json& o, std::string_view k) {
    // Capped before the cast, so a huge unsigned value becomes INT64_MAX rather than a negative
    // number.
    if (const auto n = json::natural(o, k))
        return static_cast<int64_t>(std::min<uint64_t>(*n, INT64_MAX));
    return std::nullopt;
}

// Falls back to `padrao` when the key is absent, is not a number or is not finite. The result is
// not limited to any range; callers do that.
double numero_de(const Json& o, std::string_view k, double padrao) {
    const Json* v = json::campo(o, k);
    if (!v || !v->is_number()) return padrao;
    const double d = v->get<double>();
    return std::isfinite(d) ? d : padrao;
}

} // namespace

gui::View vista_opcoes(const opcoes::Janela& j, bool toque) {
    gui::View v;
    const Json& m = j.web;
    // The clamp makes the value fit to index abas: -1 selects tab 0 and 12 selects tab 8.
    const size_t atual = static_cast<size_t>(std::clamp<int64_t>(j.aba, 0, 8));
    auto rotulo_de = [&](size_t i) {
        // Only the label changes on touch devices; the tab keeps its id and section, so the
        // selection works the same.
        return i == 8 && toque ? std::string_view("Toque") : abas[i].rotulo;
    };

    v.text("opOptionCaption", "Opções", "c");
    v.show("opRating", false);
    for (size_t i = 0; i < abas.size(); ++i) {
        // A button's label is addressed as the button's id, a byte of value 1 and "lbl". The four
        // bottom buttons below use the same form.
        std::string lbl(abas[i].id);
        lbl += '\x01';
        lbl += "lbl";
        v.text(lbl, rotulo_de(i), "c lbl");
        // The button state and the section's visibility use the same test, so exactly one tab is
        // on and one section of the nine is shown.
        v.on(abas[i].id, i == atual);
        v.toques.emplace(abas[i].id);
        v.show(abas[i].secao, i == atual);
    }
    v.show("opRatingSect", false);
    v.text("opFrameCaption", rotulo_de(atual));
    for (auto [el, texto] : {std::pair<std::string_view, std::string_view>{"opInit", "Padrão"},
                             {"opOptimize", "Otimizar"},
                             {"opConfirm", "OK"},
                             {"opCancel", "Cancelar"}}) {
        std::string lbl(el);
        lbl += '\x01';
        lbl += "lbl";
        v.text(lbl, texto, "c lbl");
        v.toques.emplace(el);
    }
    for (const Rotulo& r : rotulos)
        v.text(r.el, r.texto,
               r.el == "opControlReverseKey" ? std::string_view("ov")
                                             : (r.c ? std::string_view("c") : std::string_view()));
    // The pictures swap neighbours: positions 1, 2, 3, 4 show types 1, 0, 3, 2. The radio buttons
    // below must use the same swap, or a choice would light up beside the wrong picture.
    for (uint32_t i = 1; i <= 4; ++i)
        v.shape(fmt::format("opPlayCrosshairType{}", i), (i - 1) ^ 1u);
    for (std::string_view el : {"opPlayBloodRadio1", "opPlayBloodRadio2", "opPlayBlood2Key",
                                "opControlKeyButton", "opControlKeyDelete"})
        v.show(el, false);
    for (std::string_view el : desligados_sempre)
        v.desligados.emplace(el);
    if (!toque) v.desligados.emplace("opVoice");
    for (std::string_view el : ligados_sempre)
        v.on(el, true);

    for (const CaixaOpcao& c : caixas_opcoes) {
        v.on(c.id, json::logico(m, c.key).value_or(c.padrao));
        v.toques.emplace(c.id);
    }
    const int64_t mira = natural_de(m, "crosshair").value_or(0);
    for (int64_t i = 1; i <= 4; ++i) {
        const std::string radio = fmt::format("opPlayCrosshairRadio{}", i);
        // Flipping the lowest bit undoes itself, so this matches the pictures: crosshair 0 gives
        // 1, which lights radio 2. A stored type above 3 lights none.
        v.on(radio, (i - 1) == (mira ^ 1));
        v.toques.insert(radio);
        v.toques.insert(fmt::format("opPlayCrosshairType{}", i));
    }

    // Absent, zero and negative values all read as "Rotação".
    const auto mm = json::inteiro(m, "minimap");
    v.text("opInterfaceRadarCombo", mm && *mm > 0 ? "Fixo" : "Rotação", "c");
    v.text("opPlayHandTypeCombo",
           json::logico(m, "leftHand").value_or(false) ? "Esquerda" : "Direita", "c");
    const std::string* q = json::texto(m, "quality");
    v.text("opCapacityTextureCombo",
           opcoes::qualidade_nome(opcoes::qi(q ? std::string_view(*q) : std::string_view("auto"))),
           "c");
    // A cap that is absent or below 1 counts as no limit.
    const auto fps = json::inteiro(m, "fpsCap");
    v.text("opCapacityShadowCombo", fps && *fps >= 1 ? fmt::format("{} FPS", *fps) : "Sem limite",
           "c");
    for (std::string_view el :
         {"opInterfaceRadarCombo", "opInterfaceRadarButton", "opPlayHandTypeCombo",
          "opCapacityTextureCombo", "opCapacityTextureButton", "opCapacityShadowCombo",
          "opCapacityShadowButton", "opControlScrollFrame"})
        v.toques.emplace(el);

    for (const Barra& b : barras) {
        // A missing value is shown as the slider's minimum, so an absent "fov" reads 35 with an
        // empty gauge.
        const double val = numero_de(m, b.key, b.min);
        // The fraction is clamped to keep the gauge within its full width of 107. For "fov" 60 it
        // is (60 - 35) / 45, about 0.56, giving a width of about 59.
        const double f = std::clamp((val - b.min) / (b.max - b.min), 0.0, 1.0);
        v.larguras.insert_or_assign(fmt::format("{}Gage", b.el), static_cast<float>(107 * f));
        // "sens" is shown in hundredths, so 1.5 reads 150. The text uses the unclamped value:
        // "fov" 90 fills the gauge and still reads 90.
        const double mostrado = b.key == "sens" ? std::round(100 * val) : std::round(val);
        v.text(fmt::format("{}Value", b.el), fmt::format("{}", sat<int64_t>(mostrado)), "c");
        // An absent switch counts as on. Only the track is disabled; the arrows stay out of
        // desligados.
        if (!b.habilita.empty() && !json::logico(m, b.habilita).value_or(true))
            v.desligados.emplace(b.barra);
        for (std::string_view el : {b.barra, b.menos, b.mais})
            v.toques.emplace(el);
    }

    // Seven rows are visible from offset `o`. At the largest offset, 15, the last row reads
    // teclas[21], so that table needs at least 22 entries; changing the row count or the limit
    // must respect this.
    const size_t o = static_cast<size_t>(std::clamp<int32_t>(j.rolagem, 0, 15));
    for (size_t n = 1; n <= 7; ++n) {
        const Tecla& t = teclas[o + n - 1];
        v.text(fmt::format("opControlSlotKey{}", n), t.acao);
        v.text(fmt::format("opControlSlotValue{}", n), t.tecla, "c");
    }
    // The scroll position is a fraction of the same limit of 15: offset 6 gives 0.4 and offset 15
    // gives 1.
    v.rolagens.insert_or_assign("opControlList", static_cast<float>(o) / 15.0f);
    return v;
}

std::vector<gui::Prim> pagina_toque(const Json& t) {
    std::vector<gui::Prim> r;
    auto texto = [&](std::string texto, std::string estilo, float x, float y, float w, float h) {
        r.push_back({.tipo = gui::Prim::Txt,
                     .texto = std::move(texto),
                     .estilo = std::move(estilo),
                     .x = x,
                     .y = y,
                     .w = w,
                     .h = h});
    };
    auto botao = [&](std::string id, std::string label, int32_t estilo, float x, float y, float w,
                     float h) {
        r.push_back({.tipo = gui::Prim::Btn,
                     .id = std::move(id),
                     .texto = std::move(label),
                     .estilo_botao = estilo,
                     .x = x,
                     .y = y,
                     .w = w,
                     .h = h});
    };
    // Five rows of 48 units run from 304, so y is 544 after the loop, where the gyroscope line
    // goes; the HUD button follows at 574. Another entry in linhas_toque moves both down.
    float y = 304;
    for (const LinhaToque& l : linhas_toque) {
        texto(std::string(l.rotulo), "", 700, y, 230, 18);
        // Without a stored value, "alpha" starts at 0.55 and the others at 1. The floor applies to
        // what is shown: a stored alpha of 0.1 appears as "20%".
        const double v = std::max(numero_de(t, l.key, l.key == "alpha" ? 0.55 : 1.0), l.min);
        botao(fmt::format("op:tq:{}-", l.id), "<", 0, 700, y + 20, 30, 20);
        texto(l.key == "alpha" ? fmt::format("{}%", sat<int64_t>(std::round(100 * v)))
                               : fmt::format("{:.2f}", v),
              "c y", 732, y + 20, 150, 20);
        botao(fmt::format("op:tq:{}+", l.id), ">", 0, 884, y + 20, 30, 20);
        y += 48;
    }
    texto("Giroscópio", "", 700, y, 120, 20);
    const auto g = natural_de(t, "gyro");
    // The remainder keeps the index within the three modes: 4 shows mode 1. An absent or negative
    // value shows mode 0, which also gets the plain button style.
    const size_t gi = g ? static_cast<size_t>(*g % 3) : 0;
    botao("op:tq:gy", std::string(giro_modos[gi]), gi == 0 ? 0 : 2, 820, y, 94, 20);
    botao("op:tq:hud", "Editar HUD de toque", 1, 700, y + 30, 214, 24);
    return r;
}

void menu_esc(ui::Ui& u, hud::Hud& hud, float w, float h) {
    // Coordinates below are for a 1024 by 768 picture, scaled by height and centred across. At
    // 1920 by 1080, s is 1.40625 and ox is 240. On screens narrower than 4:3, ox is negative and
    // the sides run off the screen.
    const float s = h / 768.0f;
    const float ox = (w - 1024.0f * s) / 2;
    auto ret = [&](float x, float y, float dx, float dy, Cor c) {
        u.quads.push_back(
            {ox + x * s, y * s, dx * s, dy * s, glm::vec4(c[0], c[1], c[2], c[3]), false});
    };
    // Uses the real screen size instead of `ret`, so the dimming also covers the margins beside
    // the 4:3 area.
    u.quads.push_back({0, 0, w, h, glm::vec4(0, 0, 0, 0.6f), false});
    u.button("ed:open", "Editar HUD", false, ox + 358 * s, 486 * s, 306 * s, 34 * s);
    // Later quads lie over earlier ones. The second is inset by one unit on each side, which
    // leaves the first visible as a thin border, so the order matters.
    ret(358, 283, 306, 197, rgb(29, 90, 160));
    ret(359, 284, 304, 195, rgb(5, 8, 15));
    ret(360, 286, 302, 12, rgb(44, 50, 64));
    ret(360, 297, 302, 12, rgb(35, 40, 51));
    const float z = 13 * s;
    // The shadow is laid out first, one pixel right and down, so that the light text covers it.
    // The offset is in screen pixels and does not grow with the scale.
    qz::text::layout(*u.font, "Configuração de texto", {0, 0, 0, 0.8f}, u.texts, ox + 374 * s + 1,
                     289 * s + 1, z);
    qz::text::layout(*u.font, "Configuração de texto", rgb(223, 229, 238), u.texts, ox + 374 * s,
                     289 * s, z);
    ret(371, 318, 280, 107, rgb(18, 22, 32));
    // A picture with its tap id and its rectangle in the 1024 by 768 space.
    struct Figura {
        std::string_view key, id;
        float x, y, dx, dy;
    };
    constexpr Figura figuras[] = {
        {"oficial/esc_options.png", "esc_opcoes", 389, 336, 72, 66},
        {"oficial/esc_report.png", "", 477, 336, 72, 66},
        {"oficial/esc_exit.png", "sair_jogo", 565, 336, 72, 66},
        {"oficial/esc_cancel.png", "esc_cancel", 470, 433, 90, 35},
    };
    for (const Figura& f : figuras) {
        hud.sp(f.key, {1, 1, 1, 1}, ox, s, f.x, f.y, f.dx, f.dy);
        // A picture with an empty id is drawn but takes no taps. The tap area repeats the scaling
        // given to hud.sp and must change along with it.
        if (!f.id.empty())
            u.hits.push_back({ox + f.x * s, f.y * s, f.dx * s, f.dy * s, std::string(f.id)});
    }
}

void App::ui_menu(Camadas& c) {
    ui::Ui& u = c.u;
    if (menus.opts_window) {
        // The window is a layout screen; until its layout and atlases are drawable it shows
        // its caption over the dimmed match, and every tap on it reaches "op:modal".
        u.quads.push_back({0, 0, u.w, u.h, glm::vec4(0, 0, 0, 0.5f), false});
        u.hits.push_back({0, 0, u.w, u.h, "op:modal"});
        u.text_c("Carregando...", {0.9f, 0.93f, 0.97f, 1.0f}, u.w / 2, 0.45f * u.h, 14);
        // Leaves before the escape menu, so its buttons add no tap areas over the window. The
        // menu_esc flag is untouched, and the menu is drawn again once the window is gone if the
        // flag is still set.
        return;
    }
    // The qualified name is needed because the member flag menu_esc hides the function of the same
    // name here.
    if (menu_esc) app::menu_esc(u, hud, u.w, u.h);
}

} // namespace qz::app
