// The results screen as lists: quads, text runs and hit regions for a fixture result, against
// goldens checked by hand (tests/fixtures/resultado/aba{0,1,2}.txt; QZ_GOLDEN_UPDATE=1 rewrites
// them, to be checked again), and its rules case by case. Text widths come from a measuring
// seam: half the size per character.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "base/clock.h"
#include "base/json.h"
#include "base/utf8.h"
#include "match/partida.h"
#include "match/tela.h"
#include "support/fonte.h"
#include "ui/hud.h"

#ifndef QZ_SOURCE_DIR
#error QZ_SOURCE_DIR
#endif

using namespace qz;

namespace {

// The pictures every results screen draws, as loaded (index, width, height).
void carrega(hud::Hud& h) {
    h.tex["gen:white"] = {0, 1, 1};
    h.tex["gen:soft"] = {1, 128, 128};
    h.tex["/static/v37/atlas/level_icon.png"] = {2, 240, 240};
    h.tex["/rml/gen/gen_assets/Bt_teamC_F02/ss_0.png"] = {3, 104, 104};
    h.tex["/rml/gen/gen_assets/Bt_teamC_C02/ss_0.png"] = {4, 104, 104};
}

struct Lista {
    hud::Interface ui{.texts = {}, .hits = {}, .medir = [](std::string_view t, float size) {
                          return 0.5f * size * static_cast<float>(test::caracteres(t));
                      }};
    hud::Hud hud;
};

Json ent(std::string id, std::string nome, int team, int kills, int deaths, int assists, int heads,
         int dmg, int missions, int rank) {
    return {{"id", id},           {"name", nome},     {"team", team},
            {"kills", kills},     {"deaths", deaths}, {"heads", heads},
            {"assists", assists}, {"dmg", dmg},       {"missions", missions},
            {"rank", rank}};
}

// A bomb match the own team (red) won 2 to 1: the own row with a name card, a team mate, one
// blue player; an event message with one reward.
partida::Resultado fixture() {
    Json me = ent("me", "ana", 0, 3, 1, 1, 1, 250, 1, 12);
    me["card"] = "3500123";
    const Json end = {{"t", "end"},
                      {"score", {2, 1}},
                      {"ents",
                       {me, ent("b", "bia", 0, 2, 2, 0, 0, 0, 0, 3),
                        ent("c", "caio", 1, 1, 3, 2, 1, 90, 0, 27)}}};
    partida::Resultado r = partida::Resultado::from_end(end, "me", 0);
    const Json ev = {
        {"t", "evres"},
        {"rewards", {{{"item", 1600201}, {"name", "Caixa"}, {"reason", "Evento"}, {"days", 0}}}},
        {"next", "Mais 2 partidas"}};
    return partida::Resultado::com_extra(std::move(r), {ev}, "bomb", "mapa03");
}

std::string cor(const hud::Cor& c) {
    return fmt::format("{:.3f},{:.3f},{:.3f},{:.3f}", c[0], c[1], c[2], c[3]);
}

// One line per quad, text and region, in drawing order; positions divided by `k`.
std::string lista(const Lista& l, float k = 1) {
    std::string o;
    for (const hud::Quad& q : l.hud.quads) {
        o += fmt::format("Q {}", q.key);
        for (const hud::Ponto& p : q.p)
            o += fmt::format(" {:.2f},{:.2f}", p.x / k, p.y / k);
        o += q.uv == std::array<float, 4>{0, 0, 1, 1}
                 ? std::string(" -")
                 : fmt::format(" uv={:.4f},{:.4f},{:.4f},{:.4f}", q.uv[0], q.uv[1], q.uv[2],
                               q.uv[3]);
        o += fmt::format(" {}\n", cor(q.cor));
    }
    for (const hud::Run& t : l.ui.texts)
        o += fmt::format("T {:.2f} {:.2f} {:.2f} {} {}\n", t.x / k, t.y / k, t.size / k, cor(t.cor),
                         t.text);
    for (const ui::Regiao& h : l.ui.hits)
        o += fmt::format("H {} {:.2f} {:.2f} {:.2f} {:.2f}\n", h.id, h.x / k, h.y / k, h.w / k,
                         h.h / k);
    return o;
}

// Two lists that differ at most by `tol` in any number and not at all in any other word.
::testing::AssertionResult quase_iguais(const std::string& a, const std::string& b, float tol) {
    auto palavras = [](const std::string& t) {
        std::vector<std::string> r(1);
        for (char c : t) {
            if (c == ' ' || c == ',' || c == '\n') {
                if (!r.back().empty()) r.emplace_back();
            } else {
                r.back() += c;
            }
        }
        return r;
    };
    const auto pa = palavras(a), pb = palavras(b);
    if (pa.size() != pb.size()) return ::testing::AssertionFailure() << a << "\n---\n" << b;
    for (size_t i = 0; i < pa.size(); ++i) {
        if (pa[i] == pb[i]) continue;
        char* fa = nullptr;
        char* fb = nullptr;
        const float va = std::strtof(pa[i].c_str(), &fa), vb = std::strtof(pb[i].c_str(), &fb);
        if (*fa != '\0' || *fb != '\0' || std::abs(va - vb) > tol + 1e-4f)
            return ::testing::AssertionFailure() << "word " << i << ": " << pa[i] << " / " << pb[i];
    }
    return ::testing::AssertionSuccess();
}

std::string ler(const std::string& p) {
    std::string t;
    if (std::FILE* f = std::fopen(p.c_str(), "rb")) {
        char b[4096];
        for (size_t n; (n = std::fread(b, 1, sizeof b, f)) > 0;)
            t.append(b, n);
        std::fclose(f);
    }
    return t;
}

class Tela : public ::testing::Test {
  protected:
    void SetUp() override {
        clock::set_mono([] { return 500.0; });
    }
    void TearDown() override { clock::set_mono({}); }

    Lista desenha(const partida::Resultado& r, float W = 1280, float H = 720) {
        Lista l;
        carrega(l.hud);
        l.hud.tex["/rml/namecards/3400123.png"] = {5, 200, 40};
        l.hud.tex["/rml/items/1600006.png"] = {6, 110, 50};
        partida::resultado(l.ui, l.hud, r, 185, "", W, H);
        return l;
    }

    // The texts drawn, without their shadows.
    static std::vector<std::string> textos(const Lista& l) {
        std::vector<std::string> v;
        for (const hud::Run& t : l.ui.texts)
            if (t.cor[0] != 0 || t.cor[3] != 0.5f) v.push_back(t.text);
        return v;
    }
    static const hud::Run* run(const Lista& l, std::string_view t) {
        for (const hud::Run& r : l.ui.texts)
            if (r.text == t && (r.cor[0] != 0 || r.cor[3] != 0.5f)) return &r;
        return nullptr;
    }
    static bool tem(const Lista& l, std::string_view t) { return run(l, t) != nullptr; }
};

} // namespace

TEST_F(Tela, EachTabEqualsItsGoldenAndDoublesAtTwiceTheSize) {
    for (uint32_t aba = 0; aba < 3; ++aba) {
        SCOPED_TRACE(aba);
        partida::Resultado r = fixture();
        r.created = 500;
        r.aba = aba;
        const std::string feito = lista(desenha(r));
        const std::string path =
            fmt::format("{}/tests/fixtures/resultado/aba{}.txt", QZ_SOURCE_DIR, aba);
        if (std::getenv("QZ_GOLDEN_UPDATE")) {
            std::FILE* f = std::fopen(path.c_str(), "wb");
            ASSERT_NE(f, nullptr);
            std::fwrite(feito.data(), 1, feito.size(), f);
            std::fclose(f);
        }
        EXPECT_EQ(feito, ler(path));
        // Twice the size: the same list at twice the scale, but for the half-pixel seam of the
        // gradient strips, which stays half a pixel (a quarter of a canvas unit at 2x).
        EXPECT_TRUE(quase_iguais(lista(desenha(r, 2560, 1440), 2), feito, 0.25f));
    }
}

TEST_F(Tela, TallWindowKeepsTheScaleAndCentresTheCanvas) {
    partida::Resultado r = fixture();
    const Lista l = desenha(r, 1280, 1000);
    ASSERT_EQ(l.ui.hits.size(), 4u);
    const ui::Regiao& v = l.ui.hits[3];
    EXPECT_EQ(v.id, "voltar_sala");
    EXPECT_FLOAT_EQ(v.x, 1016);
    EXPECT_FLOAT_EQ(v.y, 140 + 676);
    EXPECT_FLOAT_EQ(v.w, 220);
    EXPECT_FLOAT_EQ(l.ui.hits[1].y, 140 + 18);
}

TEST_F(Tela, EstimatedExpAndPointsWithoutServerValues) {
    struct Caso {
        const char* mode;
        std::array<int64_t, 2> score;
        int64_t exp, pts;
    };
    // Own row: red, 3 kills, 1 assist, 1 objective.
    const Caso casos[] = {
        {"bomb", {2, 1}, 262, 220}, {"bomb", {1, 2}, 182, 160}, {"bomb", {1, 1}, 102, 100},
        {"elim", {2, 1}, 167, 150}, {"dm", {2, 1}, 152, 135},   {"dm", {2, 2}, 122, 105},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(fmt::format("{} {}:{}", c.mode, c.score[0], c.score[1]));
        partida::Resultado r = fixture();
        r.mode = c.mode;
        r.score = c.score;
        const partida::Ganho g = partida::ganho(r);
        EXPECT_EQ(g.exp, c.exp);
        EXPECT_EQ(g.pontos, c.pts);
    }
    partida::Resultado r = fixture();
    EXPECT_TRUE(tem(desenha(r), "+262"));
    EXPECT_TRUE(tem(desenha(r), "+220 pts"));
    // The server's own values win when both are there.
    r.rows[0].exp = 5;
    r.rows[0].point = 6;
    EXPECT_EQ(partida::ganho(r).exp, 5);
    EXPECT_EQ(partida::ganho(r).pontos, 6);
    r.rows[0].exp.reset();
    EXPECT_EQ(partida::ganho(r).exp, 262);
}

TEST_F(Tela, WithoutAnOwnRowEveryOwnValueIsZero) {
    partida::Resultado r = fixture();
    for (partida::Linha& l : r.rows)
        l.me = false;
    r.aba = 1;
    const Lista d = desenha(r);
    EXPECT_TRUE(tem(d, "Seu desempenho · "));
    EXPECT_TRUE(tem(d, "Headshots (0%)"));
    EXPECT_EQ(std::ranges::count(textos(d), "0"), 7); // kills ... objectives, and K/D
    r.aba = 2;
    const Lista p = desenha(r);
    EXPECT_TRUE(tem(p, "+0"));
    EXPECT_EQ(std::ranges::count(textos(p), "+0"), 2);
}

TEST_F(Tela, DetailsCardsFromTheOwnRow) {
    partida::Resultado r = fixture();
    r.aba = 1;
    r.rows[0].heads = 2; // of 3 kills: 67 %
    const Lista d = desenha(r);
    EXPECT_TRUE(tem(d, "Headshots (67%)"));
    EXPECT_TRUE(tem(d, "3.00")); // 3 kills over 1 death
    EXPECT_TRUE(tem(d, "3:05"));
    EXPECT_TRUE(tem(d, "MVP VERMELHO"));
    EXPECT_TRUE(tem(d, "3 / 1 / 1 · 250 de dano"));
    EXPECT_TRUE(tem(d, "MVP AZUL"));
}

TEST_F(Tela, EqualScoresShowADrawOnGreyInEveryMode) {
    for (const char* mode : {"ffa", "bomb"}) {
        SCOPED_TRACE(mode);
        partida::Resultado r = fixture();
        r.mode = mode;
        r.score = {4, 4};
        const Lista l = desenha(r);
        EXPECT_TRUE(tem(l, "EMPATE"));
        EXPECT_FALSE(tem(l, "VITÓRIA"));
        const hud::Quad& faixa = l.hud.quads[l.hud.quads.size() - 6]; // before the button
        EXPECT_FLOAT_EQ(faixa.p[0].y, 633.28f);
        EXPECT_EQ(faixa.cor, (hud::Cor{0.482f, 0.514f, 0.592f, 1}));
    }
    partida::Resultado r = fixture();
    r.score = {1, 3};
    EXPECT_TRUE(tem(desenha(r), "AZUL"));
}

TEST_F(Tela, SeventeenthOwnRowInFreeForAllIsShownAsTheSixteenth) {
    Json ents = Json::array();
    for (int i = 0; i < 17; ++i)
        ents.push_back(ent(i == 16 ? "me" : fmt::format("p{}", i), i == 16 ? "eu" : "outro", 0,
                           40 - i, 0, 0, 0, 0, 0, 1));
    partida::Resultado r = partida::Resultado::com_extra(
        partida::Resultado::from_end({{"t", "end"}, {"ents", ents}}, "me", 0), {}, "ffa", "m");
    const Lista l = desenha(r);
    const hud::Run* eu = run(l, "eu");
    const hud::Run* n16 = run(l, "16");
    ASSERT_TRUE(eu && n16);
    EXPECT_FLOAT_EQ(eu->y, 294 + 40 * 7 + 19 - 6); // the eighth line of the second table
    EXPECT_FLOAT_EQ(n16->y, 294 + 40 * 7 + 19 - 5.5f);
    EXPECT_GE(eu->x, 654);
    EXPECT_FALSE(tem(l, "17"));
    EXPECT_TRUE(tem(l, "9"));
}

TEST_F(Tela, LongNicksLoseWholeCharactersUntilTheyFit) {
    partida::Resultado r = fixture();
    r.rows[1].nick = std::string(100, 'x');
    std::string acentos;
    for (int i = 0; i < 50; ++i)
        acentos += "ã";
    r.rows[2].nick = acentos;
    r.rows[0].nick = "a";
    const Lista l = desenha(r);
    // Size 12 at half its size per character: 37 characters are 222 wide, 38 are more.
    EXPECT_TRUE(tem(l, std::string(37, 'x')));
    std::string curto;
    for (int i = 0; i < 37; ++i)
        curto += "ã";
    EXPECT_TRUE(tem(l, curto));
    EXPECT_TRUE(tem(l, "a"));
}

// A nick too wide for its column keeps its longest beginning of whole characters that fits, or
// its first character when none does; a measure of characters of several widths, texts that
// fit exactly, malformed bytes. The fitting measures a long nick a few times over, not once per
// character it drops.
TEST_F(Tela, NickFittingKeepsTheLongestBeginningThatFits) {
    // Width at size 1 of each character: "W" wider than the column on its own, "i" narrow, and
    // the wider the more bytes a character takes (a malformed byte as one).
    auto largura = [](std::string_view t, float size) {
        float soma = 0;
        for (size_t i = 0; i < t.size();) {
            const size_t ini = i;
            const char32_t c = utf8_passo(t, i);
            soma += c == U'W' ? 20.0f : c == U'i' ? 0.25f : 0.25f + 0.25f * float(i - ini);
        }
        return soma * size;
    };
    // The column's rule said plainly: at size 12, at most 222 units wide.
    auto referencia = [&](std::string_view n) {
        std::vector<size_t> fins;
        for (size_t i = 0; i < n.size();) {
            utf8_passo(n, i);
            fins.push_back(i);
        }
        for (size_t k = fins.size(); k >= 2; --k)
            if (largura(n.substr(0, fins[k - 1]), 12) <= 222)
                return std::string(n.substr(0, fins[k - 1]));
        return std::string(fins.empty() ? n : n.substr(0, fins[0]));
    };
    auto vezes = [](std::string_view c, size_t n) {
        std::string r;
        for (size_t i = 0; i < n; ++i)
            r += c;
        return r;
    };
    const std::string textos[] = {
        "",
        "a",
        "W",
        "Wabc",
        vezes("a", 37), // 222: fits exactly
        vezes("a", 38),
        vezes("i", 74), // exactly, in narrow characters
        vezes("i", 75) + "ã",
        vezes("ã", 30),
        vezes("a", 36) + "ã", // 216 + 9: the last one does not fit
        vezes("€", 18) + "a", // 216 + 6: exactly
        vezes("😀", 20),
        "\xff\xfe" + vezes("a", 50), // malformed bytes count one character each
        vezes("a", 36) + "\xe2\x82", // a character cut at the end
        "ab" + vezes("W", 3),
        vezes("ñ€😀a", 1250),
    };
    size_t medidos = 0;
    for (const std::string& n : textos) {
        SCOPED_TRACE(n.substr(0, 40));
        partida::Resultado r = fixture();
        r.rows.resize(1);
        r.rows[0].nick = n;
        r.rows[0].team = 0;
        Lista l;
        l.ui.medir = [&](std::string_view t, float size) {
            medidos += t.size();
            return largura(t, size);
        };
        medidos = 0;
        partida::resultado(l.ui, l.hud, r, 185, "", 1280, 720);
        const hud::Run* nick = nullptr;
        for (const hud::Run& t : l.ui.texts)
            if (t.x == 82 && t.y == 307 && t.size == 12) nick = &t;
        ASSERT_TRUE(nick);
        EXPECT_EQ(nick->text, referencia(n));
        EXPECT_LT(medidos, 64 * n.size() + 4096);
    }
}

TEST_F(Tela, NameCardsOnlyFromDigitsAndOnceLoaded) {
    struct Caso {
        const char* card;
        bool desenha;
    };
    const Caso casos[] = {{"3500123", true},   {"3400123", true},
                          {"../x", false},     {"", false},
                          {"+3400123", false}, {"99999999999999999999999", false}};
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.card);
        partida::Resultado r = fixture();
        r.rows[0].card = c.card;
        const Lista l = desenha(r);
        const bool tem_card = std::ranges::any_of(
            l.hud.quads, [](const hud::Quad& q) { return q.key.starts_with("/rml/namecards/"); });
        EXPECT_EQ(tem_card, c.desenha);
    }
    // Not loaded yet: not drawn.
    Lista l;
    carrega(l.hud);
    partida::resultado(l.ui, l.hud, fixture(), 0, "", 1280, 720);
    EXPECT_FALSE(std::ranges::any_of(
        l.hud.quads, [](const hud::Quad& q) { return q.key.starts_with("/rml/namecards/"); }));
}

TEST_F(Tela, LeaveButtonCountsDownFromTheResult) {
    partida::Resultado r = fixture();
    r.created = 500;
    EXPECT_TRUE(tem(desenha(r), "Sair (36)"));
    clock::set_mono([] { return 510.5; });
    EXPECT_TRUE(tem(desenha(r), "Sair (26)"));
    clock::set_mono([] { return 540.0; });
    EXPECT_TRUE(tem(desenha(r), "Sair (0)"));
    r.created = std::numeric_limits<double>::quiet_NaN();
    EXPECT_TRUE(tem(desenha(r), "Sair (36)"));
}

TEST_F(Tela, RewardIconsAndRankedCards) {
    EXPECT_EQ(partida::icone_item(1600201), 1600006);
    EXPECT_EQ(partida::icone_item(1703300), 1703037);
    EXPECT_EQ(partida::icone_item(1730301), 1730037);
    EXPECT_EQ(partida::icone_item(1702300), 1702300);
    partida::Resultado r = fixture();
    r.aba = 2;
    r.rk = Json{{"t", "rkres"},
                {"rp", 1500},
                {"delta", -12},
                {"plat", "mobile"},
                {"info", {{"name", "Ouro"}}},
                {"rewards", {{{"item", "1703301"}, {"name", "Skin"}, {"days", 7}}}}};
    const Lista l = desenha(r);
    EXPECT_TRUE(tem(l, "Rankeada · Celular"));
    EXPECT_TRUE(tem(l, "-12"));
    EXPECT_TRUE(tem(l, "Pontos de ranking · Ouro"));
    EXPECT_TRUE(tem(l, " · 7 dias"));
    EXPECT_TRUE(tem(l, "Evento · PERMANENTE"));
    EXPECT_TRUE(tem(l, "Mais 2 partidas"));
    EXPECT_FLOAT_EQ(run(l, "Mais 2 partidas")->y, 313 + 74 * 2 + 10);
}
