// The match's text overlays: the chat text's rules, the keyboard's keys as drawn on either page,
// the radio menu's regions and the notice line's fade.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "app/app.h"
#include "base/clock.h"
#include "support/fonte.h"
#include "support/sessao_falsa.h"
#include "ui/entrada.h"

using namespace qz;

TEST(Entrada, ChatTextKeepsEightyPrintableCharacters) {
    struct Caso {
        const char* nome;
        std::string antes, push, depois;
    };
    const Caso casos[] = {
        {"100 letters keep the first 80", "", std::string(100, 'a'), std::string(80, 'a')},
        {"a control character is skipped", "",
         "a\x07"
         "b",
         "ab"},
        {"C1 controls are skipped", "", "x\xC2\x85y\x7Fz", "xyz"},
        {"a two-byte letter counts one", std::string(79, 'a'), "éé", std::string(79, 'a') + "é"},
        {"a full text takes nothing", std::string(80, 'a'), "b", std::string(80, 'a')},
        {"a malformed byte becomes the replacement character", "", "a\xFF", "a\xEF\xBF\xBD"},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        entrada::Chat ch{.text = c.antes};
        ch.push(c.push);
        EXPECT_EQ(ch.text, c.depois);
    }
    entrada::Chat ch{.text = "aé"};
    ch.apaga();
    EXPECT_EQ(ch.text, "a");
    ch.apaga();
    ch.apaga();
    EXPECT_EQ(ch.text, "");
}

TEST(Entrada, NoticeFades) {
    struct Caso {
        double t;
        std::optional<float> a;
    };
    const Caso casos[] = {{0, 1.0f},   {0.5, 1.0f}, {0.65, 0.5f},
                          {0.8, 0.0f}, {0.81, {}},  {-1, 1.0f}};
    for (const Caso& c : casos) {
        const auto a = entrada::aviso_alfa(c.t);
        ASSERT_EQ(a.has_value(), c.a.has_value()) << c.t;
        if (a) {
            EXPECT_NEAR(*a, *c.a, 1e-5) << c.t;
        }
    }
}

namespace {

constexpr float W = 1200, H = 600;

struct Tela {
    test::SessaoFalsa f;
    app::App& a = *f.app;
    text::Font fonte = test::font_principal();
    app::Camadas desenha() {
        app::Camadas c{.u = ui::Ui::novo(fonte, W, H)};
        a.ui_entrada(c);
        return c;
    }
};

const ui::Regiao* regiao(const ui::Ui& u, std::string_view id) {
    for (const ui::Regiao& r : u.hits)
        if (r.id == id) return &r;
    return nullptr;
}

// A button's fill, the quad after the border quad at its region's corner.
glm::vec4 fundo(const ui::Ui& u, const ui::Regiao& r) {
    for (size_t i = 0; i + 1 < u.quads.size(); ++i)
        if (u.quads[i].x == r.x && u.quads[i].y == r.y) return u.quads[i + 1].cor;
    ADD_FAILURE() << r.id;
    return glm::vec4(0.0f);
}

} // namespace

TEST(Entrada, KeyboardKeysFollowShiftAndPage) {
    struct Caso {
        const char* nome;
        bool shift, sym;
        std::vector<std::string> tem, falta;
        bool shift_rotulo; // the shift key shows "Aa"; else nothing
    };
    const Caso casos[] = {
        {"letters", false, false, {"cht:kq", "cht:km", "cht:k1"}, {"cht:kQ", "cht:k@"}, true},
        {"letters with shift", true, false, {"cht:kQ", "cht:kM", "cht:k1"}, {"cht:kq"}, true},
        {"symbols with shift",
         true,
         true,
         {"cht:k@", "cht:k\"", "cht:k|", "cht:k_"},
         {"cht:kQ", "cht:kq"},
         false},
        {"symbols", false, true, {"cht:k@", "cht:k|"}, {"cht:kq"}, false},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        Tela t;
        t.a.entrada.chat = entrada::Chat{.shift = c.shift, .sym = c.sym};
        app::Camadas cam = t.desenha();
        ASSERT_TRUE(cam.topo.has_value()); // the keyboard lies over everything
        const ui::Ui& u = *cam.topo;
        for (const std::string& id : c.tem)
            EXPECT_NE(regiao(u, id), nullptr) << id;
        for (const std::string& id : c.falta)
            EXPECT_EQ(regiao(u, id), nullptr) << id;
        for (const char* id :
             {"cht:shift", "cht:bs", "cht:sym", "cht:team", "cht:sp", "cht:ok", "cht:x"})
            ASSERT_NE(regiao(u, id), nullptr) << id;
        // Row 3 with backspace ends within the keyboard's width on both pages.
        const ui::Regiao* bs = regiao(u, "cht:bs");
        EXPECT_LE(bs->x + bs->w, 0.95f * W + 1);

        // The shift key: lit like "ENVIAR" while shift is on, on either page; its label only
        // on the letters page.
        const ui::Regiao& sh = *regiao(u, "cht:shift");
        EXPECT_EQ(fundo(u, sh) == fundo(u, *regiao(u, "cht:ok")), c.shift);
        EXPECT_EQ(fundo(u, sh) == fundo(u, *regiao(u, "cht:x")), !c.shift);
        size_t glifos = 0;
        for (const text::TQuad& q : u.texts) {
            const float cx = q.x + q.w / 2, cy = q.y + q.h / 2;
            glifos += cx >= sh.x && cx <= sh.x + sh.w && cy >= sh.y && cy <= sh.y + sh.h;
        }
        // "Aa" with its shadow: two glyphs twice.
        EXPECT_EQ(glifos, c.shift_rotulo ? 4u : 0u);
    }
}

TEST(Entrada, RadioMenuTabsAndBoxes) {
    Tela t;
    t.a.entrada.radio = 0u;
    app::Camadas c = t.desenha();
    for (const char* id : {"rd:l0", "rd:l1", "rd:l2", "rd:n1", "rd:n8", "rd:n0"})
        EXPECT_NE(regiao(c.u, id), nullptr) << id;
    EXPECT_EQ(regiao(c.u, "rd:n9"), nullptr);
    // The boxes go down 27 units a step from 30 below the tabs; "Cancelar" last.
    const float d = hud::DPR.load();
    EXPECT_NEAR(regiao(c.u, "rd:n1")->y, 0.3f * H + 30 * d, 1e-3);
    EXPECT_NEAR(regiao(c.u, "rd:n0")->y, 0.3f * H + 30 * d + 8 * 27 * d, 1e-3);
    // A list past the third shows only "Cancelar"; the escape menu hides the menu.
    t.a.entrada.radio = 5u;
    c = t.desenha();
    EXPECT_EQ(regiao(c.u, "rd:n1"), nullptr);
    EXPECT_NE(regiao(c.u, "rd:n0"), nullptr);
    t.a.menu_esc = true;
    c = t.desenha();
    EXPECT_TRUE(c.u.hits.empty());
}

TEST(Entrada, TheNoticeLineShowsTheNewestNotice) {
    struct Caso {
        const char* nome;
        std::optional<double> dupla, hud; // ages of the two notices
        std::optional<float> alfa;        // of the white text drawn; none: nothing drawn
    };
    const Caso casos[] = {
        {"the pick-up notice at 0.65 s", {}, 0.65, 0.5f},
        {"the dual notice at 0.3 s", 0.3, {}, 1.0f},
        {"gone after 0.8 s", 0.9, {}, {}},
        {"the newer one wins", 0.1, 0.85, 1.0f},
        {"the newer one is gone", 0.1, 0.05, 1.0f},
        {"the newer one is past", 0.85, 0.9, {}},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        Tela t;
        const double agora = clock::mono();
        if (c.dupla) t.a.entrada.nota = hud::Aviso{.text = "dupla", .at = agora - *c.dupla};
        if (c.hud) t.a.hud.notice = hud::Aviso{.text = "Pegou M4A1", .at = agora - *c.hud};
        app::Camadas cam = t.desenha();
        // The text's own glyphs are white; its outline black.
        std::optional<float> alfa;
        for (const text::TQuad& q : cam.u.texts)
            if (q.r == 1 && q.g == 1 && q.b == 1) alfa = q.a;
        ASSERT_EQ(alfa.has_value(), c.alfa.has_value());
        if (alfa) {
            EXPECT_NEAR(*alfa, *c.alfa, 1e-4);
        }
    }
}
