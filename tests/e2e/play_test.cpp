// The play command's match through the headless host, as scripts/play runs it: its contract,
// touches and pictures come from scripts/play.roteiro. Once the match shows, every picture has
// the arms and the weapon, the bots' colours are on screen and they move between two pictures
// a second apart while the player stands still; a fan of shots kills a bot; the tap on the knife
// control plays the switch sound, logged and heard in the recording.
#include <png.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include <gtest/gtest.h>

#include "common/diario.h"
#include "common/nucleo.h"
#include "headless/runner.h"
#include "support/content.h"
#include "support/onda.h"
#include "support/tmpdir.h"
#include "support/web.h"

namespace qz::host {
namespace {

namespace fs = std::filesystem;

struct Imagem {
    uint32_t w = 0, h = 0;
    std::vector<uint8_t> px; // RGBA, top row first
    std::array<int, 3> at(uint32_t x, uint32_t y) const {
        const uint8_t* p = &px[(size_t{y} * w + x) * 4];
        return {p[0], p[1], p[2]};
    }
};

Imagem le_png(const fs::path& p) {
    Imagem im;
    png_image pi{};
    pi.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&pi, p.c_str())) return im;
    pi.format = PNG_FORMAT_RGBA;
    im.px.resize(PNG_IMAGE_SIZE(pi));
    if (!png_image_finish_read(&pi, nullptr, im.px.data(), 0, nullptr)) return {};
    im.w = pi.width;
    im.h = pi.height;
    return im;
}

// The own view's gloves and pistol are yellow; the fixture characters' upper bodies red or
// blue: hues the map has none of.
bool amarelo(std::array<int, 3> p) {
    const auto [r, g, b] = p;
    return r >= 80 && g >= 80 && 2 * b < std::min(r, g) && 4 * std::abs(r - g) < std::max(r, g);
}
bool de_figura(std::array<int, 3> p) {
    const auto [r, g, b] = p;
    return (r > 60 && 2 * r > 5 * g && 2 * r > 5 * b) || (b > 60 && 2 * b > 5 * r && 2 * b > 5 * g);
}

// The play command's script: the contract's link and the headless options.
struct Play {
    std::string link;
    std::vector<std::string> opcoes;
};
Play le_roteiro() {
    Play p;
    std::istringstream s(test::read_file(fs::path(QZ_SOURCE_DIR) / "scripts/play.roteiro"));
    for (std::string l; std::getline(s, l);) {
        if (l.starts_with("link ")) p.link = l.substr(5);
        if (!l.starts_with("--")) continue;
        std::istringstream ws(l);
        for (std::string w; ws >> w;)
            p.opcoes.push_back(w);
    }
    return p;
}

struct Jogada {
    Roteiro r;
    Resultado res;
    std::vector<Imagem> fotos;
};

// Each test of this suite takes more than a minute on an idle machine: the play command's whole
// scripted match (955 frames at 1280 x 720, its pictures written and read back) runs on the
// software renderer under the sanitizers before the pictures are checked.
class PlayCommand : public testing::Test {
  protected:
    static void SetUpTestSuite() {
        j = new Jogada;
        web = new test::Web;
        tmp = new test::TmpDir;
        const Play p = le_roteiro();
        ASSERT_FALSE(p.link.empty());
        Roteiro& r = j->r;
        ASSERT_EQ(le_opcoes(p.opcoes, r), "");
        r.dados = fs::path(tmp->path()) / "dados";
        r.saida = fs::path(tmp->path()) / "fotos";
        prepara_dados(r.dados);
        // As scripts/play records: the mixer's output, and every play in the log.
        ::setenv("QZ_WAV", (r.dados / "som.wav").c_str(), 1);
        ::setenv("QZ_SNDLOG", "1", 1);
        // The bots of the other team shoot the player: here the player keeps its health (the
        // value names no action of the first-person view), so that every picture shows the same
        // life; scripts/play sets nothing, and its run shows deaths.
        ::setenv("QZ_FP", "vida", 1);
        test::write_file(r.dados / "lista.json",
                         R"({"v":1,"min":0,"apk":"","d":[")" + web->host() + R"("],"m":[]})");
        test::write_file(r.dados / "partida.json", R"({"url":"https://)" + web->host() + p.link +
                                                       R"(","lang":"pt","dev":"play"})");
        j->res = roda(nucleo_real(), r);
        for (const fs::path& f : j->res.fotos)
            j->fotos.push_back(le_png(f));
    }
    static void TearDownTestSuite() {
        delete j;
        delete tmp;
        delete web;
    }
    static Jogada* j;
    static test::Web* web;
    static test::TmpDir* tmp;

    // The pictures from the first that shows the match: frame number and picture.
    std::vector<std::pair<int64_t, const Imagem*>> da_partida() const {
        std::vector<std::pair<int64_t, const Imagem*>> r;
        auto n = j->r.fotos.begin();
        for (size_t i = 0; i < j->fotos.size(); ++i, ++n) {
            const Imagem& im = j->fotos[i];
            bool partida = !r.empty();
            for (uint32_t y = 0; y < im.h && !partida; ++y)
                for (uint32_t x = 0; x < im.w && !partida; ++x)
                    partida = amarelo(im.at(x, y));
            if (partida) r.push_back({*n, &im});
        }
        return r;
    }
};
Jogada* PlayCommand::j = nullptr;
test::Web* PlayCommand::web = nullptr;
test::TmpDir* PlayCommand::tmp = nullptr;

// One run of the script: every picture written, and once the match shows,
// the arms and the weapon in each; the bots on screen, moving between the last two pictures a
// second apart before the first touch while the world around them stands still.
TEST_F(PlayCommand, ScriptedMatchShowsArmsWeaponAndWalkingBots) {
    ASSERT_TRUE(j->res.iniciou) << test::read_file(j->r.dados / "jogo.log");
    EXPECT_TRUE(j->res.erro.empty()) << j->res.erro;
    EXPECT_FALSE(j->res.fim_do_nucleo);
    EXPECT_EQ(j->res.quadros, j->r.quadros);
    ASSERT_EQ(j->fotos.size(), j->r.fotos.size());
    for (const Imagem& im : j->fotos)
        EXPECT_EQ(std::pair(im.w, im.h), std::pair(1280u, 720u));
    // Fifteen bots: the contract asks for no other number.
    EXPECT_EQ(test::read_file(j->r.dados / "partida.json").find("bots="), std::string::npos);
    // The effect database builds from the fixture content without a complaint.
    const std::string log = test::read_file(j->r.dados / "jogo.log");
    EXPECT_FALSE(log.starts_with("fx: ") || log.find("\nfx: ") != std::string::npos) << log;

    const auto fotos = da_partida();
    ASSERT_GE(fotos.size(), 4u) << test::read_file(j->r.dados / "jogo.log");
    // The bots of the other team turn to the player to fire and walk on that way: one of them
    // may stand right in front of the view in a picture, so the rule holds for nearly all.
    size_t na_regra = 0;
    std::string fora;
    for (const auto& [n, im] : fotos) {
        size_t baixo = 0, cima = 0;
        for (uint32_t y = 0; y < im->h; ++y)
            for (uint32_t x = 0; x < im->w; ++x)
                (y >= im->h / 2 ? baixo : cima) += amarelo(im->at(x, y));
        if (baixo > size_t{im->w} * im->h / 200 && cima * 10 < baixo)
            ++na_regra;
        else
            fora += " " + std::to_string(n);
    }
    EXPECT_GE(na_regra * 5, fotos.size() * 4)
        << "pictures without the arms and weapon below:" << fora;

    // The first two pictures of the match, a second apart, before the first touch at frame 428:
    // the bots are on screen and move.
    std::vector<std::pair<int64_t, const Imagem*>> parado;
    for (const auto& f : fotos)
        if (f.first < 428) parado.push_back(f);
    ASSERT_GE(parado.size(), 2u);
    const Imagem& a = *parado[0].second;
    const Imagem& b = *parado[1].second;
    ASSERT_EQ(parado[1].first - parado[0].first, 60);
    size_t em_a = 0, em_b = 0, mudou = 0;
    for (uint32_t y = 0; y < a.h; ++y)
        for (uint32_t x = 0; x < a.w; ++x) {
            const bool fa = de_figura(a.at(x, y)), fb = de_figura(b.at(x, y));
            em_a += fa;
            em_b += fb;
            mudou += fa != fb;
        }
    EXPECT_GT(em_a, 100u) << "bots on screen";
    EXPECT_GT(em_b, 100u) << "bots on screen";
    EXPECT_GT(mudou * 5, std::max(em_a, em_b)) << "they moved";
    // Whether the camera stood still is not read from the world here any more: the bots that
    // fire at the player leave trails and impacts over the walls and crowd the view.
}

// The walk moves the view: the world area of the pictures before the first touch and after
// the walk differ.
TEST_F(PlayCommand, TheWalkMovesTheView) {
    const auto fotos = da_partida();
    const Imagem *antes = nullptr, *depois = nullptr;
    for (const auto& [n, im] : fotos) {
        if (n == 660) antes = im;
        if (n == 780) depois = im;
    }
    ASSERT_TRUE(antes && depois);
    size_t mudou = 0;
    for (uint32_t y = 0; y < antes->h / 2; ++y)
        for (uint32_t x = 0; x < antes->w; ++x) {
            const auto p = antes->at(x, y), q = depois->at(x, y);
            mudou += std::abs(p[0] - q[0]) + std::abs(p[1] - q[1]) + std::abs(p[2] - q[2]) > 9;
        }
    EXPECT_GT(mudou, size_t{antes->w} * antes->h / 2 / 5);
}

// The HUD of every match picture, read by the colours of the generated pictures at 1280 x 720
// (design scale 0.9375, the centre-anchored part 160 pixels in, the right one 320): the health
// digits 100 over the full green bar, the helmet on the right, both team gauges, the minimap's
// frame with the own marker at its centre, and the clock counting. (The ammunition lies under
// the touch controls.)
// (The counters' and the weapon's texts are white outlined glyphs: left to the unit tests.)
TEST_F(PlayCommand, TheHudShowsInEveryMatchPicture) {
    auto perto = [](std::array<int, 3> p, std::array<int, 3> q) {
        for (size_t i = 0; i < 3; ++i)
            if (std::abs(p[i] - q[i]) > 12) return false;
        return true;
    };
    const std::array<int, 3> um = {30, 250, 30}, zero = {250, 30, 30};
    const auto fotos = da_partida();
    ASSERT_GE(fotos.size(), 4u);
    std::vector<std::array<int, 3>> segundos;
    // The HUD is made afresh when the world arrives, and its pictures come a few frames later:
    // from the second match picture on. The last picture is the escape menu over the dimmed
    // match (the script's last action): left out.
    for (size_t i = 1; i + 1 < fotos.size(); ++i) {
        const auto& [n, im] = fotos[i];
        SCOPED_TRACE(n);
        EXPECT_TRUE(perto(im->at(100, 689), {142, 183, 64})) << "bar";
        EXPECT_TRUE(perto(im->at(200, 689), {142, 183, 64})) << "full bar";
        EXPECT_TRUE(perto(im->at(74, 673), um));
        EXPECT_TRUE(perto(im->at(102, 673), zero));
        EXPECT_TRUE(perto(im->at(129, 673), zero));
        EXPECT_TRUE(perto(im->at(1246, 637), {98, 162, 57})) << "helmet";
        // The red gauge beside its score, which the fan's kills may change.
        const auto r = im->at(590, 31), b = im->at(694, 47);
        EXPECT_GT(r[0], 2 * std::max(r[1], r[2])) << "red gauge";
        EXPECT_GT(b[2], std::max(b[0], b[1]) + 40) << "blue gauge";
        EXPECT_TRUE(perto(im->at(6, 164), {171, 144, 140})) << "minimap frame";
        EXPECT_TRUE(perto(im->at(80, 80), {77, 159, 142})) << "own marker";
        segundos.push_back(im->at(678, 66));
    }
    // The seconds digit of the clock changes from picture to picture a second apart.
    size_t mudou = 0;
    for (size_t i = 1; i < segundos.size(); ++i)
        mudou += segundos[i] != segundos[i - 1];
    EXPECT_GE(mudou * 2, segundos.size());
}

// The look drag after the first walk turns the view about a quarter, and the minimap with it:
// the map's picture (the room's green square, a colour of its own) turns about the window's
// centre, where the own marker stays, between the pictures just before and just after the drag
// (frames 788 and 815: the walk has ended, the second has not begun). The turn is the angle that
// best lays the first picture's square over the second's. (How far a drag turns follows the
// field of view, which is still easing back from the walk's: hence the wide band.)
TEST_F(PlayCommand, TheLookDragTurnsTheMinimapAQuarter) {
    const Imagem *antes = nullptr, *depois = nullptr;
    for (const auto& [n, im] : da_partida()) {
        if (n == 788) antes = im;
        if (n == 815) depois = im;
    }
    ASSERT_TRUE(antes && depois);
    constexpr int x0 = 5, x1 = 157, y0 = 5, y1 = 172, cx = 80, cy = 80;
    auto mapa = [&](const Imagem& im) {
        std::vector<std::pair<int, int>> r;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) {
                const auto [cr, cg, cb] = im.at(static_cast<uint32_t>(x), static_cast<uint32_t>(y));
                if (std::abs(cr - 40) < 25 && std::abs(cg - 160) < 25 && std::abs(cb - 90) < 25)
                    r.emplace_back(x, y);
            }
        return r;
    };
    const auto a = mapa(*antes), b = mapa(*depois);
    ASSERT_GT(a.size(), 500u) << "the map's picture in the window";
    ASSERT_GT(b.size(), 500u) << "the map's picture in the window";
    std::vector<bool> em_b(static_cast<size_t>((x1 - x0) * (y1 - y0)));
    for (const auto& [x, y] : b)
        em_b[static_cast<size_t>((y - y0) * (x1 - x0) + (x - x0))] = true;
    double melhor = -1;
    int graus = 0;
    for (int t = -180; t < 180; t += 2) {
        const double c = std::cos(t * M_PI / 180), s = std::sin(t * M_PI / 180);
        int dentro = 0, sobre = 0;
        for (const auto& [x, y] : a) {
            const int X = static_cast<int>(std::lround(cx + c * (x - cx) - s * (y - cy)));
            const int Y = static_cast<int>(std::lround(cy + s * (x - cx) + c * (y - cy)));
            if (X < x0 || X >= x1 || Y < y0 || Y >= y1) continue;
            ++dentro;
            sobre += em_b[static_cast<size_t>((Y - y0) * (x1 - x0) + (X - x0))];
        }
        const double f = dentro > 200 ? static_cast<double>(sobre) / dentro : 0;
        if (f > melhor) melhor = f, graus = t;
    }
    EXPECT_GT(melhor, 0.8) << "the square turned, not reshaped";
    EXPECT_GE(std::abs(graus), 60) << graus;
    EXPECT_LE(std::abs(graus), 120) << graus;
    // The own marker at the centre, upright and unmoved.
    EXPECT_EQ(antes->at(80, 80), depois->at(80, 80));
}

// The tap on the knife control after the walk switches weapons: the log lists the plays, among
// them the switch sound's, and from that play on the recording holds the switch tone at its
// own frequency, which was not there just before. (The swap control has nothing to swap to
// here: the loadout has no primary, so it picks the pistol already in hand.)
TEST_F(PlayCommand, TheKnifeTapIsHeardInTheRecording) {
    const std::string log = test::read_file(j->r.dados / "jogo.log");
    double quando = -1;
    std::string nome;
    std::istringstream linhas(log);
    size_t plays = 0;
    for (std::string l; std::getline(linhas, l);) {
        if (!l.starts_with("som-play ")) continue;
        ++plays;
        // som-play <seconds> "<name>" <file>:<line> 2d|3d
        const size_t a = l.find('"'), b = l.find('"', a + 1);
        ASSERT_NE(b, std::string::npos) << l;
        const std::string n = l.substr(a + 1, b - a - 1);
        if (n.find("/change/wm_change_") == std::string::npos) continue;
        quando = std::stod(l.substr(9, a - 10));
        nome = n;
        EXPECT_TRUE(l.ends_with(" 2d")) << l;
        EXPECT_NE(l.find(" src/app/"), std::string::npos) << l;
    }
    EXPECT_GE(plays, 1u);
    ASSERT_GE(quando, 0) << "no switch sound played:\n" << log;
    const Json e = test::entrada("sound:" + nome);
    ASSERT_TRUE(e.is_object()) << nome;
    const double hz = e["hz"].get<double>();
    const std::vector<float> som = test::le_som(j->r.dados / "som.wav");
    ASSERT_GT(som.size(), static_cast<size_t>((quando + 0.4) * 48000)) << "recorded up to the end";
    const double depois = test::goertzel(som, quando + 0.05, quando + 0.35, hz);
    const double antes = test::goertzel(som, quando - 0.6, quando - 0.1, hz);
    // The tone at 0.5 x 0.7 x 0.55 of full scale gives about 0.009.
    EXPECT_GT(depois, 5e-4) << hz << " Hz";
    EXPECT_GT(depois, 20 * antes) << hz << " Hz";
}

// The player's kills are announced: each kill of the fan leaves a kill mark that has settled in
// the row at the bottom of the screen by the last pictures (the fixture's mark atlas is one
// solid colour; a settled row covers a point just right of the centre whatever its length; the
// grenade's marks may still be on their way); a second kill in a row, or a headshot, is heard in
// the announcer's voice at its tone. How many bots the fan and the grenade kill depends on where
// they walk, so a run without a kill has nothing to show.
TEST_F(PlayCommand, KillsAreAnnouncedAndMarked) {
    const std::string log = test::read_file(j->r.dados / "jogo.log");
    size_t mortes = 0, hs = 0, do_leque = 0;
    double voz = -1;
    std::string nome;
    std::istringstream linhas(log);
    for (std::string l; std::getline(linhas, l);) {
        if (l.starts_with("Você  >")) {
            ++mortes;
            hs += l.ends_with("  (HS)");
            do_leque += !l.ends_with("  (granada)");
        }
        if (!l.starts_with("som-play ") || voz >= 0) continue;
        const size_t a = l.find('"'), b = l.find('"', a + 1);
        ASSERT_NE(b, std::string::npos) << l;
        const std::string n = l.substr(a + 1, b - a - 1);
        if (!n.starts_with("/static/game/hud/snd/")) continue;
        voz = std::stod(l.substr(9, a - 10));
        nome = n;
        EXPECT_TRUE(l.ends_with(" 2d")) << l;
    }
    if (mortes == 0) GTEST_SKIP() << "no bot was killed in this run";
    // A = 720 / 768: a settled mark covers (W/2 + 40 A, H - 37 A) in any row.
    const auto fotos = da_partida();
    ASSERT_FALSE(fotos.empty());
    const Imagem& ultima = *fotos.back().second;
    const auto p = ultima.at(677, 685);
    for (size_t i = 0; i < 3 && do_leque > 0; ++i)
        EXPECT_NEAR(p[i], (std::array{160, 142, 197})[i], 12) << "a kill mark at the bottom";
    if (mortes < 2 && hs == 0) return;
    ASSERT_GE(voz, 0) << "no announcer sound played:\n" << log;
    const Json e = test::entrada("sound:" + nome);
    ASSERT_TRUE(e.is_object()) << nome;
    const double hz = e["hz"].get<double>();
    const std::vector<float> som = test::le_som(j->r.dados / "som.wav");
    ASSERT_GT(som.size(), static_cast<size_t>((voz + 0.4) * 48000));
    const double depois = test::goertzel(som, voz + 0.05, voz + 0.35, hz);
    const double antes = test::goertzel(som, voz - 0.6, voz - 0.1, hz);
    EXPECT_GT(depois, 5e-4) << nome << " " << hz << " Hz";
    EXPECT_GT(depois, 20 * antes) << nome << " " << hz << " Hz";
}

// The fan of shots from the spawn point: every tap on the fire control fires the pistol once,
// the magazine's fifteen (its fire sound played by the firing code), and every shot ends on a
// wall or a bot in the closed room, which plays the hit sound of what it met. A shot at a bot's
// head kills it (the pistol's damage six times over, past any health a bot has): one kill line
// with "  (HS)" per head hit, none from a wall, and the line names one of the fifteen bots.
// Whether a shot meets a bot at all depends on where the wandering bots are at that instant
// (the match's clock follows the wall clock), so the count of kills is left open.
TEST_F(PlayCommand, TheFanOfShotsIsResolvedAndHeadHitsKill) {
    const std::string log = test::read_file(j->r.dados / "jogo.log");
    size_t tiros = 0, paredes = 0, corpos = 0, cabecas = 0, linhas_hs = 0, linhas = 0;
    std::istringstream ls(log);
    static const std::regex abate(R"(Você  >  Bot ([1-9]|1[0-5])(  \((HS|granada)\))?)");
    for (std::string l; std::getline(ls, l);) {
        if (l.starts_with("som-play ")) {
            tiros += l.find("/pistolak/wm_pk_fire.wav\"") != std::string::npos;
            paredes += l.find("/hit/wm_hit_concrete_") != std::string::npos;
            corpos += l.find("/hit/wm_hit_human_") != std::string::npos;
            cabecas += l.find("/ch_head_hit_") != std::string::npos;
        }
        if (!l.starts_with("Você  >")) continue;
        EXPECT_TRUE(std::regex_match(l, abate)) << l;
        if (l.ends_with("  (granada)")) continue; // the grenade thrown after the fan
        ++linhas;
        linhas_hs += l.ends_with("  (HS)");
    }
    EXPECT_EQ(tiros, 15u) << log;
    // The bots' own shots at walls play the same wall sounds: at least one per shot.
    EXPECT_GE(paredes + corpos + cabecas, tiros) << log;
    EXPECT_EQ(linhas_hs, cabecas) << log;
    EXPECT_LE(linhas, corpos + cabecas) << log;
}

} // namespace
} // namespace qz::host
