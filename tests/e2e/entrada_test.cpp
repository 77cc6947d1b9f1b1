// Joining a server match from the lobby page's contract, through the exported entry points on
// the headless GL context, against the fixture web server (content, the domain list's host) and
// the fixture game server: where the resume goes and what it carries, a refused login that ends
// the game, leaving a match for the lobby, and a log that keeps the session's secrets.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <thread>

#include <fmt/format.h>

#include "base/jobs.h"
#include "net/net.h"
#include "support/game.h"
#include "support/jogo.h"

using namespace qz;
using namespace std::chrono_literals;

namespace {

// Distinctive enough that finding them in the log means they were written there.
constexpr const char* kSid = "sessao-secreta-41";
constexpr const char* kTok = "segredo-do-token-77";
constexpr const char* kTicket = "bilhete-secreto-93";
constexpr const char* kTokNovo = "token-novo-do-servidor-55";

struct Env {
    std::string nome;
    Env(std::string n, const std::string& v) : nome(std::move(n)) {
        ::setenv(nome.c_str(), v.c_str(), 1);
    }
    ~Env() { ::unsetenv(nome.c_str()); }
};

Json texto(const Json& j) {
    return Json{{"do", "text"}, {"data", j.dump()}};
}

Json primeira(const test::Conexao& c) {
    const auto t = c.textos();
    return t.empty() ? Json() : Json::parse(t.front(), nullptr, false);
}

class Entrada : public test::Jogo {
  protected:
    const std::string web_desvio = std::getenv("QZ_CONNECT_TO"); // the web fixture's, any host
    test::Game g;
    std::optional<Env> servidor_;

    void SetUp() override {
        Jogo::SetUp();
        junta_desvios();
    }
    void TearDown() override {
        Jogo::TearDown();
        espera_threads();
        servidor_.reset();
        const std::string l = log();
        for (const char* segredo : {kSid, kTok, kTicket, kTokNovo})
            EXPECT_EQ(l.find(segredo), std::string::npos) << segredo << " in jogo.log:\n" << l;
    }

    // The environment changes only while no thread of a game runs: the HTTP library reads it in
    // the loaders' and connections' threads, and a change beside such a read crashed the
    // reader. Waits for the jobs and connection threads of a game that was stopped.
    void espera_threads() {
        EXPECT_TRUE(jobs::espera(std::chrono::seconds(60))) << "still running: " << jobs::nomes();
        const auto fim = std::chrono::steady_clock::now() + 10s;
        while (net::threads_vivas() > 0 && std::chrono::steady_clock::now() < fim)
            std::this_thread::sleep_for(5ms);
        EXPECT_EQ(net::threads_vivas(), 0);
    }

    // The developer switch QZ_SERVER for this test or case (none: unset), until the test ends.
    void poe_servidor(std::optional<std::string> url) {
        espera_threads();
        servidor_.reset();
        if (url) servidor_.emplace("QZ_SERVER", *url);
    }

    // The game hosts' own mappings first, then the web fixture's for every other host.
    void junta_desvios() {
        espera_threads();
        ::setenv("QZ_CONNECT_TO",
                 fmt::format("{},{}", std::getenv("QZ_CONNECT_TO"), web_desvio).c_str(), 1);
    }
    std::string host_novo() {
        std::string h = g.novo_host();
        junta_desvios();
        return h;
    }

    // The stored domain list: the web host (the contract's page, made active) and `outros`.
    void lista(std::vector<std::string> outros) {
        outros.insert(outros.begin(), web.host());
        test::write_file(
            dados / "lista.json",
            Json{{"v", 1}, {"min", 0}, {"apk", ""}, {"d", outros}, {"m", Json::array()}}.dump());
    }

    // A join contract with the session's secrets.
    std::string contrato_rede(const std::string& query, Json extra = Json::object()) {
        extra["sid"] = kSid;
        extra["tok"] = kTok;
        extra["dev"] = "aparelho-1";
        return contrato(query, extra);
    }

    // Frames (real time) until `ok` holds; false after `limite` or when the game ends.
    bool quadros_ate(const std::function<bool()>& ok, std::chrono::milliseconds limite = 20s) {
        const auto fim = std::chrono::steady_clock::now() + limite;
        while (!ok()) {
            if (std::chrono::steady_clock::now() > fim) return false;
            if (!qz_ios_frame(0, 1.0f / 60)) return false;
            std::this_thread::sleep_for(2ms);
        }
        return true;
    }

    // The game fixture's records of `host` until `ok` holds; false after 10 s.
    bool espera_em(const std::string& host,
                   const std::function<bool(const std::vector<test::Conexao>&)>& ok) {
        const auto fim = std::chrono::steady_clock::now() + 10s;
        while (!ok(g.conns_de(host))) {
            if (std::chrono::steady_clock::now() > fim) return false;
            std::this_thread::sleep_for(10ms);
        }
        return true;
    }
};

} // namespace

// Where the resume goes and what it carries: the contract's battle server with its ticket, else
// its main server, else the developer switch's; a battle server off the domain list is never
// tried.
TEST_F(Entrada, OResumoVaiAoServidorQueOContratoNomeia) {
    struct Caso {
        const char* nome;
        bool bat;            // "bat" on this case's host, path /b3, ticket `ticket`
        bool bat_fora;       // the battle host is not on the domain list
        const char* ticket;  // the battle ticket
        bool servidor;       // QZ_SERVER set (path /dev)
        const char* query;   // the link's parameters
        Json cross;          // the contract's "cross" (null: absent)
        const char* caminho; // where the resume arrives
        const char* nick;
        bool cruzado;
    } casos[] = {
        {"battle server", true, false, "T", false, "net=1&nick=Ana", true, "/b3", "Ana", true},
        {"the battle server wins over the switch", true, false, kTicket, true, "net=1", "1", "/b3",
         "Jogador", true},
        {"no battle: the main server", false, false, "", false, "net=1&nick=Bia", nullptr, "/ws",
         "Bia", false},
        {"the switch overrides the main server", false, false, "", true, "net=1", 2, "/dev",
         "Jogador", false},
        {"a battle host off the list: the main server", true, true, kTicket, false, "net=1", false,
         "/ws", "Jogador", false},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        const std::string h = host_novo();
        const std::string fora = host_novo();
        lista({h});
        Json extra{{"edge", fmt::format("wss://{}/ws", h)}};
        if (c.bat)
            extra["bat"] =
                Json{{"u", fmt::format("wss://{}/b3", c.bat_fora ? fora : h)}, {"k", c.ticket}};
        if (!c.cross.is_null()) extra["cross"] = c.cross;
        poe_servidor(c.servidor ? std::optional(fmt::format("wss://{}/dev", h)) : std::nullopt);

        ASSERT_EQ(start(contrato_rede(std::string(c.query) + "&chara=602003&mode=elim", extra)), 1);
        EXPECT_EQ(app().front, app::Frente::Online);
        EXPECT_EQ(app().load_text, "Entrando na partida...");
        ASSERT_TRUE(app().online);
        EXPECT_EQ(app().online->sid, kSid);
        EXPECT_EQ(app().online->mode, "elim");
        EXPECT_EQ(app().online->chara, "602003");
        EXPECT_EQ(app().online->battle_key.has_value(), c.caminho == std::string("/b3"));
        EXPECT_EQ(app().online->phase.kind, online::SessionPhase::Resuming);

        ASSERT_TRUE(espera_em(h, [](const auto& cs) { return !cs.empty() && !cs[0].msgs.empty(); }))
            << "nothing reached " << h;
        const auto cs = g.conns_de(h);
        ASSERT_EQ(cs.size(), 1u);
        EXPECT_EQ(cs[0].path, c.caminho);
        const Json r = primeira(cs[0]);
        EXPECT_EQ(r.value("t", ""), "resume");
        EXPECT_EQ(r.value("sid", ""), kSid);
        EXPECT_EQ(r.value("tok", ""), kTok);
        EXPECT_EQ(r.value("dev", ""), "aparelho-1");
        EXPECT_EQ(r.value("nick", ""), c.nick);
        EXPECT_EQ(r.value("cross", !c.cruzado), c.cruzado);
        if (c.caminho == std::string("/b3"))
            EXPECT_EQ(r.value("bk", ""), c.ticket);
        else
            EXPECT_FALSE(r.contains("bk")) << r.dump();
        EXPECT_TRUE(g.conns_de(fora).empty());
        qz_ios_stop();
    }
}

// The join fails: the game shows why and ends 4 s later, the contract file deleted and the
// connection closed. A refused login's cleared token is saved with the lobby page's session,
// never over the device's account; a refused battle server first falls back to the main server,
// once; a welcome into another session is no join.
TEST_F(Entrada, EntradaFalhaEncerraOJogoQuatroSegundosDepois) {
    const Json recusa = texto({{"t", "authfail"}, {"text", "Sessão expirada."}});
    const Json outra = texto({{"t", "welcome"}, {"sid", "outra-sessao"}, {"room", nullptr}});
    struct Caso {
        const char* nome;
        bool batalha;
        Json resposta;
        const char* msg;
    } casos[] = {
        {"login refused", false, recusa, "Sessão expirada."},
        {"refused on the battle server, then on the main one", true, recusa, "Sessão expirada."},
        {"welcomed into another session", false, outra, "Partida não encontrada."},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        test::RelogioMono r;
        const std::string h = host_novo();
        lista({h});
        const Json script{{"on", {{"resume", {c.resposta}}}}};
        g.script_em(h, "/ws", script);
        g.script_em(h, "/b3", script);
        Json extra{{"edge", fmt::format("wss://{}/ws", h)}};
        if (c.batalha) extra["bat"] = Json{{"u", fmt::format("wss://{}/b3", h)}, {"k", kTicket}};
        test::write_file(dados / "conta.json",
                         R"({"nick":"dono","tok":"token-do-aparelho","dev":"aparelho-1"})");
        const std::string p = contrato_rede("net=1", extra);
        ASSERT_EQ(start(p), 1);
        EXPECT_EQ(app().online->phase.kind, online::SessionPhase::Resuming);

        ASSERT_TRUE(quadros_ate([&] { return app().match.contract->finish_at.has_value(); }))
            << log();
        EXPECT_DOUBLE_EQ(*app().match.contract->finish_at, r.t + 4.0);
        EXPECT_EQ(app().match.contract->finish_msg, c.msg);
        const auto cs = g.conns_de(h);
        ASSERT_EQ(cs.size(), c.batalha ? 2u : 1u);
        if (c.batalha) {
            EXPECT_EQ(cs[0].path, "/b3");
            EXPECT_EQ(cs[1].path, "/ws");
            EXPECT_FALSE(primeira(cs[1]).contains("bk"));
        }

        r.t += 3.9;
        EXPECT_TRUE(qz_ios_frame(0, 1.0f / 60));
        EXPECT_TRUE(test::exists(p));
        r.t += 0.2;
        EXPECT_FALSE(qz_ios_frame(0, 1.0f / 60));
        EXPECT_FALSE(test::exists(p)) << "the contract is deleted when the game ends";
        EXPECT_FALSE(qz_ios_frame(0, 1.0f / 60)) << "an ended game stays ended";
        qz_ios_stop();
        EXPECT_FALSE(ios::tem_jogo());

        EXPECT_TRUE(
            espera_em(h, [](const auto& cs) { return !cs.empty() && !cs.back().end.is_null(); }));
        EXPECT_NE(test::read_file(dados / "conta.json").find("token-do-aparelho"),
                  std::string::npos);
        if (c.resposta == recusa) {
            const Json sessao =
                Json::parse(test::read_file(dados / "cache/partida/conta.json"), nullptr, false);
            EXPECT_EQ(sessao.value("tok", "?"), "");
        }
    }
}

// Leaving a match without a contract: the session's connection is closed and a resume without a
// ticket opens a new one on the main server; no other player, room or result remains. The load
// the server asked for before carried the session's mode, weapons, items and their values.
TEST_F(Entrada, VoltarAoLobbyRetomaASessaoNoPrincipal) {
    const std::string h = host_novo();
    lista({h});
    poe_servidor(fmt::format("wss://{}/ws", h));
    const Json jogo = Json::parse(
        R"({"t":"game","you":"eu","now":0,"game":{"map":"nenhum","time":3,"ents":[)"
        R"({"id":"eu","team":1,"chara":"601001","kit":["103015","202003","301001","407001"],)"
        R"("items":[26],"tfx":{"CharaJump":0.25}},)"
        R"({"id":"a","name":"Ana","team":1,"chara":"602003","weapon":"103004"},)"
        R"({"id":"b","name":"Bia","team":0,"chara":"601001","weapon":"103004"}]}})");
    const Json entra{
        {"on",
         {{"resume",
           {texto({{"t", "welcome"}, {"sid", kSid}, {"tok", kTokNovo}, {"room", nullptr}}),
            texto(jogo)}}}}};
    const Json lobby{
        {"on", {{"resume", {texto({{"t", "welcome"}, {"sid", kSid}, {"room", nullptr}})}}}}};
    g.script_em(h, "/ws", {{"conns", {entra, lobby}}});
    ASSERT_EQ(start(contrato_rede("net=1")), 1);
    // The match goes on without the contract, as one from the native menus would.
    app().match.contract.reset();

    ASSERT_TRUE(quadros_ate([&] { return app().online->remotes.size() == 2; })) << log();
    ASSERT_TRUE(quadros_ate([&] { return app().match.load_error.has_value(); }, 60s));
    const std::string l = log();
    EXPECT_NE(l.find(R"(partida online: modo dm | armas ["103015", "202003", "301001", "407001"])"),
              std::string::npos)
        << l;
    EXPECT_NE(l.find("| itens [26] | personagem 601001 time 1"), std::string::npos) << l;
    EXPECT_FLOAT_EQ(itens::tfx("CharaJump"), 0.25f);

    app().back_to_lobby();
    EXPECT_TRUE(app().online->remotes.empty());
    EXPECT_FALSE(app().online->room);
    EXPECT_FALSE(app().online->result);
    EXPECT_FALSE(app().match.loaded);
    ASSERT_TRUE(espera_em(h, [](const auto& cs) {
        return cs.size() == 2 && cs[0].end.contains("close") && !cs[1].msgs.empty();
    })) << log();
    const auto cs = g.conns_de(h);
    EXPECT_EQ(cs[1].path, "/ws");
    const Json r = primeira(cs[1]);
    EXPECT_EQ(r.value("t", ""), "resume");
    EXPECT_EQ(r.value("sid", ""), kSid);
    EXPECT_EQ(r.value("tok", ""), kTokNovo);
    EXPECT_FALSE(r.contains("bk")) << r.dump();
    // The lobby's welcome lands in the lobby, not back in the match.
    ASSERT_TRUE(
        quadros_ate([&] { return app().online->phase.kind == online::SessionPhase::Lobby; }));
    EXPECT_TRUE(app().online->remotes.empty());
}
