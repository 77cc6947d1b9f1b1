// Start-up through the exported entry points against the fixture web server, on the headless
// GL context: a local match loaded, uploaded and drawn; refused links; missing and invalid
// contracts; the touch layout that came with the contract; leaving a match.
#include <algorithm>
#include <cmath>
#include <fcntl.h>
#include <filesystem>
#include <numbers>
#include <sys/stat.h>
#include <unistd.h>

#include "base/num.h"
#include "gfx/gpu.h"
#include "sim/physics/mover.h"
#include "support/jogo.h"

using namespace qz;

namespace {

constexpr int kW = 640, kH = 360;

std::string enc(std::string_view s) {
    std::string o;
    for (unsigned char c : s) {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.')
            o += static_cast<char>(c);
        else
            o += fmt::format("%{:02X}", c);
    }
    return o;
}

using Relogio = test::RelogioMono;

class Start : public test::Jogo {
  protected:
    // The contract of every case carries a token and a device id, which the log must never show.
    std::string contrato(const std::string& query, const Json& extra = Json::object()) {
        Json c{{"tok", "segredo-do-token"}, {"dev", "d-1"}};
        for (auto& [k, v] : extra.items())
            c[k] = v;
        return test::Jogo::contrato(query, c);
    }
};

TEST_F(Start, PartidaLocalDesenhaOMundo) {
    const std::string parts = R"({"Glove":"1402","Beret":"3001:red"})";
    const std::string p =
        contrato("map=teste&bots=3&weapon=rifle&chara=swat_m1&items=26,36,36&parts=" + enc(parts));
    ASSERT_EQ(start(p), 1);

    EXPECT_NE(log().find("GPU: "), std::string::npos) << log();
    EXPECT_NE(log().find("qualidade: normal (auto: RAM 6.0 GB, 6 nucleos, GPU Teste GPU) | "
                         "texturas 512 | escala "
                         "(1.0, 1.0)"),
              std::string::npos)
        << log();
    EXPECT_EQ(log().find("segredo-do-token"), std::string::npos);
    EXPECT_EQ(app().training_bots, 3u);
    EXPECT_EQ(app().front, app::Frente::Treino);
    EXPECT_EQ(app().load_text, "Carregando teste...");

    GLuint fbo_nome = 0;
    test::Fbo fbo(gl, kW, kH);
    gl.GetIntegerv(GL_FRAMEBUFFER_BINDING, reinterpret_cast<GLint*>(&fbo_nome));
    const auto fim = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    int quadros = 0;
    while (!app().match.loaded && !app().match.load_error &&
           std::chrono::steady_clock::now() < fim) {
        ASSERT_TRUE(qz_ios_frame(fbo_nome, 1.0f / 60));
        ++quadros;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_FALSE(app().match.load_error) << *app().match.load_error;
    ASSERT_TRUE(app().match.loaded);
    EXPECT_GT(quadros, 0);
    EXPECT_NE(log().find("\tcarga de teste: "), std::string::npos) << log();
    EXPECT_NE(log().find(
                  "itens: [26, 36, 36] pedidos, valem (items_off da sala descontado) [26, 36, 36]"),
              std::string::npos);

    ASSERT_TRUE(qz_ios_frame(fbo_nome, 1.0f / 60));
    EXPECT_GT(app().view.map_draws, 0u);
    const test::Rgba img = fbo.read();
    test::write_png("start_partida_local.png", img); // for a look by hand
    size_t fundo = 0;
    for (uint32_t y = 0; y < img.h; ++y)
        for (uint32_t x = 0; x < img.w; ++x) {
            const auto px = img.at(x, y);
            const bool limpa = std::abs(px[0] - 115) <= 2 && std::abs(px[1] - 140) <= 2 &&
                               std::abs(px[2] - 166) <= 2;
            const bool preto = px[0] < 3 && px[1] < 3 && px[2] < 3;
            fundo += limpa || preto;
        }
    EXPECT_LT(fundo, img.w * img.h / 20) << "mostly clear colour";

    // Items 26, 36, 36 and the equipment of character 601001 with the gloves and beret chosen.
    const itens::Fx f = itens::fx();
    EXPECT_FLOAT_EQ(f.troca, 0.5f + 0.1f);
    EXPECT_FLOAT_EQ(f.v6, -0.1f);
    EXPECT_FLOAT_EQ(f.v7, 0.1f);
    EXPECT_FLOAT_EQ(f.mov, -0.1f);
    EXPECT_EQ(f.pentes, 0u);
    EXPECT_EQ(f.boina, 3001);
    EXPECT_EQ(f.mascara, 0b100);
    EXPECT_FLOAT_EQ(f.recarga_tempo, 0.0f);
    EXPECT_FLOAT_EQ(itens::zab("MoveSpeed_Front"), 0.05f);
    EXPECT_NE(
        log().find(
            R"(pecas: {"FastReload_Sniper": 1.0, "MoveSpeed_Front": 0.05, "WeaponSwapTime": 0.1} boina 3001)"),
        std::string::npos)
        << log();
}

// The play command's contract: a character, a sight fitted on a pistol that has a dual-wield
// version. The whole match loads, its models get their slots and the log holds the loader's
// lines in the loader's order.
TEST_F(Start, PartidaDoComandoPlayCarregaTudo) {
    const std::string p =
        contrato("map=teste&bots=3&chara=swat_m1&weapon=202060&parts=" + enc(R"({"AccF":"501"})"));
    ASSERT_EQ(start(p), 1);
    GLuint fbo_nome = 0;
    test::Fbo fbo(gl, kW, kH);
    gl.GetIntegerv(GL_FRAMEBUFFER_BINDING, reinterpret_cast<GLint*>(&fbo_nome));
    const auto fim = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (!app().match.loaded && !app().match.load_error &&
           std::chrono::steady_clock::now() < fim) {
        ASSERT_TRUE(qz_ios_frame(fbo_nome, 1.0f / 60));
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_FALSE(app().match.load_error) << *app().match.load_error;
    ASSERT_TRUE(app().match.loaded);
    const world::Loaded& w = *app().match.loaded;
    const std::string l = log();

    size_t pos = 0;
    for (const char* linha : {
             "personagem 601001 (RED) pecas null: ",
             "personagem 602002: personagem sem pecas\n",
             "personagem 601001 (RED) pecas {\"AccF\":\"501\"}: ",
             "tronco 3pv: ",
             "animacoes: ",
             "arma: Pistola K (item 202060, dano 26, ",
             "bracos: personagem 601001 time 0 SWAT_Male pecas {\"AccF\":\"501\"}\n",
             "acessorios em Pistola K: [\"Acc/Mira.qzm\"]\n",
             "kit: K-5 (slot 2, tiro)\n",
             "armas dos outros: ",
             "1pv Pistola K: bracos [\"fire\", \"idle\", \"move\"], arma []\n",
             "1pv K-5: bracos ",
             "1pv C4: bracos [\"change\", \"fire\", \"idle\", \"jump\", \"move\"]\n",
             "dupla de Pistola K: Dupla K (1pv [\"fire\", \"idle\", \"move\"])\n",
         }) {
        const size_t at = l.find(linha, pos);
        ASSERT_NE(at, std::string::npos) << linha << "\n" << l;
        pos = at;
    }
    // Nothing failed that the fixture serves.
    for (const char* nada : {"catalogo: ", "bracos: personagem sem", "\narma: Weapon",
                             "\ndupla Dupla", "\ndupla Pistola"})
        EXPECT_EQ(l.find(nada), std::string::npos) << nada;

    // Every character, the arms, the primary, the kit weapons and the other players' weapons
    // have their slots, in upload order.
    const app::App& a = app();
    ASSERT_EQ(a.chara_slots.size(), w.charas.size());
    for (size_t i = 0; i < a.chara_slots.size(); ++i)
        EXPECT_EQ(a.chara_slots[i], i);
    EXPECT_EQ(a.extra_slot_a, w.charas.size());
    EXPECT_EQ(a.extra_slot_b, w.charas.size() + 1);
    ASSERT_EQ(a.kit_slots.size(), w.kit_weapons.size());
    EXPECT_TRUE(std::ranges::all_of(a.kit_slots, [](auto s) { return s.has_value(); }));
    EXPECT_EQ(a.model_list.size(), w.others_weapons.size() + w.aliases.size());
    EXPECT_TRUE(w.kits.contains("202060"));
    EXPECT_TRUE(w.kits.contains("214002"));

    // The player starts a little above its spawn point: the arms take their resting pose once
    // it stands (in the air they would take the jump pose, which this kit lacks).
    for (int i = 0; i < 120 && !(app().player && app().player->mover.on_ground); ++i)
        ASSERT_TRUE(qz_ios_frame(fbo_nome, 1.0f / 60));
    ASSERT_TRUE(qz_ios_frame(fbo_nome, 1.0f / 60));
    EXPECT_GT(app().view.map_draws, 0u);
    const test::Rgba img = fbo.read();
    test::write_png("start_partida_play.png", img); // for a look by hand

    // The first-person view over the world: the gloves and the pistol are yellow, a colour the
    // map has none of, and they sit in the lower half; above them the map, not the clear colour.
    const auto amarelo = [](std::array<uint8_t, 4> p) {
        const int r = p[0], g = p[1], b = p[2];
        return r >= 80 && g >= 80 && 2 * b < std::min(r, g) && 4 * std::abs(r - g) < std::max(r, g);
    };
    size_t baixo = 0, cima = 0, limpa = 0;
    for (uint32_t y = 0; y < img.h; ++y)
        for (uint32_t x = 0; x < img.w; ++x) {
            const auto px = img.at(x, y);
            (y >= img.h / 2 ? baixo : cima) += amarelo(px);
            if (y < img.h / 2)
                limpa += std::abs(px[0] - 115) <= 2 && std::abs(px[1] - 140) <= 2 &&
                         std::abs(px[2] - 166) <= 2;
        }
    EXPECT_GT(baixo, img.w * img.h / 100) << "arms and weapon in the lower half";
    EXPECT_LT(cima * 10, baixo) << "no arms or weapon up in the view";
    EXPECT_LT(limpa, img.w * img.h / 40) << "the map above them";
}

// The play command's match without its bot count: the frame that takes the world starts the
// training match. The player stands on the first spawn point as a fresh body, the default
// weapon in hand with a full magazine, fifteen bots on the next fifteen entries with the
// training weapons; the load's fetch count became the next load's estimate.
TEST_F(Start, PartidaDeTreinoComecaComJogadorEQuinzeBots) {
    const std::string p =
        contrato("map=teste&chara=swat_m1&weapon=202060&parts=" + enc(R"({"AccF":"501"})"));
    ASSERT_EQ(start(p), 1);
    EXPECT_EQ(app().training_bots, 15u);
    const auto fim = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (!app().match.loaded && !app().match.load_error &&
           std::chrono::steady_clock::now() < fim) {
        ASSERT_TRUE(qz_ios_frame(0, 1.0f / 60));
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_FALSE(app().match.load_error) << *app().match.load_error;
    ASSERT_TRUE(app().match.loaded);
    const app::App& a = app();
    const world::Loaded& w = *a.match.loaded;
    const auto& sp = w.scene.spawns;
    ASSERT_GE(sp.size(), 17u);

    ASSERT_TRUE(a.player);
    const player::Player& eu = *a.player;
    // Placed 0.3 above the spawn point; the arrival's frame already ran one step of its fall.
    EXPECT_EQ(eu.mover.pos.x, sp[0].x);
    EXPECT_EQ(eu.mover.pos.z, sp[0].z);
    EXPECT_LE(eu.mover.pos.y, sp[0].y + 0.3f);
    EXPECT_GE(eu.mover.pos.y, sp[0].y);
    // The same direction: the player's yaw is kept within (-pi, pi], the spawn's may be -pi.
    EXPECT_NEAR(std::remainder(eu.yaw - sp[0].yaw, 2 * std::numbers::pi_v<float>), 0.f, 1e-6f);
    EXPECT_EQ(eu.pitch, 0.f);
    EXPECT_FLOAT_EQ(eu.eye, 1.648f);
    EXPECT_EQ(eu.mv, (std::array<float, 4>{100, 35, 100, 100}));
    EXPECT_EQ(eu.kind, 2);

    ASSERT_FALSE(a.slots.empty());
    EXPECT_EQ(a.slots[0].id, "202060");
    EXPECT_EQ(a.slot, 0);
    ASSERT_TRUE(a.fp);
    EXPECT_EQ(a.fp->ws.id, "202060");
    EXPECT_EQ(a.fp->ammo, std::max<uint32_t>(a.slots[0].mag, 1));
    EXPECT_EQ(a.ammo[0], (app::Municao{a.fp->ammo, a.slots[0].reserve}));

    // The training weapons by item, under the names the fixture's catalog gives them (the one
    // of item 103015 is named otherwise).
    const char* armas[] = {"103004", "104006", "103003",    "105003",
                           "106001", "104008", "m4a1_camo", "110001"};
    ASSERT_EQ(a.wander_bots.size(), 15u);
    for (size_t i = 0; i < a.wander_bots.size(); ++i) {
        SCOPED_TRACE(i);
        const bots::Bot& b = a.wander_bots[i];
        const scene::Spawn& e = sp[i + 1];
        // Placed on the entry; the same frame's bot step then walked it at most one frame's
        // way (6.695 m/s) and turned it to its first heading.
        const glm::vec3 p0(e.x, e.y + 0.3f, e.z);
        EXPECT_LE(glm::length(glm::vec2(b.mover.pos.x - p0.x, b.mover.pos.z - p0.z)),
                  6.695f / 60 + 1e-3f);
        EXPECT_NEAR(b.mover.pos.y, p0.y, 0.05f);
        EXPECT_EQ(b.weapon, armas[i % 8]);
        EXPECT_EQ(b.team, 1u);
    }
    // Each bot walks its own random way.
    EXPECT_NE(a.wander_bots[0].rng, a.wander_bots[1].rng);
    EXPECT_EQ(a.wander_bots[8].weapon, a.wander_bots[0].weapon);

    const auto n = decimal<uint32_t>(test::read_file(a.carga.path));
    ASSERT_TRUE(n);
    EXPECT_GE(*n, 20u);
    // The match runs and draws from the next frame on.
    EXPECT_TRUE(qz_ios_frame(0, 1.0f / 60));
}

// A room with the low-gravity rule, loaded through the contract, against a normal room: the
// rules the load was accepted with reach the mover, whose jump is higher by the ratio of the
// two jump profiles.
TEST_F(Start, SalaDeGravidadeBaixaSaltaMaisAlto) {
    auto salto = [&](const std::string& query) {
        if (start(contrato(query)) != 1) throw std::runtime_error("sem jogo: " + query);
        const auto fim = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!app().match.loaded && !app().match.load_error &&
               std::chrono::steady_clock::now() < fim) {
            EXPECT_TRUE(qz_ios_frame(0, 1.0f / 60));
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        if (!app().match.loaded) throw std::runtime_error("sem mundo: " + query);
        const physics::Regras regras = app().match.regras;
        const physics::TriGrid& g = app().match.loaded->scene.hero;
        const auto& s = app().match.loaded->scene.first_spawn;
        physics::Mover m({s[0], s[1] + 0.3f, s[2]});
        for (int i = 0; i < 120; ++i)
            m.step(g, regras, {}, 0, 1.0f / 60, 0.2f);
        EXPECT_TRUE(m.on_ground) << query;
        const float chao = m.pos.y;
        m.salta(regras);
        EXPECT_GE(m.jump_t, 0.0f) << query;
        float pico = chao;
        for (int i = 0; i < 120; ++i) {
            m.step(g, regras, {}, 0, 1.0f / 60, 0.2f);
            pico = std::max(pico, m.pos.y);
        }
        qz_ios_stop();
        return std::pair{regras, pico - chao};
    };
    const auto [normal, h_normal] = salto("map=teste");
    const auto [lua, h_lua] = salto("map=teste&fun=moon");
    EXPECT_FALSE(normal.lua);
    EXPECT_TRUE(lua.lua);
    ASSERT_GT(h_normal, 0.5f);
    EXPECT_NEAR(h_lua / h_normal, physics::kSaltoLua / physics::kSalto, 1e-3f);
}

// Dropping the game while its map is still loading: the loader sees its stop (its receiver went
// with the App) and ends within a second or two, although the server stalls the map's document
// for 30 s; under AddressSanitizer nothing it touches afterwards may be freed memory.
TEST_F(Start, OFimDoJogoParaACargaEmCurso) {
    web.fault("/a/stage/*", test::Fault::stall(16, 30));
    ASSERT_EQ(start(contrato("map=teste")), 1);
    const auto pediu = [&] {
        for (const auto& p : web.pedidos())
            if (p.path.starts_with("/a/stage/")) return true;
        return false;
    };
    const auto limite = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!pediu() && std::chrono::steady_clock::now() < limite)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(pediu());
    EXPECT_GE(jobs::vivos(), 1u);

    const auto t0 = std::chrono::steady_clock::now();
    qz_ios_stop();
    EXPECT_TRUE(jobs::espera(std::chrono::seconds(10)));
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(10));
}

TEST_F(Start, LinksRecusados) {
    struct Caso {
        std::string query;
        std::string msg; // empty: not refused
    } casos[] = {
        // Which links are refused is the contract's rule (partida_test): here what a refusal
        // and a played link do to the game.
        {"net=1&mode=tdm", "O modo tdm ainda não está no app nativo."},
        {"net=1&mode=dm", ""},
        {"mode=tdm&map=nenhum", ""},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.query);
        Relogio r;
        const std::string p = contrato(c.query);
        ASSERT_EQ(start(p), 1);
        ASSERT_TRUE(app().match.contract);
        EXPECT_EQ(app().match.contract->finish_msg, c.msg);
        if (c.msg.empty()) {
            EXPECT_FALSE(app().match.contract->finish_at);
            EXPECT_EQ(app().front,
                      c.query.starts_with("net") ? app::Frente::Online : app::Frente::Treino);
            qz_ios_stop();
            continue;
        }
        EXPECT_TRUE(qz_ios_frame(0, 0.016f));
        r.t += 2.9;
        EXPECT_TRUE(qz_ios_frame(0, 0.016f));
        EXPECT_TRUE(test::exists(p));
        r.t += 0.2;
        EXPECT_FALSE(qz_ios_frame(0, 0.016f));
        EXPECT_FALSE(test::exists(p)) << "the contract is deleted when the game ends";
        qz_ios_stop();
    }
    EXPECT_EQ(log().find("segredo-do-token"), std::string::npos);
}

// The account (with its session token) and the contract are readable by their owner only: kept
// so when found wider, and written so whatever the process's umask.
TEST_F(Start, ContaEContratoSoParaODono) {
    const auto modo = [](const std::string& f) {
        struct stat st {};
        return ::stat(f.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0u;
    };
    const std::string p = contrato("map=teste");
    const std::string conta = dados / "conta.json";
    test::write_file(conta, R"({"nick":"n","tok":"t","dev":"d"})");
    ::chmod(p.c_str(), 0644);
    ::chmod(conta.c_str(), 0644);
    ASSERT_EQ(start(p), 1);
    EXPECT_EQ(modo(p), 0600u);
    EXPECT_EQ(modo(conta), 0600u);
    qz_ios_stop();

    std::filesystem::remove(conta);
    const mode_t antes = ::umask(0);
    const int r = start(contrato("map=teste"));
    ::umask(antes);
    ASSERT_EQ(r, 1);
    EXPECT_EQ(modo(conta), 0600u); // a new device id was saved
}

// The count reaches the match from the contract's link, decoded, with "blue" before "bots"
// whatever their order; the text's own rules are the parser's (partida_test).
TEST_F(Start, ContagemDeBots) {
    struct Caso {
        std::string query;
        uint32_t bots;
    } casos[] = {{"bots=%2B3", 3}, {"bots=9&blue=4", 4}, {"bots=x", 15}};
    for (const auto& c : casos) {
        SCOPED_TRACE(c.query);
        ASSERT_EQ(start(contrato(c.query + (c.query.empty() ? "" : "&") + "map=nenhum")), 1);
        EXPECT_EQ(app().training_bots, c.bots);
        qz_ios_stop();
    }
}

TEST_F(Start, SemContratoOuInvalido) {
    EXPECT_EQ(qz_ios_start(dados.path().c_str(), (dados / "nao_existe.json").c_str(), kW, kH, 2),
              0);
    EXPECT_EQ(qz_ios_start(nullptr, (dados / "partida.json").c_str(), kW, kH, 2), 0);
    test::write_file(dados / "partida.json", R"({"sid":"sem url"})");
    EXPECT_EQ(start(dados / "partida.json"), 0);
    test::write_file(dados / "partida.json", "{nao e json");
    EXPECT_EQ(start(dados / "partida.json"), 0);
    EXPECT_FALSE(test::exists(dados / "jogo.log"));
    EXPECT_FALSE(ios::tem_jogo());
}

TEST_F(Start, InvalidoNaSegundaLeitura) {
    // A pipe at the contract's path: the first read gets a contract, the second does not.
    const std::string p = dados / "partida.json";
    ASSERT_EQ(mkfifo(p.c_str(), 0600), 0);
    const std::string bom = Json{{"url", "https://" + web.host() + "/jogo?map=nenhum"}}.dump();
    std::thread escritor([&] {
        for (const std::string& t : {bom, std::string("{quebrado")}) {
            const int fd = ::open(p.c_str(), O_WRONLY);
            if (fd < 0) return;
            EXPECT_EQ(::write(fd, t.data(), t.size()), static_cast<ssize_t>(t.size()));
            ::close(fd);
            // Wait until the reader has closed its end, so the next text is a read of its own.
            for (int i = 0; i < 5000; ++i) {
                const int w = ::open(p.c_str(), O_WRONLY | O_NONBLOCK);
                if (w < 0) break; // no reader
                ::close(w);
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        }
    });
    const int r = start(p);
    escritor.join();
    ASSERT_EQ(r, 1);
    EXPECT_FALSE(app().match.contract);
    EXPECT_FALSE(app().match.world_rx);
    EXPECT_NE(log().find("partida.json invalido: \"" + p + "\""), std::string::npos) << log();
    EXPECT_TRUE(qz_ios_frame(0, 0.016f));
}

TEST_F(Start, LayoutDoContrato) {
    const std::string cache = dados / "cache";
    std::filesystem::create_directories(cache);
    const Json toque{{"btn", {{"fire", {{"x", 0.9}, {"y", 0.8}, {"s", 0.1}}}}}};
    const Json proprio{{"btn", {{"fire", {{"x", 0.1}, {"y", 0.2}, {"s", 0.1}}}}}};
    auto fogo_x = [&] { return app().input.lay.btn.at("fire").x; };
    const std::string p = contrato("map=nenhum", Json{{"touch", toque}});

    // No layout of the player's own: the contract's is adopted.
    ASSERT_EQ(start(p), 1);
    EXPECT_FLOAT_EQ(fogo_x(), 0.9f);
    const std::string atual = test::read_file(cache + "/toque_web_atual.json");
    ASSERT_FALSE(atual.empty());
    EXPECT_FLOAT_EQ(Json::parse(atual)["btn"]["fire"]["x"].get<float>(), 0.9f);
    qz_ios_stop();

    // The same layout as last time while the player has one: the player's stays, and the
    // current page layout is written again.
    test::write_file(cache + "/toque_lay.json", proprio.dump());
    test::write_file(cache + "/toque_web.json",
                     Json::parse(atual).dump(2)); // equal as JSON, not as text
    std::filesystem::remove(cache + "/toque_web_atual.json");
    ASSERT_EQ(start(p), 1);
    EXPECT_FLOAT_EQ(fogo_x(), 0.1f);
    EXPECT_EQ(Json::parse(test::read_file(cache + "/toque_web_atual.json")), Json::parse(atual));
    qz_ios_stop();

    // A different page layout replaces the player's own.
    test::write_file(cache + "/toque_web.json", proprio.dump());
    ASSERT_EQ(start(p), 1);
    EXPECT_FLOAT_EQ(fogo_x(), 0.9f);
    qz_ios_stop();

    // An empty page layout never replaces the player's own.
    ASSERT_EQ(start(contrato("map=nenhum")), 1);
    EXPECT_FLOAT_EQ(fogo_x(), 0.1f);
}

TEST_F(Start, SairDaPartida) {
    Relogio r;
    const std::string p = contrato("map=nenhum");
    ASSERT_EQ(start(p), 1);
    app().back_to_lobby();
    ASSERT_TRUE(app().match.contract->finish_at);
    EXPECT_DOUBLE_EQ(*app().match.contract->finish_at, r.t + 0.3);
    r.t += 0.2;
    app().match.terminar(); // a later deadline does not move the first
    EXPECT_DOUBLE_EQ(*app().match.contract->finish_at, r.t - 0.2 + 0.3);
    EXPECT_TRUE(qz_ios_frame(0, 0.016f));
    r.t += 0.11;
    EXPECT_FALSE(qz_ios_frame(0, 0.016f));
    EXPECT_FALSE(test::exists(p));
    qz_ios_stop();

    // Without a contract neither leaves the game.
    const std::string q = dados / "invalido.json";
    test::write_file(q, "{}");
    ASSERT_EQ(start(contrato("map=nenhum")), 1);
    app().match.contract.reset();
    app().match.terminar();
    app().back_to_lobby();
    r.t += 10;
    EXPECT_TRUE(qz_ios_frame(0, 0.016f));
}

} // namespace
