// The play command's networked match (scripts/play --net) through the headless host: its
// contract, touches and pictures come from scripts/play.rede, the game server's script from
// tests/fixtures/game/play_rede.py, as scripts/play runs them. The fixture game server reads the
// player's own state frames and checks them against the walk; the runner's burst at the far wall
// shows its smoke trails and leaves marks on the wall.
#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <glm/mat4x4.hpp>
#include <gtest/gtest.h>

#include "base/json.h"
#include "common/diario.h"
#include "common/nucleo.h"
#include "headless/runner.h"
#include "support/content.h"
#include "support/game.h"
#include "support/gl.h"
#include "support/instalado.h"
#include "support/tmpdir.h"
#include "support/web.h"

namespace qz::host {
namespace {

namespace fs = std::filesystem;

// What a program writes on its standard output.
std::string saida_de(const std::string& cmd) {
    std::string r;
    FILE* p = ::popen(cmd.c_str(), "r");
    if (!p) return r;
    std::array<char, 4096> b{};
    for (size_t n; (n = std::fread(b.data(), 1, b.size(), p)) > 0;)
        r.append(b.data(), n);
    ::pclose(p);
    return r;
}

// Near black: the fixture's bullet holes.
bool furo(std::array<uint8_t, 4> p) {
    return p[0] < 30 && p[1] < 30 && p[2] < 30;
}

// Whether `ok` holds for a pixel within `r` of (x, y).
template <typename F> bool perto_de(const test::Rgba& im, glm::vec2 c, int r, F ok) {
    for (int y = static_cast<int>(c.y) - r; y <= static_cast<int>(c.y) + r; ++y)
        for (int x = static_cast<int>(c.x) - r; x <= static_cast<int>(c.x) + r; ++x)
            if (x >= 0 && y >= 0 && x < static_cast<int>(im.w) && y < static_cast<int>(im.h) &&
                ok(im.at(static_cast<uint32_t>(x), static_cast<uint32_t>(y))))
                return true;
    return false;
}

// Where the effects runtime had the burst after a frame: its trails and bullet holes alive,
// and the holes' centres on the 1280 x 720 picture, of those in view.
struct Efeitos {
    size_t rastros = 0, furos = 0;
    std::vector<glm::vec2> furos_na_foto;
    bool sangue = false; // the blood of a hit over the picture
};

std::optional<glm::vec2> na_foto(const glm::mat4& vp, glm::vec3 p) {
    const glm::vec4 c = vp * glm::vec4(p, 1);
    if (!(c.w > 0.1f)) return std::nullopt;
    const glm::vec2 q{(c.x / c.w * 0.5f + 0.5f) * 1280, (1 - (c.y / c.w * 0.5f + 0.5f)) * 720};
    if (q.x < 8 || q.y < 8 || q.x > 1272 || q.y > 712) return std::nullopt;
    return q;
}

struct Jogada {
    Roteiro r;
    Resultado res;
    std::vector<std::pair<int64_t, test::Rgba>> fotos; // frame number, picture
    std::map<int64_t, Efeitos> efeitos;                // by frame number
    std::vector<test::Conexao> conns;
    std::string log;
    // The radio call of the script: the frames of the taps on the radio control and on the
    // menu's first box; whether the match was on (world in, player alive) before the first and
    // the menu open before the second.
    int64_t quadro_radio = 0, quadro_caixa = 0;
    bool radio_pronto = false, radio_aberto = false;
};

// The frame before which the script's finger `id` first comes down; 0 when it never does.
int64_t primeiro_toque(const Roteiro& r, uint64_t id) {
    for (const auto& [n, t] : r.toques)
        if (t.id == id && t.fase == 0) return n;
    return 0;
}

// One scripted match of about 15 s of wall time, its pictures written and read back.
class PlayRede : public testing::Test {
  protected:
    static void SetUpTestSuite() {
        j = new Jogada;
        web = new test::Web;
        const std::string web_desvio = std::getenv("QZ_CONNECT_TO");
        game = new test::Game;
        // The game host's own mapping first, then the web fixture's for every other host.
        ::setenv("QZ_CONNECT_TO",
                 fmt::format("{},{}", std::getenv("QZ_CONNECT_TO"), web_desvio).c_str(), 1);
        tmp = new test::TmpDir;
        const fs::path fonte(QZ_SOURCE_DIR);
        const Json script = Json::parse(
            saida_de(fmt::format("{} {}", QZ_PYTHON,
                                 (fonte / "tests/fixtures/game/play_rede.py").string())),
            nullptr, false);
        ASSERT_TRUE(script.is_object());
        game->script("/ws", script);

        std::string link;
        std::vector<std::string> opcoes;
        std::istringstream s(test::read_file(fonte / "scripts/play.rede"));
        for (std::string l; std::getline(s, l);) {
            if (l.starts_with("link ")) link = l.substr(5);
            if (!l.starts_with("--")) continue;
            std::istringstream ws(l);
            for (std::string w; ws >> w;)
                opcoes.push_back(w);
        }
        ASSERT_FALSE(link.empty());
        Roteiro& r = j->r;
        ASSERT_EQ(le_opcoes(opcoes, r), "");
        r.dados = fs::path(tmp->path()) / "dados";
        r.saida = fs::path(tmp->path()) / "fotos";
        prepara_dados(r.dados);
        ::setenv("QZ_SNDLOG", "1", 1);
        // As the lobby leaves it: the domain list holds the parent domain of the page's host and
        // the game server's, which the contract's edge names.
        test::write_file(r.dados / "lista.json",
                         R"({"v":1,"min":0,"apk":"","d":["qz.test"],"m":[]})");
        test::write_file(r.dados / "ativo.txt", "qz.test");
        test::write_file(r.dados / "partida.json", Json{{"url", "https://" + web->host() + link},
                                                        {"lang", "pt"},
                                                        {"dev", "play"},
                                                        {"sid", "play-sessao"},
                                                        {"tok", "play-token"},
                                                        {"edge", game->wss("/ws")}}
                                                       .dump());
        j->quadro_radio = primeiro_toque(r, 11);
        j->quadro_caixa = primeiro_toque(r, 12);
        r.depois = [](int64_t n) {
            const app::App* a = test::app_do_jogo();
            if (!a) return;
            if (n + 1 == j->quadro_radio)
                j->radio_pronto = a->match.loaded && a->online && !a->online->dead;
            if (n + 1 == j->quadro_caixa) j->radio_aberto = a->entrada.radio.has_value();
            if (!a->fx.db) return;
            const auto h = a->fx.db->effects.find("buraco_bala");
            // The blood of the hit at 4 s covers the screen for 1.2 s of frame steps (0.1 s at
            // the most each): where the renderer draws a frame a second, twelve frames, over the
            // burst's first holes. Its reddened pixels are no hole's black.
            Efeitos e{.rastros = a->fx.strips.size(),
                      .sangue = a->hud.blood > 0 && a->hud.blood_age < 1.2f};
            const bool com_furo = h != a->fx.db->effects.end();
            // A hole is drawn once its texture has arrived: the effects' images come from the
            // loader's jobs, which a loaded machine may starve well past the burst.
            bool imagem = com_furo;
            if (com_furo)
                for (const fx::LayerDef& l : h->second->layers)
                    imagem = imagem && l.tex < a->fx.imagens.size() && a->fx.imagens[l.tex];
            for (const fx::Inst& i : a->fx.insts) {
                // One spawned after this frame's effects step is drawn from the next frame on.
                if (!com_furo || i.eff != h->second || !(i.idade > 0)) continue;
                ++e.furos;
                if (const auto q = na_foto(a->view_proj, i.pos); q && imagem)
                    e.furos_na_foto.push_back(*q);
            }
            j->efeitos[n] = std::move(e);
        };
        j->res = roda(nucleo_real(), r);
        auto n = r.fotos.begin();
        for (const fs::path& f : j->res.fotos) {
            auto im = test::read_png(f.string());
            j->fotos.emplace_back(*n++, im ? std::move(*im) : test::Rgba{});
        }
        j->conns = game->conns();
        j->log = test::read_file(r.dados / "jogo.log");
    }
    static void TearDownTestSuite() {
        delete j;
        delete tmp;
        delete game;
        delete web;
    }
    static Jogada* j;
    static test::Web* web;
    static test::Game* game;
    static test::TmpDir* tmp;
};
Jogada* PlayRede::j = nullptr;
test::Web* PlayRede::web = nullptr;
test::Game* PlayRede::game = nullptr;
test::TmpDir* PlayRede::tmp = nullptr;

// The server received the player's own state frames twenty times a second, all of them
// readable, each led by the player's entry while it lived, every position on the straight walk
// within 5 cm; the summary line says so, as scripts/play prints it. When the player asked for
// the rifle on the floor and got it, the server had it within 2 m of the rifle by those frames.
TEST_F(PlayRede, TheServerReadsThePlayersStateFramesAlongTheWalk) {
    ASSERT_TRUE(j->res.iniciou) << j->log;
    EXPECT_TRUE(j->res.erro.empty()) << j->res.erro;
    ASSERT_EQ(j->conns.size(), 1u);
    const test::Conexao& c = j->conns.front();
    const Json& e = c.estado;
    ASSERT_TRUE(e.is_object()) << "no state frame reached the server";
    EXPECT_NE(c.resumo.find("; as posicoes seguem a caminhada (desvio lateral max "),
              std::string::npos)
        << c.resumo;
    EXPECT_EQ(e["bad"], 0);
    EXPECT_EQ(e["off"], 0);
    EXPECT_LE(e["drift"].get<double>(), 0.05);
    EXPECT_EQ(e["frames"].get<size_t>(), c.bins().size());
    // The player lives some 8 s of the match before the kill: twenty frames a second where the
    // renderer keeps up, one a picture at the most where it draws fewer (a frame sends at most
    // one). A loaded machine draws 1 to 2 pictures a second here (the suite runs this beside
    // the other programs), so the floor is a handful; every frame carries the player, who owns
    // no bot.
    EXPECT_GE(e["own"].get<int>(), 5) << c.resumo;
    EXPECT_EQ(e["own"], e["frames"]) << c.resumo;
    // The kill waits for the walk (up to 300 s): the frames went a metre ahead and more.
    ASSERT_TRUE(e["z"].is_array()) << c.resumo;
    EXPECT_GE(e["z"][1].get<double>() - e["z"][0].get<double>(), 1.0) << c.resumo;
    if (j->log.find("wdrop: pegou 103004") != std::string::npos) {
        EXPECT_GE(e["z"][1].get<double>(), 1.0 - 2.0) << c.resumo;
    }
}

// The tap on the radio menu's first box (scripts/play.rede) sent the call "Belo tiro!" to the
// server once: {"t":"fx","k":"radio","id":<own id>,"r":1}, its keys in that order.
TEST_F(PlayRede, TheRadioCallReachesTheServer) {
    ASSERT_TRUE(j->res.iniciou) << j->log;
    ASSERT_FALSE(j->conns.empty());
    ASSERT_GT(j->quadro_radio, 0);
    ASSERT_GT(j->quadro_caixa, j->quadro_radio);
    // The script's taps are by frame and the load by the wall clock: on a loaded machine the
    // renderer draws a few frames a second and the world can arrive after the tap.
    if (!j->radio_pronto)
        GTEST_SKIP() << "the match was not on before frame " << j->quadro_radio
                     << ", the radio control's tap";
    ASSERT_TRUE(j->radio_aberto) << "the radio menu was not open before frame " << j->quadro_caixa;
    std::vector<Json> radios;
    for (const std::string& t : j->conns.front().textos())
        if (Json m = Json::parse(t, nullptr, false);
            m.is_object() && m.value("t", "") == "fx" && m.value("k", "") == "radio")
            radios.push_back(std::move(m));
    ASSERT_EQ(radios.size(), 1u) << j->log;
    const Json& r = radios[0];
    std::vector<std::string> chaves;
    for (const auto& [k, v] : r.items())
        chaves.push_back(k);
    EXPECT_EQ(chaves, (std::vector<std::string>{"t", "k", "id", "r"})) << r.dump();
    EXPECT_EQ(r["r"], 1) << r.dump();
    EXPECT_TRUE(r["id"].is_string() && !r["id"].get<std::string>().empty()) << r.dump();
}

// From 4.5 s the runner fires twelve shots at the far wall, through the glass pane: each is
// shown where it happens, its fire sound at the runner and the wall's hit sound where it stops.
// Each shot's smoke trail and holes reach the effects runtime. In the pictures, every hole in view
// whose texture has arrived shows as a dark square at its projected place unless a figure stands
// in front of it: at least half of them (the runner crossing the view hides some), in the
// pictures without the blood of a hit over them. Which pictures
// fall in the burst or in the holes' 6 s depends on the renderer's pace: a run whose pictures hold
// no hole has nothing to show there. (The trails' colour is not read from the pictures: seen
// through the glass pane and fading over its life, a trail's magenta may be too pale to tell, and
// one seen from the shooter's own eye in the replay is a point.)
TEST_F(PlayRede, TheRunnersBurstShowsItsTrailsAndLeavesMarks) {
    ASSERT_TRUE(j->res.iniciou) << j->log;
    size_t tiros = 0, paredes = 0;
    std::istringstream ls(j->log);
    for (std::string l; std::getline(ls, l);) {
        if (!l.starts_with("som-play ") || !l.ends_with(" 3d")) continue;
        tiros += l.find("/wm_m4a1_fire.wav\"") != std::string::npos;
        paredes += l.find("/hit/wm_hit_concrete_") != std::string::npos;
    }
    // A kill-cam replay shows the shots of its stretch again.
    EXPECT_GE(tiros, 12u) << j->log;
    EXPECT_GE(paredes, 12u) << j->log;

    size_t com_rastro = 0, com_furo = 0;
    for (const auto& [n, e] : j->efeitos) {
        com_rastro += e.rastros > 0;
        com_furo += e.furos > 0;
    }
    EXPECT_GT(com_rastro, 0u) << "no frame held a trail";
    EXPECT_GT(com_furo, 0u) << "no frame held a hole";

    size_t furos = 0, furos_vistos = 0;
    std::string contagem;
    for (const auto& [n, im] : j->fotos) {
        ASSERT_EQ(std::pair(im.w, im.h), std::pair(1280u, 720u)) << n;
        const auto e = j->efeitos.find(n);
        if (e == j->efeitos.end() || e->second.furos_na_foto.empty() || e->second.sangue) continue;
        size_t fv = 0;
        for (const glm::vec2 c : e->second.furos_na_foto)
            fv += perto_de(im, c, 2, furo);
        furos += e->second.furos_na_foto.size();
        furos_vistos += fv;
        contagem += fmt::format(" {}: {} of {};", n, fv, e->second.furos_na_foto.size());
    }
    if (furos == 0) GTEST_SKIP() << "no picture holds a hole in view";
    EXPECT_GE(furos_vistos * 2, furos) << "holes seen in the pictures:" << contagem;
}

} // namespace
} // namespace qz::host
