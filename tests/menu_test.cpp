// The escape menu's regions and quads on the design canvas, the options window's view built
// from its model and its touch page, and the plain native home's screens: what each draws and
// which tap ids it registers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "app/casa.h"
#include "app/menu.h"
#include "support/fonte.h"
#include "ui/hud.h"
#include "ui/ui.h"

using namespace qz;

namespace {

// The font is built on the first call and then shared by every test through the reference, so
// later calls cost nothing and every Ui here is laid out with the same metrics.
text::Font& fonte() {
    static text::Font f = test::font_principal();
    return f;
}

// Keeps the order in which the regions were registered. Tests compare the whole vector, so a
// moved, missing or extra region fails them just as a renamed one does.
std::vector<std::string> ids(const ui::Ui& u) {
    std::vector<std::string> r;
    for (const ui::Regiao& h : u.hits)
        r.push_back(h.id);
    return r;
}

// Gives the first region with that id, or null when there is none. The pointer goes into `u.hits`,
// so it is good only while `u` lives and its list does not change.
const ui::Regiao* regiao(const ui::Ui& u, std::string_view id) {
    for (const ui::Regiao& h : u.hits)
        if (h.id == id) return &h;
    return nullptr;
}

// Whether the glyphs of `parte` appear, in order and exactly, within `todo`.
bool contem(const std::vector<text::TQuad>& todo, const std::vector<text::TQuad>& parte) {
    // Floats are compared with ==, which holds only when both texts were laid out by the same call
    // with the same position, size and colour. It is meant for that case, not for nearly equal
    // layouts.
    auto igual = [](const text::TQuad& a, const text::TQuad& b) {
        return a.x == b.x && a.y == b.y && a.w == b.w && a.h == b.h && a.u0 == b.u0 &&
               a.v0 == b.v0 && a.r == b.r && a.g == b.g && a.b == b.b && a.a == b.a;
    };
    // An empty pattern is found at the very beginning by the search, so without the first test a
    // line that produced no glyphs would count as present.
    return !parte.empty() && std::ranges::search(todo, parte, igual).begin() != todo.end();
}

bool tem(const gui::Conjunto& c, std::string_view el) {
    return c.contains(el);
}

} // namespace

TEST(MenuEsc, DesignRectanglesScaledAndCentred) {
    // The canvas is 1024 by 768 and is fitted by height: s = 720 / 768 = 0.9375, so it takes 960
    // of the 1280 pixels and ox = 160 is left on either side.
    const float W = 1280, H = 720, s = H / 768, ox = (W - 1024 * s) / 2;
    ui::Ui u = ui::Ui::novo(fonte(), W, H);
    hud::Hud hud;
    for (const char* k : {"oficial/esc_options.png", "oficial/esc_report.png",
                          "oficial/esc_exit.png", "oficial/esc_cancel.png"})
        hud.tex[k] = hud::Tex{1, 32, 32};
    app::menu_esc(u, hud, W, H);

    // Four pictures are registered above but the report one has no id here: it is drawn and takes
    // no taps. The first id belongs to the button under the panel, which comes before the panel's
    // own.
    EXPECT_EQ(ids(u),
              (std::vector<std::string>{"ed:open", "esc_opcoes", "sair_jogo", "esc_cancel"}));
    struct Caso {
        const char* id;
        float x, y, w, h;
    };
    // Rectangles in canvas units. For "ed:open" the screen gets x = 160 + 358 * 0.9375 = 495.625,
    // y = 455.625, w = 286.875 and h = 31.875. Only x takes the offset, since the canvas fills the
    // height.
    const Caso casos[] = {{"ed:open", 358, 486, 306, 34},
                          {"esc_opcoes", 389, 336, 72, 66},
                          {"sair_jogo", 565, 336, 72, 66},
                          {"esc_cancel", 470, 433, 90, 35}};
    for (const Caso& k : casos) {
        const ui::Regiao* r = regiao(u, k.id);
        // Must be an ASSERT: the lines below dereference `r`, which is null for an id that was not
        // registered.
        ASSERT_TRUE(r) << k.id;
        EXPECT_FLOAT_EQ(r->x, ox + k.x * s) << k.id;
        EXPECT_FLOAT_EQ(r->y, k.y * s) << k.id;
        EXPECT_FLOAT_EQ(r->w, k.w * s) << k.id;
        EXPECT_FLOAT_EQ(r->h, k.h * s) << k.id;
    }

    // The dim first, then the button's two, then the panel's four and the inner panel.
    ASSERT_EQ(u.quads.size(), 8u);
    EXPECT_EQ(u.quads[0].x, 0);
    EXPECT_EQ(u.quads[0].w, W);
    EXPECT_EQ(u.quads[0].h, H);
    EXPECT_EQ(u.quads[0].cor, glm::vec4(0, 0, 0, 0.6f));
    // In drawing order, each one lying over those before it: the frame, its body one unit inside,
    // two strips along the top, then the inner panel. They start at quad 3, after the dim and the
    // button's two.
    const std::array<std::array<float, 4>, 5> painel = {{{358, 283, 306, 197},
                                                         {359, 284, 304, 195},
                                                         {360, 286, 302, 12},
                                                         {360, 297, 302, 12},
                                                         {371, 318, 280, 107}}};
    for (size_t i = 0; i < painel.size(); ++i) {
        const ui::Quad& q = u.quads[3 + i];
        EXPECT_FLOAT_EQ(q.x, ox + painel[i][0] * s) << i;
        EXPECT_FLOAT_EQ(q.y, painel[i][1] * s) << i;
        EXPECT_FLOAT_EQ(q.w, painel[i][2] * s) << i;
        EXPECT_FLOAT_EQ(q.h, painel[i][3] * s) << i;
    }
    // Only the outermost panel quad has its colour checked, and only the green channel, given as
    // 90 out of 255. The tolerance absorbs the rounding of that division.
    EXPECT_NEAR(u.quads[3].cor.g, 90 / 255.0f, 1e-6);

    // All four pictures are drawn, the report one included, at their rectangles.
    ASSERT_EQ(hud.quads.size(), 4u);
    // The pictures keep the order options, report, exit, cancel, so index 1 is the report. It sits
    // between its neighbours with 16 units on each side: 389 + 72 + 16 = 477 and 477 + 72 + 16 =
    // 565.
    EXPECT_EQ(hud.quads[1].key, "oficial/esc_report.png");
    EXPECT_FLOAT_EQ(hud.quads[1].p[0].x, ox + 477 * s);
    EXPECT_FLOAT_EQ(hud.quads[1].p[2].y, (336 + 66) * s);
}

TEST(OpcoesVista, FromTheModel) {
    // Builds a fresh window around the given model for each call, so no case sees the state of
    // another. The defaults are no touch page, tab 0 and an unscrolled key list.
    auto vista = [](Json web, bool toque = false, int64_t aba = 0, int32_t rolagem = 0) {
        opcoes::Janela j{std::move(web), Json::object()};
        j.aba = aba;
        j.rolagem = rolagem;
        return app::vista_opcoes(j, toque);
    };
    // Crosshair radios: the model's type XOR 1 is the one on.
    const std::pair<Json, int> miras[] = {{0, 2}, {2, 4}, {1, 1}, {3, 3}, {-1, 2}, {"2", 2}};
    // Types count from 0 and radios from 1: type 2 gives 2 XOR 1 = 3, hence radio 4. The
    // out-of-range -1 and the string "2" both end on radio 2, the same as type 0.
    for (const auto& [m, radio] : miras) {
        const gui::View v = vista(Json{{"crosshair", m}});
        // All four radios are looked at, so the test also fails when a second one stays on.
        for (int i = 1; i <= 4; ++i)
            EXPECT_EQ(tem(v.ligados, "opPlayCrosshairRadio" + std::to_string(i)), i == radio)
                << m.dump() << " radio " << i;
    }
    // The view of an empty model. It is kept because the checks further down use it for the
    // defaults.
    const gui::View v0 = vista(Json::object());
    // The shapes follow the same swap as the radios: position 1 shows type 0 XOR 1 = 1, and
    // position 4 shows 3 XOR 1 = 2.
    EXPECT_EQ(v0.formas.at("opPlayCrosshairType1"), 1u);
    EXPECT_EQ(v0.formas.at("opPlayCrosshairType4"), 2u);

    // Sliders: the value beside the bar and the bar's width.
    const gui::View v = vista(Json{{"sens", 0.35}, {"fov", 57}, {"bgmOn", false}, {"bgm", 150}});
    EXPECT_EQ(v.textos.at("opControlMouseValue").text, "35");
    // The bar starts at 35 and is full 45 units later, at 107 wide: (57 - 35) / 45 * 107 is about
    // 52.3.
    EXPECT_FLOAT_EQ(v.larguras.at("opControlFovGage"), (57 - 35) / 45.0f * 107);
    EXPECT_EQ(v.textos.at("opControlFovValue").text, "57");
    EXPECT_FLOAT_EQ(v.larguras.at("opSoundBgmGage"), 107); // kept within the bar
    EXPECT_FLOAT_EQ(v0.larguras.at("opControlMouseGage"), 0);
    // Music off greys its bar; its buttons still take taps.
    EXPECT_TRUE(tem(v.desligados, "opSoundBgmGageBg"));
    EXPECT_FALSE(tem(v.desligados, "opSoundEffectGageBg"));
    for (const char* el : {"opSoundBgmGageBg", "opSoundBgmPrev", "opSoundBgmNext"})
        EXPECT_TRUE(tem(v.toques, el)) << el;
    EXPECT_FALSE(tem(v.ligados, "opSoundBgm"));
    EXPECT_TRUE(tem(v0.ligados, "opSoundBgm"));

    // The ninth tab: "Voz" and greyed without the touch page, "Toque" with it.
    EXPECT_EQ(v0.textos.at("opVoice\x01lbl").text, "Voz");
    EXPECT_TRUE(tem(v0.desligados, "opVoice"));
    // Tabs count from 0, so 8 is the ninth.
    const gui::View t = vista(Json::object(), true, 8);
    EXPECT_EQ(t.textos.at("opVoice\x01lbl").text, "Toque");
    EXPECT_EQ(t.textos.at("opFrameCaption").text, "Toque");
    EXPECT_FALSE(tem(t.desligados, "opVoice"));
    EXPECT_TRUE(t.mostra.at("opVoiceSect"));
    // A hidden section must still have an entry: `at` throws on a missing key, so leaving it out
    // of the map would fail here too.
    EXPECT_FALSE(t.mostra.at("opPlaySect"));
    EXPECT_TRUE(tem(t.ligados, "opVoice"));
    EXPECT_FALSE(tem(t.ligados, "opPlay"));

    // Quality labels by the quality key.
    const std::pair<Json, const char*> qualidades[] = {{nullptr, "Automática"},
                                                       {"alto", "Alta"},
                                                       {"medio", "Normal"},
                                                       {"lite", "Leve"},
                                                       {7, "Automática"}};
    for (const auto& [q, rotulo] : qualidades) {
        // A null in the table stands for a model without the key, not for a stored null. The 7
        // covers a value that is present but not a string, and gives the same label.
        Json m = Json::object();
        if (!q.is_null()) m["quality"] = q;
        EXPECT_EQ(vista(m).textos.at("opCapacityTextureCombo").text, rotulo) << q.dump();
    }
    EXPECT_EQ(vista(Json{{"fpsCap", 60}}).textos.at("opCapacityShadowCombo").text, "60 FPS");
    EXPECT_EQ(vista(Json{{"fpsCap", 0}}).textos.at("opCapacityShadowCombo").text, "Sem limite");
    EXPECT_EQ(vista(Json{{"minimap", 1}}).textos.at("opInterfaceRadarCombo").text, "Fixo");
    // The JSON type counts, not just the value: the integer 1 gives "Fixo" while the floating 1.0
    // does not.
    EXPECT_EQ(vista(Json{{"minimap", 1.0}}).textos.at("opInterfaceRadarCombo").text, "Rotação");

    // The key list shows seven entries from its offset.
    const gui::View k = vista(Json::object(), false, 4, 15);
    EXPECT_EQ(k.textos.at("opControlSlotKey1").text, "Virar de costas");
    EXPECT_EQ(k.textos.at("opControlSlotValue1").text, "F");
    EXPECT_EQ(k.textos.at("opControlSlotKey7").text, "Rádio: resposta");
    EXPECT_EQ(k.textos.at("opControlSlotValue7").style, "c");
    EXPECT_FLOAT_EQ(k.rolagens.at("opControlList"), 1);
    EXPECT_EQ(v0.textos.at("opControlSlotKey1").text, "Frente");
}

TEST(OpcoesVista, TouchPage) {
    // Each key covers a different path: a value under the minimum, a normal one, a choice, and a
    // string where a number belongs. The keys left out exercise the defaults.
    const std::vector<gui::Prim> p =
        app::pagina_toque(Json{{"sens", 0.1}, {"alpha", 0.8}, {"gyro", 4}, {"gyroSens", "x"}});
    // Finds a text by its exact position. The "?" matches none of the expected labels, so a text
    // that moved shows up as a plain mismatch.
    auto texto_em = [&](float x, float y) -> std::string {
        for (const gui::Prim& q : p)
            if (q.tipo == gui::Prim::Txt && q.x == x && q.y == y) return q.texto;
        return "?";
    };
    EXPECT_EQ(texto_em(700, 304), "Sensibilidade do toque");
    // The value texts are 48 units apart, in the order of the buttons below: ts at 324, ta at 372,
    // tl at 420, gs at 468 and al at 516.
    EXPECT_EQ(texto_em(732, 324), "0.30"); // never shown below the row's minimum
    EXPECT_EQ(texto_em(732, 372), "1.00"); // missing: 1
    EXPECT_EQ(texto_em(732, 516), "80%");
    EXPECT_EQ(texto_em(732, 468), "1.00"); // not a number: 1
    EXPECT_EQ(texto_em(700, 544), "Giroscópio");
    std::vector<std::string> botoes;
    for (const gui::Prim& q : p)
        if (q.tipo == gui::Prim::Btn) botoes.push_back(q.id);
    EXPECT_EQ(botoes,
              (std::vector<std::string>{"op:tq:ts-", "op:tq:ts+", "op:tq:ta-", "op:tq:ta+",
                                        "op:tq:tl-", "op:tq:tl+", "op:tq:gs-", "op:tq:gs+",
                                        "op:tq:al-", "op:tq:al+", "op:tq:gy", "op:tq:hud"}));
    // The gyroscope button is the last but one and the "op:tq:hud" button the last, as the list
    // above has just established.
    const gui::Prim& gy = p[p.size() - 2];
    EXPECT_EQ(gy.texto, "Só mirando");
    EXPECT_EQ(gy.estilo_botao, 2);
    EXPECT_EQ(gy.y, 544);
    EXPECT_EQ(p.back().y, 574);
    EXPECT_EQ(app::pagina_toque(Json::object())[p.size() - 2].texto, "Desligado");
}

TEST(Casa, PairingKeyboard) {
    // The first element is spelled out as a pair because the type of the list is deduced from it;
    // the bare braces after it could not supply one.
    for (const auto& [codigo, ativo] :
         {std::pair{"", false}, {"ABCDEFG", false}, {"ABCDEFGH", true}}) {
        ui::Ui u = ui::Ui::novo(fonte(), 800, 480);
        app::casa_conta(u, conta::Account{}, app::Casa{.codigo = codigo});
        const std::vector<std::string> v = ids(u);
        // Key ids are a "k" and one character. The length test keeps out any longer id that
        // happens to begin with the same letter.
        EXPECT_EQ(std::ranges::count_if(
                      v, [](const std::string& i) { return i.size() == 2 && i[0] == 'k'; }),
                  32);
        EXPECT_EQ(v.front(), "kA");
        // The keys come before the page's other regions, so the 32 of them take indices 0 to 31.
        EXPECT_EQ(v[31], "k9");
        // The gold fill is the only highlighted button: ENTRAR at eight characters.
        const auto ouro = std::ranges::count_if(u.quads, [](const ui::Quad& q) {
            return q.cor == glm::vec4(0.75f, 0.52f, 0.12f, 0.95f);
        });
        EXPECT_EQ(ouro, ativo ? 1 : 0) << codigo;
    }
    // Logged in: the account home instead.
    conta::Account c;
    // The token and nick are what differ from the empty account used above, and the keyboard gives
    // way to four buttons.
    c.tok = "t";
    c.nick = "Ana";
    ui::Ui u = ui::Ui::novo(fonte(), 800, 480);
    app::casa_conta(u, c, {});
    EXPECT_EQ(ids(u), (std::vector<std::string>{"online", "treino", "sair_conta", "opcoes"}));
}

TEST(Casa, RoomListRows) {
    std::vector<Json> salas;
    // Rooms 0 to 2 have a password and room 7 has an unknown mode; the others are plain.
    for (int i = 0; i < 30; ++i)
        salas.push_back(Json{{"id", i},
                             {"title", "s"},
                             {"map", "mapa01"},
                             {"mode", i == 7 ? "nope" : "dm"},
                             {"players", 2},
                             {"pw", i < 3}});
    ui::Ui u = ui::Ui::novo(fonte(), 640, 400);
    app::casa_salas(u, "Ana", salas, "");
    std::vector<std::string> linhas;
    for (const std::string& id : ids(u))
        if (id.starts_with("sala") || id.starts_with("x")) linhas.push_back(id);
    // 10 rows on 400 pixels, counted after the password rooms.
    EXPECT_EQ(linhas, (std::vector<std::string>{"sala3", "sala4", "sala5", "sala6", "x7", "sala8",
                                                "sala9", "sala10", "sala11", "sala12"}));
    // The first room shown is number 3, yet it sits on the top row at 82: skipped rooms leave no
    // gap.
    const ui::Regiao* r = regiao(u, "sala3");
    ASSERT_TRUE(r);
    EXPECT_FLOAT_EQ(r->y, 82);

    ui::Ui vazio = ui::Ui::novo(fonte(), 640, 400);
    // Only the three password rooms are passed, so no row is left and the page keeps just its own
    // buttons.
    app::casa_salas(vazio, "Ana", std::span<const Json>(salas.data(), 3), "");
    EXPECT_EQ(ids(vazio), (std::vector<std::string>{"criar", "atualizar", "menu"}));
}

TEST(Casa, RoomMembersSides) {
    const glm::vec4 vermelho(1, 0.45f, 0.4f, 1), azul(0.45f, 0.7f, 1, 1);
    // Only the integer 0 is red. A missing team, the floating 0.0, the string "0" and 0.5 all fall
    // to blue.
    const std::pair<Json, bool> casos[] = {{0, true},    {1, false},   {nullptr, false},
                                           {0.0, false}, {"0", false}, {0.5, false}};
    for (const auto& [team, red] : casos) {
        Json m{{"nick", "Bia"}};
        if (!team.is_null()) m["team"] = team;
        const Json sala{{"id", 4}, {"title", "t"}, {"host", "h"}, {"members", {m}}};
        ui::Ui u = ui::Ui::novo(fonte(), 640, 400);
        app::casa_sala(u, sala, "eu", false, "");
        // Counts glyphs, not texts, by exact colour. Hence the checks ask only whether there are
        // some: the number depends on the letters drawn.
        auto conta_cor = [&](glm::vec4 c) {
            return std::ranges::count_if(
                u.texts, [&](const text::TQuad& q) { return glm::vec4(q.r, q.g, q.b, q.a) == c; });
        };
        EXPECT_EQ(conta_cor(vermelho) > 0, red) << team.dump();
        EXPECT_EQ(conta_cor(azul) > 0, !red) << team.dump();
        EXPECT_TRUE(regiao(u, "pronto")) << team.dump();
    }
    // The host starts the match.
    ui::Ui u = ui::Ui::novo(fonte(), 640, 400);
    // The host is the number 7 here while the player's id is the text "7". The whole list is
    // compared, so "pronto" must be gone.
    app::casa_sala(u, Json{{"host", 7}}, "7", true, "");
    EXPECT_EQ(ids(u), (std::vector<std::string>{"iniciar", "sair_sala"}));
}

TEST(Casa, OptionsPage) {
    const std::pair<float, const char*> casos[] = {
        {1, "Sensibilidade: 1.0"}, {0.35f, "Sensibilidade: 0.3"}, {2.26f, "Sensibilidade: 2.3"}};
    // One decimal is shown. 0.35f is stored as about 0.34999999, so it rounds down to 0.3, while
    // 2.26f rounds up to 2.3.
    for (const auto& [sens, linha] : casos) {
        opcoes::Opcoes o;
        o.sens = sens;
        ui::Ui u = ui::Ui::novo(fonte(), 640, 400);
        app::casa_opcoes(u, o);
        // The expected line is laid out on a Ui of its own with the same size, then its glyphs are
        // looked for in the page. This checks words, colour and place without fixing any glyph
        // coordinates.
        ui::Ui e = ui::Ui::novo(fonte(), 640, 400);
        e.text_c(linha, {0.9f, 0.93f, 0.97f, 1.0f}, 320, 70, 13);
        EXPECT_TRUE(contem(u.texts, e.texts)) << linha;
    }
    opcoes::Opcoes o;
    ui::Ui u = ui::Ui::novo(fonte(), 640, 400);
    app::casa_opcoes(u, o);
    EXPECT_EQ(ids(u), (std::vector<std::string>{"sens-", "sens+", "leve", "fps30", "mapa-", "mapa+",
                                                "menu"}));
}
