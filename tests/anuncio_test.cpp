// The HUD's text-heavy elements around kills: the chat lines in the lower left, nicks in their
// palette colours and effects, and the announcement banners with their kill marks, each on a
// clock or a frame time the test sets.
#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "base/clock.h"
#include "support/fonte.h"
#include "ui/hud.h"

using namespace qz;
using namespace qz::hud;

namespace {

bool cor_perto(const Cor& a, const Cor& b, float tol = 1e-5f) {
    for (size_t i = 0; i < 4; ++i)
        if (std::abs(a[i] - b[i]) > tol) return false;
    return true;
}

Cor cor_de(const text::TQuad& q) {
    return {q.r, q.g, q.b, q.a};
}

// Whether `u` holds the glyphs of `texto` laid out at (x, y) at `size` in colour `c`.
bool desenhado(ui::Ui& u, std::string_view texto, Cor c, float x, float y, float size) {
    std::vector<text::TQuad> ref;
    text::layout(*u.font, texto, c, ref, x, y, size);
    // A text that lays out to no quads would pass the loop below without a single comparison, so
    // it counts as not drawn.
    if (ref.empty()) return false;
    // Each reference glyph needs some drawn quad at the same x, y and width in colour `c`. Further
    // quads are ignored, which lets outlines and other lines share the list. Height and glyph
    // image are not compared, so two glyphs of equal width at one place look the same here.
    for (const text::TQuad& r : ref) {
        bool achou = false;
        for (const text::TQuad& q : u.texts)
            achou = achou || (std::abs(q.x - r.x) < 1e-3f && std::abs(q.y - r.y) < 1e-3f &&
                              std::abs(q.w - r.w) < 1e-3f && cor_perto(cor_de(q), c));
        if (!achou) return false;
    }
    return true;
}

// A clock that stands still where the test puts it.
struct Relogio {
    double agora = 1000;
    Relogio() {
        // The function holds `this`, so the object must stay at its address while installed. It
        // reads `agora` on each call, so writing the member moves the clock at once.
        clock::set_mono([this] { return agora; });
    }
    // An empty function takes the hook out before `agora` dies; otherwise the next test to read
    // the clock would read a destroyed object.
    ~Relogio() { clock::set_mono({}); }
};

} // namespace

// ---- Chat lines ----

namespace {

constexpr Cor claro{0.9f, 0.93f, 0.97f, 1};
constexpr Cor ouro{1, 0.82f, 0.48f, 1};
constexpr Cor azul{0.5f, 0.69f, 1, 1};
constexpr Cor vermelho{1, 0.48f, 0.42f, 1};

Cor alfa(Cor c, float a) {
    c[3] = a;
    return c;
}

struct Conversa {
    Relogio r;
    text::Font fonte = test::font_principal();
    Hud h;
    ui::Ui u = ui::Ui::novo(fonte, 1024, 768);

    void desenha(const std::deque<ChatLine>& l, bool com_base = false, float base = 0) {
        u = ui::Ui::novo(fonte, 1024, 768);
        h.chat(u, l, com_base, base);
    }
    // The baseline of the j-th line from the bottom.
    float y(size_t j, float base = 768 - 120) const {
        // j counts from 1, the newest line. With the default base of 648, j = 1 gives 648 -
        // 20.500502 + 1 = 628.4995, and each older line lies 20.500502 higher up.
        return base - static_cast<float>(j) * 20.500502f + 1;
    }
};

} // namespace

TEST(HudChat, AgeFadesAndRemovesALine) {
    struct Caso {
        double idade;
        std::optional<float> alfa; // none: not drawn
    };
    // The ages fit a linear fade from 8.0 to 8.6 s: at 8.3 s (8.6 - 8.3) / 0.6 = 0.5 remains, at
    // 8.45 s 0.25, and at 8.6 s the line yields no quads at all. A line stamped 5 s in the future
    // counts as fresh and stays at alpha 1.
    const Caso casos[] = {{0, 1}, {7.9, 1}, {8.3, 0.5f}, {8.45, 0.25f}, {8.6, std::nullopt},
                          {-5, 1}};
    for (const Caso& c : casos) {
        Conversa k;
        k.desenha({{.nick = "", .text = "ola", .at = k.r.agora - c.idade, .team = 0}});
        if (!c.alfa) {
            EXPECT_TRUE(k.u.texts.empty()) << c.idade;
            continue;
        }
        EXPECT_TRUE(desenhado(k.u, "ola", alfa(claro, *c.alfa), 12, k.y(1), 15))
            << "age " << c.idade;
        if (c.alfa) {
            const float a = k.u.texts.front().a;
            EXPECT_NEAR(a, *c.alfa, 1e-3) << "the outline has the line's alpha, age " << c.idade;
        }
    }
}

TEST(HudChat, MarkSenderAndTextInTheirColoursAndPlaces) {
    Conversa k;
    const double t = k.r.agora;
    k.desenha({{.nick = "Ana", .text = "vamos", .at = t, .team = 1, .team_only = true},
               {.nick = "Bia", .text = "oi", .at = t, .team = 0},
               {.nick = "", .text = "erro do servidor", .at = t, .team = -1}});
    ui::Ui& u = k.u;
    // Newest at the bottom: the server line, then Bia's, then Ana's team line.
    EXPECT_TRUE(desenhado(u, "erro do servidor", claro, 12, k.y(1), 15));
    EXPECT_FALSE(desenhado(u, ": ", claro, 12, k.y(1), 15)) << "no sender, no colon";
    const float wb = k.fonte.width("Bia", 15);
    EXPECT_TRUE(desenhado(u, "Bia", vermelho, 12, k.y(2), 15));
    EXPECT_TRUE(desenhado(u, ": ", claro, 12 + wb, k.y(2), 15));
    EXPECT_TRUE(desenhado(u, "oi", claro, 12 + wb + k.fonte.width(": ", 15), k.y(2), 15));
    EXPECT_FALSE(desenhado(u, "[Time] ", ouro, 12, k.y(2), 15));
    const float wt = k.fonte.width("[Time] ", 15);
    EXPECT_TRUE(desenhado(u, "[Time] ", ouro, 12, k.y(3), 15));
    EXPECT_TRUE(desenhado(u, "Ana", azul, 12 + wt, k.y(3), 15));
}

TEST(HudChat, TheNewestEightOnTheirBaseline) {
    Conversa k;
    std::deque<ChatLine> l;
    for (int i = 0; i < 9; ++i)
        l.push_back({.nick = "", .text = fmt::format("linha{}", i), .at = k.r.agora, .team = 0});
    k.desenha(l);
    EXPECT_FALSE(desenhado(k.u, "linha0", claro, 12, k.y(9), 15)) << "the ninth newest";
    for (size_t j = 1; j <= 8; ++j)
        EXPECT_TRUE(desenhado(k.u, fmt::format("linha{}", 9 - j), claro, 12, k.y(j), 15)) << j;
    // A given baseline moves them all.
    k.desenha(l, true, 300);
    EXPECT_TRUE(desenhado(k.u, "linha8", claro, 12, k.y(1, 300), 15));
    // The interface scale sizes the lines.
    DPR = 2;
    k.desenha(l);
    // DPR is a global that later tests read too, so it goes back to 1 right after the drawing.
    DPR = 1;
    // Everything scales by 2: the left margin 12 to 24, the bottom margin 120 to 240, the line
    // pitch, the offset of 1 and the size 15 to 30. The surface stays 768 high, so y = 768 - 240 -
    // 41.001 + 2 = 488.999.
    EXPECT_TRUE(desenhado(k.u, "linha8", claro, 24, 768 - 240 - 2 * 20.500502f + 2, 30));
}

// ---- Nicks ----

namespace {

// Palette: 0 green, 1 half-transparent red, 2 blue.
const std::vector<Cor> paleta = {{0, 1, 0, 1}, {1, 0, 0, 0.5f}, {0, 0, 1, 1}};

// Packs an effect word a byte at a time: the kind lowest, then palette index A, index B and the
// speed byte. palavra(3, 1, 2, 16) is 0x10020103. Nothing is masked, so an argument above 255
// would spill into the next field.
uint64_t palavra(uint64_t kind, uint64_t a, uint64_t b, uint64_t passo) {
    return kind | a << 8 | b << 16 | passo << 24;
}

} // namespace

TEST(HudNick, EffectColours) {
    const Cor A{1, 0, 0, 1}, B{0, 0, 1, 1}, meio{0.5f, 0, 0.5f, 1};
    struct Caso {
        const char* nome;
        uint64_t fx;
        double t;
        std::optional<Cor> cor;
    };
    // Times are in milliseconds. The cases fit a speed factor k of 1 for byte 0, 2 for byte 16 and
    // 4 for byte 32, which shortens the period: blink holds each colour for 600 / k, blend reaches
    // B after 1000 / k, and the triangle is at B after 900. Palette entry 1 has alpha 0.5, yet the
    // moving effects expect A with alpha 1; the static kind keeps the 0.5. A missing entry cancels
    // the effect even at a moment when the other colour would show.
    const Caso casos[] = {
        {"blink k=2 first", palavra(3, 1, 2, 16), 0, A},
        {"blink k=2 299", palavra(3, 1, 2, 16), 299, A},
        {"blink k=2 300", palavra(3, 1, 2, 16), 300, B},
        {"blink k=2 599", palavra(3, 1, 2, 16), 599, B},
        {"blink k=2 600", palavra(3, 1, 2, 16), 600, A},
        {"blink byte 0 599", palavra(3, 1, 2, 0), 599, A},
        {"blink byte 0 600", palavra(3, 1, 2, 0), 600, B},
        {"blend start", palavra(2, 1, 2, 0), 0, A},
        {"blend T/2", palavra(2, 1, 2, 0), 1000, B},
        {"blend T/2 k=4", palavra(2, 1, 2, 32), 250, B},
        {"triangle T/4", palavra(4, 1, 2, 0), 450, meio},
        {"triangle T/2", palavra(4, 1, 2, 0), 900, B},
        {"static keeps A's alpha", palavra(1, 1, 0, 0), 123, Cor{1, 0, 0, 0.5f}},
        {"entry 0 serves effects", palavra(3, 0, 2, 0), 0, Cor{0, 1, 0, 1}},
        {"rainbow 1234", palavra(5, 0, 0, 0), 1234, Cor{0, 1, 102.0f / 255, 1}},
        {"rainbow 2950", palavra(5, 0, 0, 0), 2950, Cor{1, 0, 51.0f / 255, 1}},
        {"rainbow wraps at 3 s", palavra(5, 0, 0, 0), 4234, Cor{0, 1, 102.0f / 255, 1}},
        {"B missing", palavra(3, 1, 9, 0), 0, std::nullopt},
        {"A missing", palavra(1, 3, 0, 0), 0, std::nullopt},
        {"unknown kind", palavra(6, 1, 2, 0), 0, std::nullopt},
        {"none", 0, 0, std::nullopt},
    };
    for (const Caso& c : casos) {
        const auto e = cor_efeito(c.fx, c.t, paleta);
        ASSERT_EQ(e.has_value(), c.cor.has_value()) << c.nome;
        if (e) {
            EXPECT_TRUE(cor_perto(*e, *c.cor)) << c.nome;
        }
    }
    // Every rainbow channel is a whole number of 255ths.
    for (double t = 0; t < 3000; t += 37) {
        // The table's rainbow cases fit a 3000 ms turn in 100 ms steps over six sections of 500
        // ms: 1234 counts as 1200, 2.4 sections in, so green is full and blue 0.4 * 255 = 102;
        // 2950 counts as 2900, where blue has fallen to 0.2 * 255 = 51. The bare 5 is the kind
        // with all other bytes zero.
        const Cor e = *cor_efeito(5, t, paleta);
        for (size_t i = 0; i < 3; ++i)
            EXPECT_NEAR(e[i] * 255, std::round(e[i] * 255), 1e-3) << t;
    }
    // Without a palette only the rainbow remains.
    EXPECT_FALSE(cor_efeito(palavra(1, 0, 0, 0), 0, {}));
    EXPECT_TRUE(cor_efeito(5, 0, {}));
}

TEST(HudNick, NamecardPictures) {
    struct Caso {
        int64_t card;
        std::optional<int64_t> foto;
    };
    // The expected pictures are 3400000 plus the last five digits of the card: 3512345 leaves
    // 12345 and so gives 3412345, and 1 gives 3400001. Zero and negative cards have no picture.
    const Caso casos[] = {{3512345, 3412345}, {1234567, 3434567}, {3400123, 3400123},
                          {1, 3400001},       {0, std::nullopt},  {-5, std::nullopt}};
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.card);
        EXPECT_EQ(cartao(c.card), c.foto);
    }
}

TEST(HudNick, CopiesOfEachStyle) {
    const Cor base{0.8f, 0.8f, 0.8f, 0.5f}, contorno{0.1f, 0.2f, 0.3f, 0.8f};
    struct Caso {
        const char* nome;
        int64_t nc;
        uint64_t fx;
        int64_t estrela;
        std::optional<Cor> contorno;
        size_t copias; // around the nick
        Cor copia;     // their colour
        Cor texto;     // the nick's own
    };
    // What surrounds the nick is chosen in turn: a working effect gives 4 copies in its colour, a
    // gold star without an effect 4 gold ones, otherwise an outline gives 8, otherwise there are
    // none. An effect word that fails still counts as one, so it blocks the gold copies and falls
    // to the outline. Alpha follows `base`: the outline gets 0.8 * 0.5 = 0.4, and palette entry 2
    // with alpha 1 becomes 0.5. Index 0 is no colour for the nick, though effects may name it.
    const Caso casos[] = {
        {"palette colour", 1, 0, 0, std::nullopt, 0, {}, {1, 0, 0, 0.5f}},
        {"index 0 is not a colour", 0, 0, 0, std::nullopt, 0, {}, base},
        {"index beyond the palette", 3, 0, 0, std::nullopt, 0, {}, base},
        {"outline", 2, 0, 0, contorno, 8, {0.1f, 0.2f, 0.3f, 0.4f}, {0, 0, 1, 0.5f}},
        {"effect", 2, palavra(3, 0, 2, 0), 0, contorno, 4, {0, 1, 0, 0.5f}, {0, 0, 1, 0.5f}},
        {"effect naming a missing entry: outline",
         0,
         palavra(3, 0, 7, 0),
         0,
         contorno,
         8,
         {0.1f, 0.2f, 0.3f, 0.4f},
         base},
        {"gold star, no effect",
         0,
         0,
         2,
         contorno,
         4,
         {1, 200.0f / 255, 58.0f / 255, 0.275f},
         base},
        {"gold star, failed effect: outline",
         0,
         palavra(3, 0, 7, 0),
         2,
         contorno,
         8,
         {0.1f, 0.2f, 0.3f, 0.4f},
         base},
        {"light star, no outline", 0, 0, 1, std::nullopt, 0, {}, base},
    };
    for (const Caso& c : casos) {
        const NickCopias r =
            nick_copias(c.nc, c.fx, c.estrela, base, c.contorno, 10, 20, 30, paleta, 0);
        const size_t estrela = c.estrela ? 2 : 0;
        // The entries run star shadow, star, copies, nick, with the star pair present for a
        // nonzero `estrela`. The index arithmetic below relies on this count, hence ASSERT.
        ASSERT_EQ(r.n, estrela + c.copias + 1) << c.nome;
        for (size_t i = estrela; i < estrela + c.copias; ++i) {
            EXPECT_TRUE(cor_perto(r.c[i].cor, c.copia)) << c.nome << " copy " << i;
            EXPECT_EQ(std::abs(r.c[i].x - 30) + std::abs(r.c[i].y - 20) > 0, true) << c.nome;
        }
        const NickCopia& nick = r.c[r.n - 1];
        EXPECT_FALSE(nick.estrela);
        EXPECT_TRUE(cor_perto(nick.cor, c.texto)) << c.nome;
        EXPECT_EQ(nick.x, 30);
        EXPECT_EQ(nick.y, 20);
        if (estrela) {
            EXPECT_TRUE(r.c[0].estrela && r.c[1].estrela);
            EXPECT_TRUE(cor_perto(r.c[0].cor, {0, 0, 0, 0.5f})) << "the star's shadow";
            EXPECT_EQ(r.c[0].y, 21);
            const Cor estrela_cor = c.estrela == 1 ? Cor{207.0f / 255, 227.0f / 255, 1, 0.5f}
                                                   : Cor{1, 200.0f / 255, 58.0f / 255, 0.5f};
            EXPECT_TRUE(cor_perto(r.c[1].cor, estrela_cor)) << c.nome;
            EXPECT_EQ(r.c[1].x, 10);
        }
    }
}

TEST(HudNick, TheEffectClockStartsAtTheFirstEffectAndTheWidthHoldsTheStar) {
    Relogio r;
    // The effect clock's start lives outside the Interface and outlasts a test, so it is cleared
    // before use and again at the end, where it would otherwise hold a time from the fake clock.
    reinicia_relogio_nick();
    Interface ui;
    // A width of one `size` per character makes positions easy to work out: star and blank take 2
    // * 10, so the nick starts at 100 + 20 = 120 and the call returns 20 + 30 = 50.
    ui.medir = [](std::string_view t, float size) {
        return static_cast<float>(text::caracteres(t)) * size;
    };
    // No palette is loaded here, so a rainbow is the effect a test can see.
    const int64_t arco = 5;
    const float w = nick_span(ui, "Ana", 0, arco, 2, {1, 1, 1, 1}, 100, 50, 10);
    EXPECT_FLOAT_EQ(w, 2 * 10 + 3 * 10) << "star and blank, then the nick";
    ASSERT_EQ(ui.texts.size(), 2u + 4 + 1);
    EXPECT_EQ(ui.texts[1].text, nick_estrela);
    EXPECT_EQ(ui.texts.back().text, "Ana");
    EXPECT_FLOAT_EQ(ui.texts.back().x, 120);
    EXPECT_TRUE(cor_perto(ui.texts[2].cor, {1, 0, 0, 1})) << "the rainbow's start";
    // 1.234 s later on the effect clock.
    r.agora += 1.234;
    ui.texts.clear();
    nick_span(ui, "Ana", 0, arco, 0, {1, 1, 1, 1}, 100, 50, 10);
    EXPECT_TRUE(cor_perto(ui.texts[0].cor, {0, 1, 102.0f / 255, 1}));
    // A reset starts the clock at the next effect.
    reinicia_relogio_nick();
    ui.texts.clear();
    nick_span(ui, "Ana", 0, arco, 0, {1, 1, 1, 1}, 100, 50, 10);
    EXPECT_TRUE(cor_perto(ui.texts[0].cor, {1, 0, 0, 1}));
    reinicia_relogio_nick();
}

// ---- Banners and kill marks ----

namespace {

// Used as an item's kind it asks for no banner, used as its flags for no mark.
constexpr uint32_t nenhum = UINT32_MAX;

// A 1024 x 768 HUD (A = 1, s = 1) with the banner and mark pictures loaded, stepped by a fixed
// frame time.
struct Faixas {
    text::Font fonte = test::font_principal();
    Hud h;
    ui::Ui u = ui::Ui::novo(fonte, 1024, 768);
    float dt = 0.01f;

    Faixas() {
        for (const char* k : {"km/loc_kill_message_01.png", "km/loc_kill_message_02.png",
                              "km/loc_kill_message_03.png"})
            h.tex[k] = Tex{0, 1024, 1024};
        h.tex["km/marks.png"] = Tex{1, 416, 168};
        h.tex["km/mark_bg.png"] = Tex{2, 64, 64};
    }
    void passo() {
        // Both lists start empty, so after a step they show that frame alone. Pointers that `de`
        // or `faixa` gave into `quads` do not outlive this call.
        h.quads.clear();
        u = ui::Ui::novo(fonte, 1024, 768);
        h.anuncios(u, dt);
    }
    // Steps until `fim` holds (at most `max` seconds); the frames it took.
    template <class F> int ate(F fim, float max = 5) {
        // The condition is tested before each step, so 0 means it already held. Running into `max`
        // returns a count as well, so the number alone does not tell success from a timeout.
        int n = 0;
        while (!fim() && static_cast<float>(n) * dt < max) {
            passo();
            ++n;
        }
        return n;
    }
    std::vector<const Quad*> de(std::string_view key) const {
        std::vector<const Quad*> r;
        for (const Quad& q : h.quads)
            if (q.key == key) r.push_back(&q);
        return r;
    }
    const Quad* faixa() const {
        for (const Quad& q : h.quads)
            if (q.key.starts_with("km/loc_kill_message_")) return &q;
        return nullptr;
    }
};

CkItem item(uint32_t kind, uint32_t flags, uint32_t count = 1, std::vector<uint32_t> bonuses = {}) {
    return {.bonuses = std::move(bonuses), .kind = kind, .flags = flags, .count = count};
}

} // namespace

TEST(HudAnuncio, AnItemWithNeitherBannerNorMarkIsTakenAndDropped) {
    Faixas f;
    // This kind gives no banner and its flags no mark, so the item is used up in one frame without
    // occupying either slot. The frame takes just this item, which leaves kind 5 for the second
    // step.
    f.h.ann_in.push_back(item(0x8000'0000u, nenhum));
    f.h.ann_in.push_back(item(5, nenhum));
    f.passo();
    EXPECT_EQ(f.h.ann_in.size(), 1u);
    EXPECT_TRUE(f.h.banner_free && f.h.mark_free && f.h.marks.empty() && !f.h.banner);
    f.passo();
    EXPECT_TRUE(f.h.ann_in.empty()) << "the next frame takes the next item";
    ASSERT_TRUE(f.h.banner);
    EXPECT_EQ(f.h.banner->kind, 5u);
}

TEST(HudAnuncio, TenMarksKeepTheLastNine) {
    Faixas f;
    for (uint32_t i = 0; i < 10; ++i)
        f.h.ann_in.push_back(item(nenhum, i, i + 1));
    f.ate([&] { return f.h.ann_in.empty() && f.h.mark_free; }, 20);
    ASSERT_EQ(f.h.marks.size(), 9u);
    EXPECT_EQ(f.h.marks.front().mark_kind, 1u) << "the first went";
    EXPECT_EQ(f.h.marks.back().mark_kind, 9u);
    EXPECT_EQ(f.h.marks_settled, 9u);
    for (const CkMark& m : f.h.marks)
        EXPECT_EQ(m.state, 5);
}

TEST(HudAnuncio, TheSecondItemWaitsForTheFirstMarkAndBanner) {
    Faixas f;
    f.h.ann_in.push_back(item(2, 0));
    f.h.ann_in.push_back(item(4, 1));
    f.passo();
    ASSERT_EQ(f.h.ann_in.size(), 1u);
    // The mark settles well before the banner has faded: the second item still waits.
    f.ate([&] { return f.h.mark_free; });
    EXPECT_EQ(f.h.ann_in.size(), 1u);
    EXPECT_TRUE(f.h.banner);
    // It is taken in a frame that began with both the mark and the banner through.
    bool esperou = false;
    for (int i = 0; i < 500 && !f.h.ann_in.empty(); ++i) {
        // Read before the step: when the loop ends, `esperou` holds the state at the start of the
        // frame that took the item. The limit of 500 frames, 5 s, keeps a stuck queue from looping
        // for ever.
        esperou = f.h.mark_free && f.h.banner_free && !f.h.banner;
        f.passo();
    }
    EXPECT_TRUE(esperou);
    EXPECT_TRUE(f.h.ann_in.empty());
    ASSERT_TRUE(f.h.banner);
    EXPECT_EQ(f.h.banner->kind, 4u);
}

TEST(HudAnuncio, BannerCellZoomAndFade) {
    Faixas f;
    // The cases fit atlases of 20 cells, two columns by ten rows of 512 x 102: 45 is atlas 2, cell
    // 5, hence the third file, column 1 and row 2.
    f.h.ann_in.push_back(item(45, nenhum));
    f.passo();
    const Quad* q = f.faixa();
    ASSERT_TRUE(q);
    EXPECT_EQ(q->key, "km/loc_kill_message_03.png");
    EXPECT_NEAR(q->uv[0], 0.5f, 1e-6);
    EXPECT_NEAR(q->uv[1], 2 * 102.0f / 1024, 1e-6);
    EXPECT_NEAR(q->uv[2], 1.0f, 1e-6);
    EXPECT_NEAR(q->uv[3], 3 * 102.0f / 1024, 1e-6);
    // Centred at (W/2 + 11, H/2 - 205), 2.25 times its size after the first 0.01 s.
    EXPECT_NEAR((q->p[0].x + q->p[2].x) / 2, 512 + 11, 1e-3);
    EXPECT_NEAR((q->p[0].y + q->p[2].y) / 2, 384 - 205, 1e-3);
    EXPECT_NEAR(q->p[2].x - q->p[0].x, 512 * 2.25f, 1e-2);
    for (int i = 0; i < 5; ++i)
        f.passo();
    EXPECT_NEAR(f.faixa()->p[2].x - f.faixa()->p[0].x, 512, 1e-2) << "full size at 0.06 s";
    EXPECT_NEAR(f.faixa()->p[2].y - f.faixa()->p[0].y, 102, 1e-2);
    // Full for 1 s, then a fade of at most 1/3 s.
    const int cheio = f.ate([&] { return f.h.banner_alpha < 1; });
    EXPECT_NEAR(static_cast<float>(cheio + 6) * f.dt, 1.0f, 0.025f);
    const int desbota = f.ate([&] { return !f.h.banner; });
    // When alpha is first seen below 1, a part of the fade has already run, so the remaining count
    // may come out short; the lower bound is therefore looser than the upper one.
    EXPECT_LE(static_cast<float>(desbota) * f.dt, 1.0f / 3 + 0.015f);
    EXPECT_GE(static_cast<float>(desbota) * f.dt, 1.0f / 3 - 0.025f);
    EXPECT_TRUE(f.h.banner_free);
    // Banners 0 and 21: first and second atlas.
    for (auto [b, chave] : {std::pair{0u, "km/loc_kill_message_01.png"},
                            std::pair{21u, "km/loc_kill_message_02.png"}}) {
        f.h.ann_in.push_back(item(b, nenhum));
        f.passo();
        ASSERT_TRUE(f.faixa());
        EXPECT_EQ(f.faixa()->key, chave);
        EXPECT_NEAR(f.faixa()->uv[0], b % 2 == 0 ? 0 : 0.5f, 1e-6);
        // Frees the banner at once, so the next pass has its item taken in the first frame instead
        // of waiting out the fade.
        f.h.ann_reset();
    }
}

TEST(HudAnuncio, MarkFrames) {
    struct Caso {
        uint32_t flags, col, lin;
    };
    // Column and row are not simply flags % 8 and flags / 8: 9 and 11 sit one column further on,
    // and 17 takes column 1 of the second row.
    const Caso casos[] = {{0, 0, 0}, {3, 3, 0}, {8, 0, 1}, {9, 2, 1}, {11, 4, 1}, {17, 1, 1}};
    for (const Caso& c : casos) {
        Faixas f;
        f.h.ann_in.push_back(item(nenhum, c.flags));
        f.passo();
        const auto q = f.de("km/marks.png");
        ASSERT_EQ(q.size(), 1u) << c.flags;
        EXPECT_NEAR(q[0]->uv[0], c.col * 52.0f / 416, 1e-6) << c.flags;
        EXPECT_NEAR(q[0]->uv[1], c.lin * 56.0f / 168, 1e-6) << c.flags;
        EXPECT_NEAR(q[0]->uv[2] - q[0]->uv[0], 51.0f / 416, 1e-6);
        EXPECT_NEAR(q[0]->uv[3] - q[0]->uv[1], 55.0f / 168, 1e-6);
    }
}

TEST(HudAnuncio, AMarkFliesInSettlesAndShowsItsCount) {
    for (uint32_t count : {1u, 2u}) {
        Faixas f;
        f.h.ann_in.push_back(item(nenhum, 0, count));
        f.passo();
        // It appears over the centre, its flash behind it.
        ASSERT_EQ(f.h.marks.size(), 1u);
        EXPECT_EQ(f.h.marks[0].state, 1);
        EXPECT_NEAR(f.h.marks[0].cx, 512, 1e-3);
        EXPECT_NEAR(f.h.marks[0].cy, 384 - 112, 1e-3);
        f.ate([&] { return f.h.marks[0].alpha > 20; });
        EXPECT_EQ(f.de("km/mark_bg.png").size(), 1u);
        f.ate([&] { return f.h.mark_free; });
        EXPECT_EQ(f.h.marks[0].state, 5);
        EXPECT_TRUE(f.de("km/mark_bg.png").empty());
        f.passo();
        const auto q = f.de("km/marks.png");
        ASSERT_EQ(q.size(), 1u);
        EXPECT_NEAR(q[0]->p[0].x, 512, 1e-3) << "one mark starts at the centre";
        // This is the top edge: the mark's centre is 37 above the bottom and half of the 56 high
        // cell is 28, so 768 - 37 - 28 = 703.
        EXPECT_NEAR(q[0]->p[0].y, 768 - 37 - 28, 1e-3);
        EXPECT_NEAR(q[0]->cor[3], 1, 1e-6);
        bool numero = false;
        for (const text::TQuad& t : f.u.texts)
            numero = numero || cor_perto(cor_de(t), {0.78f, 0.78f, 0.78f, 1});
        EXPECT_EQ(numero, count >= 2) << count;
    }
}

TEST(HudAnuncio, SettledMarksLeftEdges) {
    // Left edges from the screen's centre for one to four settled marks: an odd row starts its
    // middle mark at the centre, an even one leaves 65 between the two middle marks' edges.
    const std::vector<std::vector<float>> bordas = {
        {0}, {-32.5f, 32.5f}, {-65, 0, 65}, {-97.5f, -32.5f, 32.5f, 97.5f}};
    // All four rows fit one formula, (i - (n - 1) / 2) * 65 with a real division: n = 4, i = 0
    // gives -1.5 * 65 = -97.5. A mark is 52 wide, so 13 stays free between neighbours.
    for (size_t n = 1; n <= 4; ++n) {
        Faixas f;
        for (size_t i = 0; i < n; ++i)
            f.h.ann_in.push_back(item(nenhum, 0));
        f.ate([&] { return f.h.ann_in.empty() && f.h.mark_free; }, 10);
        f.passo();
        ASSERT_EQ(f.h.marks_settled, n);
        const auto q = f.de("km/marks.png");
        ASSERT_EQ(q.size(), n);
        for (size_t i = 0; i < n; ++i) {
            EXPECT_NEAR(q[i]->p[0].x - 512, bordas[n - 1][i], 1e-3) << n << " marks, mark " << i;
            EXPECT_NEAR(q[i]->p[2].x - q[i]->p[0].x, 52, 1e-3);
        }
    }
}

TEST(HudAnuncio, BonusEntriesSlideIn) {
    Faixas f;
    f.h.ann_in.push_back(item(2, nenhum, 1, {20, 40, 60}));
    // Counts glyph quads, not entries, in the entries' grey at the banner's present alpha, so the
    // result belongs to the frame just drawn and has to be taken before the next step.
    auto entradas = [&] {
        size_t n = 0;
        for (const text::TQuad& t : f.u.texts)
            n += cor_perto(cor_de(t), {0.86f, 0.86f, 0.86f, f.h.banner_alpha});
        return n;
    };
    f.passo();
    // The first entry at its place from the start: x = W/2 + 190 - 50.
    EXPECT_EQ(f.h.bonus_shown, 0u);
    EXPECT_TRUE(desenhado(f.u, "+20%", {0.86f, 0.86f, 0.86f, 1}, 512 + 140, 384 - 190, 18));
    const size_t um = entradas();
    // The next entry shows once 0.25 s have run down, then every quarter of the time left.
    const int n1 = f.ate([&] { return f.h.bonus_shown == 1; });
    EXPECT_NEAR(static_cast<float>(n1 + 1) * f.dt, 0.25f, 0.015f);
    EXPECT_GT(entradas(), um);
    EXPECT_NEAR(f.h.bonus_step, 0.25f * f.h.banner_time, 1e-4);
    // Sliding in from the right: the newest starts 50 to the right of its place.
    EXPECT_TRUE(desenhado(f.u, "+40%", {0.86f, 0.86f, 0.86f, 1}, 512 + 190, 384 - 190, 18));
    const float passo2 = f.h.bonus_step;
    const int n2 = f.ate([&] { return f.h.bonus_shown == 2; });
    EXPECT_NEAR(static_cast<float>(n2) * f.dt, passo2, 0.015f);
    f.ate([&] { return f.h.bonus_step <= 0; });
    f.passo();
    EXPECT_TRUE(desenhado(f.u, "+60%", {0.86f, 0.86f, 0.86f, 1}, 512 + 140, 384 - 190, 18));
    // Each later entry pushes the earlier ones 50 to the left: two of them take +20% from 652 to
    // 552, while the newest comes to rest at 652.
    EXPECT_TRUE(desenhado(f.u, "+20%", {0.86f, 0.86f, 0.86f, 1}, 512 + 40, 384 - 190, 18));
}

TEST(HudAnuncio, ResetForgetsEverything) {
    Faixas f;
    f.h.ann_in.push_back(item(2, 0));
    f.h.ann_in.push_back(item(4, 1));
    // One step puts the first item in play and leaves the second waiting, so the reset has both
    // kinds of state to clear.
    f.passo();
    f.h.ann_reset();
    EXPECT_TRUE(f.h.ann_in.empty() && f.h.ann_queue.empty() && f.h.marks.empty());
    EXPECT_FALSE(f.h.banner);
    EXPECT_TRUE(f.h.banner_free && f.h.mark_free);
    EXPECT_EQ(f.h.marks_settled, 0u);
    f.passo();
    EXPECT_TRUE(f.h.quads.empty());
}
