// The loading screen's rules without drawing: the estimate file, the progress it gives, the
// fade, the tips, the line-up, the mode labels and the cut of a long name.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "base/clock.h"
#include "base/utf8.h"
#include "store/carga.h"
#include "support/tmpdir.h"

using namespace qz;

namespace {

// Fixed clocks for one test: monotonic `mono`, wall `wall`.
struct Relogios {
    double mono = 100, wall = 1000;
    Relogios() {
        clock::set_mono([this] { return mono; });
        clock::set_wall([this] { return wall; });
    }
    ~Relogios() {
        clock::set_mono({});
        clock::set_wall({});
    }
};

Json jogador(int64_t i, Json team, bool bot = false) {
    return Json{
        {"id", std::to_string(i)}, {"name", "p" + std::to_string(i)}, {"team", team}, {"bot", bot}};
}

} // namespace

TEST(Carga, EstimateFromTheFile) {
    struct Caso {
        const char* texto; // nullptr: no file
        float estimate;
    };
    const Caso casos[] = {
        {" 12 ", 20}, {"abc", 300}, {nullptr, 300}, {"150", 150},
        {"-5", 20},   {"nan", 300}, {"", 300},      {"1e30", 1e30f},
    };
    for (const Caso& k : casos) {
        test::TmpDir dir;
        if (k.texto) test::write_file(dir / "carga_n.txt", k.texto);
        carga::Carga c = carga::Carga::nova(dir.path());
        c.inicio(0);
        EXPECT_FLOAT_EQ(c.estimate, k.estimate) << (k.texto ? k.texto : "(none)");
        EXPECT_TRUE(c.started);
    }
}

// This load's fetches are counted from the process-wide count at its start; the bar creeps
// towards 97 % and never goes back, and shows 100 % once the world is in.
TEST(Carga, ProgressByTheFetchesOfThisLoad) {
    Relogios r;
    test::TmpDir dir;
    carga::Carga c = carga::Carga::nova(dir.path());
    c.inicio(1000); // no file: estimate 300
    EXPECT_EQ(c.pegos(1150), 150u);
    EXPECT_EQ(c.pegos(10), 0u);
    EXPECT_FLOAT_EQ(c.avanco(c.pegos(1000)), 0);
    EXPECT_FLOAT_EQ(c.avanco(c.pegos(1150)), 50);
    EXPECT_FLOAT_EQ(c.avanco(100), 50); // never lower
    EXPECT_FLOAT_EQ(c.avanco(299), 97);
    EXPECT_FLOAT_EQ(c.avanco(400), 97); // 400 of max(300, 401), capped
    c.done = r.mono;
    EXPECT_FLOAT_EQ(c.avanco(0), 100);
    // A new load starts from nothing again.
    c.inicio(2000);
    EXPECT_FLOAT_EQ(c.avanco(c.pegos(2030)), 10);
}

TEST(Carga, FadeAfterTheLoad) {
    Relogios r;
    test::TmpDir dir;
    carga::Carga c = carga::Carga::nova(dir.path());
    c.inicio(0);
    EXPECT_FLOAT_EQ(c.alfa(r.mono + 100), 1);
    c.done = 200.0;
    const std::pair<double, float> casos[] = {{200, 1},   {200.25, 1}, {200.475, 0.5f},
                                              {200.7, 0}, {260, 0},    {150, 1}};
    for (auto [t, a] : casos)
        EXPECT_NEAR(c.alfa(t), a, 1e-4) << t;
}

TEST(Carga, TipsEveryEightSecondsThroughAllNine) {
    Relogios r;
    test::TmpDir dir;
    carga::Carga c = carga::Carga::nova(dir.path());
    // The first tip is the wall clock's nanoseconds mod 9; none before the epoch.
    const std::pair<double, uint64_t> primeiras[] = {
        {1000.000000005, 5}, {1000.000000013, 4}, {1000, 0}, {-3.5, 0}};
    for (auto [w, tip] : primeiras) {
        r.wall = w;
        c.inicio(0);
        EXPECT_EQ(c.tip, tip) << w;
    }
    r.wall = 1000.000000007;
    c.inicio(0);
    std::set<uint64_t> vistas;
    for (int k = 0; k < 9; ++k) {
        EXPECT_EQ(c.dica(c.start + 8.0 * k), (7u + k) % 9) << k;
        EXPECT_EQ(c.dica(c.start + 8.0 * k + 7.99), (7u + k) % 9) << k;
        vistas.insert(c.dica(c.start + 8.0 * k));
    }
    EXPECT_EQ(vistas.size(), 9u);
    EXPECT_EQ(c.dica(c.start + 72), 7u);
    EXPECT_EQ(c.dica(c.start - 5), 7u); // a clock that went back shows the first
}

TEST(Carga, ModeLabels) {
    const std::array<std::array<const char*, 3>, 9> casos = {{
        {"dm", "chaos", "Chaos"},
        {"dm", "", "Mata-Mata"},
        {"dm", "hc", "Mata-Mata"},
        {"bomb", "hc", "Bomb Hardcore"},
        {"bomb", "", "Destruição"},
        {"elim", "headkill", "Head Killer"},
        {"zombie", "x", "Infectado"},
        {"nada", "", ""},
        {"", "chaos", ""},
    }};
    for (const auto& [m, s, rotulo] : casos)
        EXPECT_EQ(carga::modo(m, s), rotulo) << m << "/" << s;
}

TEST(Carga, LineUp) {
    // 20 players alternating teams, every fourth a bot, plus some with no usable team.
    Json todos = Json::array();
    for (int64_t i = 0; i < 20; ++i)
        todos.push_back(jogador(i, i % 2, i % 4 == 0));
    todos.push_back(jogador(90, 2));
    todos.push_back(jogador(91, 1.0));
    todos.push_back(jogador(92, "0"));
    todos.push_back(Json{{"id", "93"}});
    const std::vector<const Json*> v = carga::lineup(&todos, "dm");
    ASSERT_EQ(v.size(), 16u);
    std::vector<std::string> ids;
    for (const Json* p : v)
        ids.push_back(p->at("id").get<std::string>());
    // Team 0: humans 2, 6, 10, 14, 18, then bots 0, 4, 8, 12, 16; team 1 (all humans) follows.
    const std::vector<std::string> esperado = {"2",  "6",  "10", "14", "18", "0", "4", "8",
                                               "12", "16", "1",  "3",  "5",  "7", "9", "11"};
    EXPECT_EQ(ids, esperado);

    for (const char* m : {"ffa", "royale"})
        EXPECT_TRUE(carga::lineup(&todos, m).empty()) << m;
    EXPECT_TRUE(carga::lineup(nullptr, "dm").empty());
    const Json objeto = Json::object();
    EXPECT_TRUE(carga::lineup(&objeto, "dm").empty());
}

// Every team spreads over at least four slots: three players sit where four would.
TEST(Carga, CardSlots) {
    for (size_t k = 0; k < 3; ++k) {
        EXPECT_FLOAT_EQ(carga::card_x(0, k, 3), carga::card_x(0, k, 4));
        EXPECT_FLOAT_EQ(carga::card_x(1, k, 3), carga::card_x(1, k, 4));
    }
    EXPECT_FLOAT_EQ(carga::card_x(0, 0, 1), 0.45f - 0.42f * 0.5f / 4);
    EXPECT_FLOAT_EQ(carga::card_x(1, 7, 8), 0.55f + 0.42f * 7.5f / 8);
}

TEST(Carga, LongNameCutWithEllipsis) {
    // Ten pixels a character, the ellipsis one character.
    auto medir = [](std::string_view t) {
        size_t n = 0;
        for (size_t i = 0; i < t.size(); ++n)
            (void)utf8_passo(t, i);
        return 10.0f * static_cast<float>(n);
    };
    struct Caso {
        const char* nome;
        float max;
        const char* visto;
    };
    const Caso casos[] = {
        {"abcde", 50, "abcde"},
        {"abcdefgh", 50, "abcd\u2026"},
        {"\u00e1\u00e9\u00ed\u00f3\u00fa\u00e7\u00e3", 40, "\u00e1\u00e9\u00ed\u2026"},
        {"abc", 5, "\u2026"},
    };
    for (const Caso& k : casos)
        EXPECT_EQ(carga::corta(k.nome, k.max, medir), k.visto) << k.nome;
}
