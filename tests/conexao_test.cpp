// The game-server connection and its state relay against the fixture game server, over ws://
// and wss://.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "base/log.h"
#include "net/dominios.h"
#include "net/http.h"
#include "net/net.h"
#include "support/game.h"
#include "support/tmpdir.h"

using namespace qz;
using namespace std::chrono_literals;
using test::Conexao;

namespace {

// Waits until every connection and relay thread has ended.
void espera_threads() {
    const auto fim = std::chrono::steady_clock::now() + 10s;
    while (net::threads_vivas() > 0 && std::chrono::steady_clock::now() < fim)
        std::this_thread::sleep_for(5ms);
    EXPECT_EQ(net::threads_vivas(), 0);
}

// Secrets the log must never show.
constexpr const char* kTok = "tok-segredo-7";
constexpr const char* kSid = "sid-segredo-9";
constexpr const char* kChave = "chave secreta";

// One test's world: the fixture, a log of its own, short waits, and threads that end with it.
class Conexoes : public ::testing::TestWithParam<bool> {
  protected:
    void SetUp() override {
        log_arquivo(dir_.path());
        dominios::com("jogo.test");
        ::setenv("QZ_TESTE_WS", "1", 1);
        // Opening and writing keep their full time-outs: a loaded machine may take seconds
        // for a TLS handshake. Only the relay's wait unit is short (and a test that waits for
        // a time-out shortens that one itself). A close waits longer for the server's answer
        // than the game's, so that a slow fixture still records the close frame (a socket cut
        // with its answer unread is reset, which may lose the frame on the server's side).
        net::Tempos t;
        t.escrita = 2000ms;
        t.fecho = 2000ms;
        t.decimo = 1ms;
        net::set_tempos(t);
    }
    void TearDown() override {
        net_.reset();
        espera_threads();
        const std::string l = log_texto();
        for (const char* s : {kTok, kSid, kChave, "chave%20secreta"})
            EXPECT_EQ(l.find(s), std::string::npos) << "the log shows " << s;
        net::set_tempos({});
        net::set_resolver({});
        ::unsetenv("QZ_TESTE_WS");
    }

    bool tls() const { return GetParam(); }
    std::string url(std::string_view path = "/ws") const {
        return tls() ? g_.wss(path) : g_.ws(path);
    }
    std::string log_texto() const { return test::read_file(dir_ / "jogo.log"); }

    net::Net& abre(Json hello = net::resume(kSid, kTok, "ana", "d1")) {
        net_.emplace(net::Net::connect(url(), std::move(hello)));
        return *net_;
    }

    // Collects what the connection delivers until `ok` holds or the time runs out.
    std::vector<net::In> recebe(const std::function<bool(const std::vector<net::In>&)>& ok,
                                std::chrono::milliseconds limite = 10s) {
        const auto fim = std::chrono::steady_clock::now() + limite;
        while (!ok(recebidos_) && std::chrono::steady_clock::now() < fim) {
            if (auto m = net_->rx.recv_timeout(5ms)) recebidos_.push_back(std::move(*m));
        }
        return recebidos_;
    }
    std::vector<net::In> ate_texto(std::chrono::milliseconds limite = 10s) {
        return recebe(
            [](const auto& v) {
                return !v.empty() && std::holds_alternative<net::In::Text>(v.back().v);
            },
            limite);
    }
    // What arrives within `d` on top of what was received.
    std::vector<net::In> por(std::chrono::milliseconds d) {
        return recebe([](const auto&) { return false; }, d);
    }

    test::TmpDir dir_;
    test::Game g_;
    std::optional<net::Net> net_;
    std::vector<net::In> recebidos_;
};

std::vector<std::string> kinds(const std::vector<net::In>& v) {
    std::vector<std::string> out;
    for (const auto& m : v) {
        if (auto* x = std::get_if<net::In::Msg>(&m.v))
            out.push_back(x->j.is_object() ? x->j.value("t", std::string("?")) : "?");
        else if (auto* s = std::get_if<net::St>(&m.v))
            out.push_back("st:" + s->from);
        else
            out.push_back("text:" + std::get<net::In::Text>(m.v).s);
    }
    return out;
}

size_t conta_linhas(const std::string& log, std::string_view prefixo) {
    size_t n = 0, p = 0;
    while ((p = log.find(prefixo, p)) != std::string::npos) {
        if (p == 0 || log[p - 1] == '\n') ++n;
        p += prefixo.size();
    }
    return n;
}

Json texto(const Json& j) {
    return Json{{"do", "text"}, {"data", j.dump()}};
}

// A free TCP port on loopback with nothing listening.
int porta_livre() {
    int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t n = sizeof a;
    ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &n);
    ::close(s);
    return ntohs(a.sin_port);
}

std::string hex(const Bytes& b) {
    std::string s;
    for (uint8_t c : b)
        s += fmt::format("{:02x}", c);
    return s;
}

// A server frame from `from` with one entry.
Bytes quadro(std::string_view from) {
    Bytes c = net::enc_st({net::StEnt{.id = "e", .weapon = "k5", .x = 1}}, 5);
    // Built by appending (GCC's bounds warning misreads an insert into a two-byte list).
    Bytes b;
    b.reserve(2 + from.size() + c.size());
    b.push_back(1);
    b.push_back(static_cast<uint8_t>(from.size()));
    for (char ch : from)
        b.push_back(static_cast<uint8_t>(ch));
    b.insert(b.end(), c.begin() + 1, c.end());
    return b;
}

} // namespace

INSTANTIATE_TEST_SUITE_P(WsEWss, Conexoes, ::testing::Values(false, true),
                         [](const auto& i) { return i.param ? "wss" : "ws"; });

TEST_P(Conexoes, FirstMessageAndClientHeaders) {
    const Json hello = net::resume(kSid, kTok, "ana", "d1", "b7");
    abre(hello);
    ASSERT_TRUE(g_.espera([](const auto& c) { return c.size() == 1 && c[0].msgs.size() == 1; }));
    const Conexao c = g_.conns().at(0);
    EXPECT_EQ(c.path, "/ws");
    EXPECT_EQ(c.textos().at(0), net::compacto(hello));
    EXPECT_EQ(c.headers.at("user-agent"),
              "Mozilla/5.0 (iPhone; CPU iPhone OS 16_0 like Mac OS X) AppleWebKit/605.1.15 (KHTML, "
              "like Gecko) QZMobileNativo/0.1 Mobile QZMobileApp/20261069");
    EXPECT_EQ(c.headers.at("origin"), "https://jogo.test");
    EXPECT_FALSE(c.headers.contains("sec-websocket-extensions"));
    const std::string l = log_texto();
    EXPECT_NE(l.find("net: conectando " + url() + " (resume)\n"), std::string::npos) << l;
    EXPECT_NE(l.find("net: conectado\n"), std::string::npos);
}

TEST_P(Conexoes, PingsAreAnsweredAheadOfTheQueue) {
    // A long read pass, so the pings are there within the pass that precedes the first send.
    net::Tempos t = net::tempos();
    t.passo = 300ms;
    net::set_tempos(t);
    g_.script("/ws", {{"open",
                       {texto({{"t", "pg"}}), texto({{"t", "pg"}, {"s", 17}}),
                        texto({{"t", "pg"}, {"s", "x"}}), texto({{"t", "ok"}})}}});
    auto& n = abre();
    n.send({{"t", "q"}});
    ASSERT_TRUE(g_.espera([](const auto& c) { return c.size() == 1 && c[0].msgs.size() == 5; }));
    auto tx = g_.conns().at(0).textos();
    const std::vector<std::string> pos = {R"({"t":"po","s":null})", R"({"t":"po","s":17})",
                                          R"({"t":"po","s":"x"})"};
    EXPECT_EQ(tx.at(1), pos[0]);
    std::vector<std::string> resto(tx.begin() + 2, tx.end());
    EXPECT_EQ(std::ranges::count(resto, pos[1]), 1);
    EXPECT_EQ(std::ranges::count(resto, pos[2]), 1);
    EXPECT_EQ(std::ranges::count(resto, std::string(R"({"t":"q"})")), 1);
    EXPECT_EQ(kinds(recebe([](const auto& v) { return !v.empty(); })),
              (std::vector<std::string>{"ok"}));
    EXPECT_EQ(kinds(por(100ms)), (std::vector<std::string>{"ok"}));
}

TEST_P(Conexoes, BundlesTextAndBinary) {
    const Bytes a = quadro("a"), b = quadro("b");
    Bytes pacote = {2, 2, 0, static_cast<uint8_t>(a.size()), 0};
    pacote.insert(pacote.end(), a.begin(), a.end());
    pacote.insert(pacote.end(), {static_cast<uint8_t>(b.size()), 0});
    pacote.insert(pacote.end(), b.begin(), b.end());
    g_.script("/ws", {{"open",
                       {texto(Json::parse(R"({"t":"sts","l":[{"t":"a"},{"t":"b"}]})")),
                        texto({{"t", "sts"}}),
                        texto({{"t", "sts"}, {"l", 5}}),
                        {{"do", "bin"}, {"hex", hex(pacote)}},
                        texto({{"t", "fim"}})}}});
    abre();
    auto v = recebe([](const auto& v) { return kinds(v).size() >= 5; });
    EXPECT_EQ(kinds(v), (std::vector<std::string>{"a", "b", "st:a", "st:b", "fim"}));
    auto& st = std::get<net::St>(v.at(2).v);
    EXPECT_EQ(st.t, 5.0);
    EXPECT_EQ(st.ents.at(0).weapon, "k5");
}

TEST_P(Conexoes, SlowTextArrivesWhole) {
    const std::string corpo = Json{{"t", "lento"}, {"text", std::string(3000, 'z')}}.dump();
    g_.script("/ws", {{"open", {{{"do", "trickle"}, {"data", corpo}, {"ms", 50}, {"n", 10}}}}});
    abre();
    auto v = recebe([](const auto& v) { return !v.empty(); });
    ASSERT_EQ(kinds(v), (std::vector<std::string>{"lento"}));
    EXPECT_EQ(std::get<net::In::Msg>(v[0].v).j["text"].get<std::string>().size(), 3000u);
    EXPECT_TRUE(kinds(por(100ms)).size() == 1);
}

TEST_P(Conexoes, JunkDoesNotHoldBackTheQueue) {
    g_.script("/ws",
              {{"open", {texto({{"t", "comecou"}}), {{"do", "junk"}, {"n", 1000}, {"ms", 2}}}}});
    auto& n = abre();
    recebe([](const auto& v) { return !v.empty(); });
    n.send({{"t", "q"}});
    // Either the queued message arrives during the flood, or the flood ends first: ordered by
    // the server's own records, with no bound on how long a loaded machine takes.
    auto q_em = [](const Conexao& c) {
        for (const Json& m : c.msgs)
            if (m.value("text", "") == R"({"t":"q"})") return m["at"].get<double>();
        return -1.0;
    };
    ASSERT_TRUE(g_.espera(
        [&](const auto& c) { return c.size() == 1 && (q_em(c[0]) >= 0 || c[0].junk_end >= 0); },
        60s));
    const Conexao c = g_.conns().at(0);
    const double q_at = q_em(c);
    ASSERT_GE(q_at, 0) << "the queued message waited for the junk to end";
    if (c.junk_end >= 0) {
        EXPECT_LT(q_at, c.junk_end);
    }
    EXPECT_EQ(kinds(por(50ms)), (std::vector<std::string>{"comecou"}));
}

TEST_P(Conexoes, OversizedTextOrBinaryEndsWithOneText) {
    for (bool bin : {false, true}) {
        recebidos_.clear();
        g_.script("/ws", {{"open", {{{"do", "big"}, {"bytes", (1 << 20) + 10}, {"bin", bin}}}}});
        abre();
        auto v = ate_texto();
        ASSERT_EQ(v.size(), 1u);
        EXPECT_EQ(std::get<net::In::Text>(v[0].v).s, "mensagem acima de 1048576 bytes");
        EXPECT_EQ(kinds(por(100ms)).size(), 1u);
        ASSERT_TRUE(g_.espera(
            [&](const auto& c) { return c.size() == (bin ? 2u : 1u) && !c.back().end.is_null(); }));
        EXPECT_EQ(g_.conns().back().end.value("close", Json()), 1009)
            << g_.conns().back().end.dump();
    }
}

TEST_P(Conexoes, BrokenFrameEndsWithOneText) {
    // Opcode 0xF is reserved: a protocol error, never a crash.
    g_.script("/ws", {{"open", {texto({{"t", "a"}}), {{"do", "raw"}, {"hex", "8f00"}}}}});
    abre();
    auto v = ate_texto();
    ASSERT_EQ(v.size(), 2u);
    EXPECT_EQ(kinds(v).at(0), "a");
    EXPECT_EQ(kinds(por(100ms)).size(), 2u);
    EXPECT_EQ(conta_linhas(log_texto(), "net: erro "), 1u);
}

TEST_P(Conexoes, LogsTwelveMessagesAndTheClose) {
    Json open = Json::array();
    open.push_back(texto({{"t", "m0"}, {"sid", kSid}, {"text", "oi"}}));
    open.push_back(texto({{"t", "m1"}, {"sid", kSid}}));
    open.push_back(texto({{"t", "pg"}}));
    open.push_back(texto({{"t", "m2\nnet: falso"}}));
    for (int i = 3; i < 13; ++i)
        open.push_back(texto({{"t", fmt::format("m{}", i)}}));
    open.push_back({{"do", "close"}, {"code", 4000}, {"reason", "bye"}});
    g_.script("/ws", {{"open", open}});
    abre();
    auto v = ate_texto();
    ASSERT_EQ(v.size(), 14u);
    EXPECT_EQ(std::get<net::In::Text>(v.back().v).s, "bye");
    EXPECT_EQ(kinds(por(100ms)).size(), 14u);
    const std::string l = log_texto();
    EXPECT_EQ(conta_linhas(l, "net: <- "), 12u) << l;
    EXPECT_NE(l.find("net: <- m0 oi\n"), std::string::npos);
    EXPECT_NE(l.find("net: <- m1 sid\n"), std::string::npos);
    EXPECT_NE(l.find("net: <- m2\\x0anet: falso \n"), std::string::npos) << l;
    EXPECT_NE(l.find("net: <- m11 \n"), std::string::npos);
    EXPECT_EQ(l.find("net: <- m12"), std::string::npos);
    EXPECT_EQ(conta_linhas(l, "net: falso"), 0u);
    EXPECT_NE(l.find("net: fechou 4000 \"bye\"\n"), std::string::npos) << l;
}

// The fixture stops reading after its close frame and cuts TCP: the close frame still decides
// (over ws the cut is a reset, over wss a truncated stream).
TEST_P(Conexoes, CloseWithoutCodeGivesAnEmptyText) {
    g_.script("/ws", {{"open", {{{"do", "close"}}}}});
    abre();
    auto v = ate_texto();
    ASSERT_EQ(v.size(), 1u);
    EXPECT_EQ(std::get<net::In::Text>(v[0].v).s, "");
    EXPECT_NE(log_texto().find("net: fechou sem quadro\n"), std::string::npos) << log_texto();
}

TEST_P(Conexoes, DroppedHandleClosesWithoutCodeAndEndsTheRelay) {
    g_.script("/ws", {{"on", {{"resume", {texto({{"t", "srly"}, {"u", "/r"}, {"k", kChave}})}}}}});
    abre();
    ASSERT_TRUE(g_.espera([](const auto& c) { return c.size() == 2; }));
    std::this_thread::sleep_for(50ms); // the relay registers its sender
    net_.reset();
    ASSERT_TRUE(g_.espera(
        [](const auto& c) { return c.size() == 2 && !c[0].end.is_null() && !c[1].end.is_null(); }));
    for (const Conexao& c : g_.conns())
        EXPECT_EQ(c.end.value("close", Json()), 1005) << c.path << " " << c.end.dump(); // no code
}

TEST_P(Conexoes, SilentHandshakeTimesOut) {
    net::Tempos t = net::tempos();
    t.aperto = 300ms;
    net::set_tempos(t);
    g_.script("/ws", {{"silent", true}});
    const auto t0 = std::chrono::steady_clock::now();
    abre();
    auto v = ate_texto();
    ASSERT_EQ(v.size(), 1u);
    EXPECT_EQ(std::get<net::In::Text>(v[0].v).s, "conexao: tempo esgotado no aperto de mao");
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 5s);
    EXPECT_NE(log_texto().find("net: falhou tempo esgotado no aperto de mao\n"), std::string::npos);
}

TEST_P(Conexoes, RelayCarriesTheOwnFramesBothWays) {
    const Bytes dele = quadro("r1");
    g_.script("/ws", {{"on", {{"resume", {texto({{"t", "srly"}, {"u", "/r"}, {"k", kChave}})}}}}});
    g_.script("/ws/r",
              {{"open", {{{"do", "wait"}, {"ms", 100}}, {{"do", "bin"}, {"hex", hex(dele)}}}}});
    auto& n = abre();
    ASSERT_TRUE(g_.espera([](const auto& c) { return c.size() == 2; }));
    const Conexao r = g_.conns().at(1);
    EXPECT_EQ(r.path, "/ws/r");
    EXPECT_EQ(r.query, "k=chave%20secreta");
    EXPECT_EQ(r.headers.at("origin"), "https://jogo.test");
    EXPECT_TRUE(r.headers.at("user-agent").ends_with(" QZMobileApp/20261069"));
    auto v = recebe([](const auto& v) { return !v.empty(); });
    EXPECT_EQ(kinds(v), (std::vector<std::string>{"st:r1"}));

    // Once registered, the own frames go to the relay only.
    ASSERT_TRUE(recebe([](const auto&) { return false; }, 100ms).size() == 1);
    std::vector<Bytes> enviados;
    for (int i = 0; i < 3; ++i) {
        std::vector<net::StEnt> e = {net::StEnt{.id = "eu", .x = float(i)}};
        enviados.push_back(net::enc_st(e, 100 + i));
        n.send_st(e, 100 + i);
    }
    ASSERT_TRUE(g_.espera([](const auto& c) { return c.size() == 2 && c[1].bins().size() == 3; }));
    EXPECT_EQ(g_.conns().at(1).bins(), enviados);
    EXPECT_TRUE(g_.conns().at(0).bins().empty());
    EXPECT_NE(log_texto().find("srly: conectado\n"), std::string::npos);
}

TEST_P(Conexoes, SameRelayIgnoredNewOneReplacesForeignRefused) {
    const std::string outro = g_.novo_host();
    const std::string esquema = tls() ? "wss://" : "ws://";
    g_.script("/ws",
              {{"on",
                {{"resume", {texto({{"t", "srly"}, {"u", "/r"}, {"k", "k1"}})}},
                 {"mesmo", {texto({{"t", "srly"}, {"u", "/r"}, {"k", "k2"}})}},
                 {"fora", {texto({{"t", "srly"}, {"u", esquema + outro + "/x"}, {"k", "k3"}})}},
                 {"novo", {texto({{"t", "srly"}, {"u", "/r2"}, {"k", "k4"}})}}}}});
    auto& n = abre();
    ASSERT_TRUE(g_.espera([](const auto& c) { return c.size() == 2; }));
    n.send({{"t", "mesmo"}});
    n.send({{"t", "fora"}});
    ASSERT_TRUE(
        g_.espera([](const auto& c) { return c.size() == 1 + 1 && c[0].msgs.size() == 3; }));
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(g_.conns().size(), 2u); // the same path is not opened again
    EXPECT_TRUE(g_.conns_de(outro).empty());
    EXPECT_EQ(conta_linhas(log_texto(), "srly: endereco recusado "), 1u);
    // The refused request left the running relay alone: it is open and takes the own frames.
    EXPECT_TRUE(g_.conns().at(1).end.is_null()) << g_.conns().at(1).end.dump();
    ASSERT_TRUE(g_.espera([&](const auto& c) {
        n.send_st({net::StEnt{.id = "eu"}}, 1);
        return c.size() == 2 && !c[1].bins().empty();
    }));
    n.send({{"t", "novo"}});
    ASSERT_TRUE(g_.espera([](const auto& c) {
        return c.size() == 3 && c[2].path == "/ws/r2" && !c[1].end.is_null();
    }));
    EXPECT_EQ(g_.conns().at(1).end.value("close", Json()), 1005);
}

TEST_P(Conexoes, Relay4003EndsAndFramesReturnToMain) {
    g_.script("/ws", {{"on", {{"resume", {texto({{"t", "srly"}, {"u", "/r"}, {"k", "k"}})}}}}});
    g_.script("/ws/r",
              {{"open", {{{"do", "wait"}, {"ms", 50}}, {{"do", "close"}, {"code", 4003}}}}});
    auto& n = abre();
    ASSERT_TRUE(g_.espera([](const auto& c) { return c.size() == 2 && !c[1].end.is_null(); }));
    std::this_thread::sleep_for(100ms);
    n.send_st({net::StEnt{.id = "eu"}}, 1);
    ASSERT_TRUE(g_.espera([](const auto& c) { return c[0].bins().size() == 1; }));
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(g_.conns().size(), 2u); // no retry
    EXPECT_NE(log_texto().find("srly: fechou 4003 \"\"\n"), std::string::npos) << log_texto();
}

TEST_P(Conexoes, RelayClosedOtherwiseIsRetried) {
    // A close with 4002, and one without a code, which also cuts TCP.
    const std::pair<Json, std::string> casos[] = {
        {{{"do", "close"}, {"code", 4002}}, "srly: fechou 4002 \"\"\n"},
        {{{"do", "close"}}, "srly: fechou sem quadro\n"},
    };
    for (const auto& [fecho, linha] : casos) {
        SCOPED_TRACE(linha);
        g_ = test::Game();
        g_.script("/ws", {{"on", {{"resume", {texto({{"t", "srly"}, {"u", "/r"}, {"k", "k"}})}}}}});
        g_.script("/ws/r", {{"conns", {{{"open", {fecho}}}, Json::object()}}});
        abre();
        ASSERT_TRUE(g_.espera([](const auto& c) { return c.size() == 3; }, 20s));
        const auto c = g_.conns();
        EXPECT_EQ(c[2].path, "/ws/r");
        EXPECT_GE(c[2].t0 - c[1].t0, 0.015); // the first wait: 15 tenths of the (shortened) unit
        EXPECT_NE(log_texto().find(linha), std::string::npos) << log_texto();
        net_.reset();
        espera_threads();
    }
}

TEST_P(Conexoes, NineRelayFailuresWithGrowingWaits) {
    g_.script("/ws", {{"on", {{"resume", {texto({{"t", "srly"}, {"u", "/r"}, {"k", "k"}})}}}}});
    g_.script("/ws/r", {{"status", 503}});
    abre();
    ASSERT_TRUE(g_.espera([](const auto& c) { return c.size() == 10; }, 60s));
    // The relay thread gives up after its ninth attempt; the connection thread stays.
    const auto fim = std::chrono::steady_clock::now() + 30s;
    while (net::threads_vivas() > 1 && std::chrono::steady_clock::now() < fim)
        std::this_thread::sleep_for(5ms);
    ASSERT_EQ(net::threads_vivas(), 1);
    const auto c = g_.conns();
    ASSERT_EQ(c.size(), 10u); // the main connection and nine attempts
    // Each wait lies between the server's records of two attempts, so it bounds their gap
    // from below however slow the machine is: 15 tenths more per attempt.
    for (size_t k = 1; k < 9; ++k)
        EXPECT_GE(c[k + 1].t0 - c[k].t0, 0.015 * double(k)) << "wait " << k;
    EXPECT_EQ(conta_linhas(log_texto(), "srly: falhou "), 9u);
    // The game gets nothing from the relay, and the main connection goes on.
    EXPECT_TRUE(recebe([](const auto&) { return false; }, 50ms).empty());
    EXPECT_TRUE(g_.conns().at(0).end.is_null());
}

TEST_P(Conexoes, ReplacedRelayEndingLateLeavesItsSuccessor) {
    net::Tempos t = net::tempos();
    t.fecho = 600ms; // how long the deaf relay's close waits
    net::set_tempos(t);
    g_.script("/ws", {{"on",
                       {{"resume", {texto({{"t", "srly"}, {"u", "/r"}, {"k", "k1"}})}},
                        {"troca", {texto({{"t", "srly"}, {"u", "/r2"}, {"k", "k2"}})}}}}});
    g_.script("/ws/r", {{"open", {{{"do", "deaf"}}}}});
    auto& n = abre();
    ASSERT_TRUE(g_.espera([](const auto& c) { return c.size() == 2; }));
    std::this_thread::sleep_for(50ms);
    n.send({{"t", "troca"}});
    ASSERT_TRUE(g_.espera([](const auto& c) { return c.size() == 3; }));
    // The old relay gives up on its close after 600 ms and leaves the slot.
    std::this_thread::sleep_for(1200ms);
    n.send_st({net::StEnt{.id = "eu"}}, 1);
    ASSERT_TRUE(g_.espera([](const auto& c) { return c[2].bins().size() == 1; }, 3s));
    EXPECT_TRUE(g_.conns().at(0).bins().empty());
}

TEST_P(Conexoes, ManyRelayRequestsKeepAtMostTwoRelayThreads) {
    Json pedidos = Json::array();
    for (int i = 0; i < 200; ++i)
        pedidos.push_back(texto({{"t", "srly"}, {"u", fmt::format("/r{}", i)}, {"k", "k"}}));
    g_.script("/ws", {{"on", {{"resume", pedidos}}}});
    auto& n = abre();
    // The count is read every millisecond while the requests arrive, and the server's records
    // every tenth of a second until the newest relay has reached it.
    int maximo = 0;
    auto ultimo = [](const std::vector<Conexao>& c) {
        return std::ranges::any_of(c, [](const Conexao& x) { return x.path == "/ws/r199"; });
    };
    bool chegou = false;
    for (const auto fim = std::chrono::steady_clock::now() + 60s;
         !chegou && std::chrono::steady_clock::now() < fim;) {
        for (int i = 0; i < 100; ++i) {
            maximo = std::max(maximo, net::relays_vivos());
            std::this_thread::sleep_for(1ms);
        }
        chegou = ultimo(g_.conns());
    }
    ASSERT_TRUE(chegou);
    // The replaced relays end at once (a pass, or a 20 ms slice of an opening), so only the
    // newest is left within a second; the bound allows for a loaded machine.
    const auto fim = std::chrono::steady_clock::now() + 10s;
    while (net::relays_vivos() > 1 && std::chrono::steady_clock::now() < fim) {
        maximo = std::max(maximo, net::relays_vivos());
        std::this_thread::sleep_for(1ms);
    }
    EXPECT_EQ(net::relays_vivos(), 1);
    EXPECT_LE(maximo, 2);
    // Every replaced relay that reached the server was closed; the newest takes the frames
    // once it has connected.
    ASSERT_TRUE(g_.espera([](const auto& c) {
        return std::ranges::all_of(c, [](const Conexao& x) {
            return x.path == "/ws" || x.path == "/ws/r199" || !x.end.is_null();
        });
    }));
    ASSERT_TRUE(g_.espera([&](const auto& c) {
        n.send_st({net::StEnt{.id = "eu"}}, 1);
        return std::ranges::any_of(
            c, [](const Conexao& x) { return x.path == "/ws/r199" && !x.bins().empty(); });
    }));
}

TEST_P(Conexoes, ReplacedRelayEndsWhileItConnects) {
    // A handshake time-out far beyond the bound below, also for a slow TLS handshake of the
    // main connection on a loaded machine.
    net::Tempos t = net::tempos();
    t.aperto = 30s;
    net::set_tempos(t);
    g_.script("/ws", {{"on",
                       {{"resume", {texto({{"t", "srly"}, {"u", "/r"}, {"k", "k1"}})}},
                        {"troca", {texto({{"t", "srly"}, {"u", "/r2"}, {"k", "k2"}})}}}}});
    g_.script("/ws/r", {{"silent", true}}); // the handshake is never answered
    auto& n = abre();
    ASSERT_TRUE(g_.espera([](const auto& c) { return c.size() == 2; }, 40s));
    ASSERT_EQ(net::relays_vivos(), 1);
    n.send({{"t", "troca"}});
    ASSERT_TRUE(g_.espera([](const auto& c) { return c.size() == 3; }, 40s));
    // The replaced relay ends at once instead of waiting for its handshake's time-out; the
    // bound allows for a loaded machine.
    const auto fim = std::chrono::steady_clock::now() + 10s;
    while (net::relays_vivos() > 1 && std::chrono::steady_clock::now() < fim)
        std::this_thread::sleep_for(1ms);
    EXPECT_EQ(net::relays_vivos(), 1);
    EXPECT_EQ(g_.conns().at(2).path, "/ws/r2");
    EXPECT_EQ(conta_linhas(log_texto(), "srly: falhou "), 0u);
}

// ---- time-outs ----

// A message that stops halfway ends the connection; one that keeps coming slowly, or a pause
// after a control frame, does not.
TEST_P(Conexoes, MessageStalledHalfwayEndsTheConnection) {
    net::Tempos t = net::tempos();
    t.parado = 500ms;
    net::set_tempos(t);
    // Slices a tenth of a second apart over a second and a half; a pause of 1.2 s after a ping.
    const std::string lento = Json{{"t", "lento"}, {"text", std::string(2000, 'z')}}.dump();
    g_.script("/ws", {{"open",
                       {{{"do", "trickle"}, {"data", lento}, {"ms", 1500}, {"n", 15}},
                        {{"do", "raw"}, {"hex", "8900"}},
                        {{"do", "wait"}, {"ms", 1200}},
                        texto({{"t", "b"}}),
                        // A text frame of 1000 bytes that stops after 10.
                        {{"do", "raw"}, {"hex", "817e03e8" + std::string(20, '7')}}}}});
    abre();
    const auto v = ate_texto(20s);
    EXPECT_EQ(kinds(v), (std::vector<std::string>{
                            "lento", "b",
                            "text:tempo esgotado: nenhum byte em 0.5 s no meio de uma mensagem"}));
    EXPECT_NE(log_texto().find(
                  "net: erro tempo esgotado: nenhum byte em 0.5 s no meio de uma mensagem\n"),
              std::string::npos)
        << log_texto();
    EXPECT_TRUE(g_.espera([](const auto& c) { return c.size() == 1 && !c[0].end.is_null(); }));
}

// While a match is played a silent server ends the connection; messages keep it, and outside
// a match silence is no fault.
TEST_P(Conexoes, SilentServerEndsTheConnectionOnlyWhilePlaying) {
    net::Tempos t = net::tempos();
    t.ocioso = 1000ms;
    net::set_tempos(t);
    Json doze = Json::array();
    for (int i = 0; i < 12; ++i) {
        doze.push_back({{"do", "wait"}, {"ms", 100}});
        doze.push_back(texto({{"t", "x"}}));
    }
    g_.script("/ws", {{"open", {texto({{"t", "a"}})}}, {"on", {{"joga", doze}}}});
    auto& n = abre();
    EXPECT_EQ(kinds(recebe([](const auto& v) { return !v.empty(); })),
              (std::vector<std::string>{"a"}));
    EXPECT_EQ(kinds(por(2500ms)), (std::vector<std::string>{"a"})); // no match: no time-out
    n.vigia(true);
    n.send({{"t", "joga"}});
    const auto t0 = std::chrono::steady_clock::now();
    const auto v = ate_texto(20s);
    std::vector<std::string> esperado = {"a"};
    esperado.insert(esperado.end(), 12, "x");
    esperado.push_back("text:tempo esgotado: nenhuma mensagem em 1 s");
    EXPECT_EQ(kinds(v), esperado);
    EXPECT_GE(std::chrono::steady_clock::now() - t0, 2200ms); // twelve tenths, then a second
    EXPECT_NE(log_texto().find("net: erro tempo esgotado: nenhuma mensagem em 1 s\n"),
              std::string::npos)
        << log_texto();
    ASSERT_TRUE(g_.espera([](const auto& c) { return c.size() == 1 && !c[0].end.is_null(); }));
}

// A dropped handle ends the thread within about a second, also when the server stopped halfway
// through a message and reads nothing more, so that the close is never answered.
TEST_P(Conexoes, DroppedHandleEndsTheThreadSoonAlsoMidMessage) {
    // The game's close wait, and a write time-out far beyond the bound below (the close used
    // to wait for it).
    net::Tempos t = net::tempos();
    t.fecho = net::Tempos{}.fecho;
    t.escrita = 30s;
    net::set_tempos(t);
    g_.script("/ws", {{"on",
                       {{"resume",
                         {texto({{"t", "srly"}, {"u", "/r"}, {"k", "k"}}),
                          {{"do", "raw"}, {"hex", "817e03e8" + std::string(20, '7')}},
                          {{"do", "deaf"}}}}}}});
    abre();
    ASSERT_TRUE(g_.espera([](const auto& c) { return c.size() == 2; }, 40s));
    std::this_thread::sleep_for(200ms);
    const auto t0 = std::chrono::steady_clock::now();
    net_.reset();
    // About half a second for the close; the bound allows for a loaded machine.
    while (net::threads_vivas() > 0 && std::chrono::steady_clock::now() - t0 < 10s)
        std::this_thread::sleep_for(1ms);
    EXPECT_EQ(net::threads_vivas(), 0);
}

// ---- protocol ----

TEST_P(Conexoes, AnswerWithAnythingNotOfferedFailsTheOpening) {
    const std::pair<Json, std::string> casos[] = {
        {{{"Sec-WebSocket-Extensions", "permessage-deflate"}},
         "conexao: extensao nao oferecida: permessage-deflate"},
        {{{"Sec-WebSocket-Protocol", "chat"}}, "conexao: subprotocolo nao oferecido: chat"},
    };
    for (const auto& [cabecalhos, erro] : casos) {
        SCOPED_TRACE(erro);
        g_ = test::Game();
        recebidos_.clear();
        g_.script("/ws", {{"headers", cabecalhos}, {"open", {texto({{"t", "a"}})}}});
        abre();
        EXPECT_EQ(kinds(ate_texto()), (std::vector<std::string>{"text:" + erro}));
        ASSERT_TRUE(g_.espera([](const auto& c) { return c.size() == 1 && !c[0].end.is_null(); }));
        EXPECT_TRUE(g_.conns().at(0).msgs.empty()); // not even the first message
    }
}

// A server that breaks the protocol: the client fails the connection with a close whose code
// the log and the game's text name, beside the cause (not what the teardown after it gave).
TEST_P(Conexoes, ProtocolViolationReportsItsCauseAndCloseCode) {
    const std::pair<const char*, int> casos[] = {
        {"8f00", 1002},   // a reserved opcode
        {"0900", 1002},   // a fragmented ping
        {"8101ff", 1007}, // a text that is not UTF-8
    };
    for (const auto& [quadro, codigo] : casos) {
        SCOPED_TRACE(quadro);
        g_ = test::Game();
        recebidos_.clear();
        g_.script("/ws", {{"open", {{{"do", "raw"}, {"hex", quadro}}}}});
        abre();
        const auto v = ate_texto();
        ASSERT_EQ(v.size(), 1u);
        const std::string e = std::get<net::In::Text>(v[0].v).s;
        EXPECT_TRUE(e.starts_with("The WebSocket ")) << e;
        EXPECT_TRUE(e.ends_with(fmt::format(" (fechada com {})", codigo))) << e;
        EXPECT_NE(log_texto().find("net: erro " + e + "\n"), std::string::npos) << log_texto();
        ASSERT_TRUE(g_.espera([](const auto& c) { return c.size() == 1 && !c[0].end.is_null(); }));
        EXPECT_EQ(g_.conns().at(0).end.value("close", Json()), codigo) << g_.conns()[0].end.dump();
        net_.reset();
        espera_threads();
    }
}

// ---- opening failures ----

// Also a failed check waits for the threads, so that no thread outlives the test's process.
class ConexaoAbertura : public ::testing::Test {
  protected:
    void TearDown() override { espera_threads(); }
};

TEST_F(ConexaoAbertura, WsWithoutTheSwitchIsRefused) {
    test::Game g;
    ::unsetenv("QZ_TESTE_WS");
    net::Net n = net::Net::connect(g.ws("/ws"), net::hello("a", "", "d"));
    auto m = n.rx.recv_timeout(5s);
    ASSERT_TRUE(m);
    EXPECT_TRUE(std::get<net::In::Text>(m->v).s.starts_with("ws:// sem QZ_TESTE_WS=1"));
    EXPECT_FALSE(n.rx.recv_timeout(100ms));
    EXPECT_TRUE(g.conns().empty());
}

TEST_F(ConexaoAbertura, CertificateForAnotherName) {
    test::Game g;
    const std::string nome = "jogo.outro.test";
    g.mapeia(nome);
    net::Net n = net::Net::connect("wss://" + nome + "/ws", net::hello("a", "", "d"));
    auto m = n.rx.recv_timeout(10s);
    ASSERT_TRUE(m);
    const std::string e = std::get<net::In::Text>(m->v).s;
    EXPECT_TRUE(e.starts_with("conexao: ")) << e;
    EXPECT_TRUE(g.conns_de(nome).empty());
}

TEST_F(ConexaoAbertura, UnknownHost) {
    net::Net n = net::Net::connect("wss://nao-existe.invalid/ws", net::hello("a", "", "d"));
    auto m = n.rx.recv_timeout(30s);
    ASSERT_TRUE(m);
    EXPECT_TRUE(std::get<net::In::Text>(m->v).s.starts_with("conexao: dns nao-existe.invalid: "))
        << std::get<net::In::Text>(m->v).s;
}

TEST_F(ConexaoAbertura, ResolverOrderLastFailureAndBrackets) {
    ::setenv("QZ_TESTE_WS", "1", 1);
    ::unsetenv("QZ_CONNECT_TO");
    std::vector<std::string> pedidos;
    net::set_resolver([&](const std::string& host) -> Res<std::vector<std::string>> {
        pedidos.push_back(host);
        return std::vector<std::string>{"::1", "127.0.0.1"};
    });
    const int p = porta_livre();
    net::Net n = net::Net::connect(fmt::format("ws://[::1]:{}/ws", p), net::hello("a", "", "d"));
    auto m = n.rx.recv_timeout(10s);
    net::set_resolver({});
    ASSERT_TRUE(m);
    const std::string e = std::get<net::In::Text>(m->v).s;
    // IPv4 first, so the IPv6 address failed last and is the one reported.
    EXPECT_TRUE(e.starts_with(fmt::format("conexao: [::1]:{}: ", p))) << e;
    EXPECT_EQ(pedidos, (std::vector<std::string>{"::1"}));

    net::set_resolver([](const std::string&) -> Res<std::vector<std::string>> {
        return std::vector<std::string>{};
    });
    net::Net v = net::Net::connect("ws://vazio.test/ws", net::hello("a", "", "d"));
    auto w = v.rx.recv_timeout(10s);
    net::set_resolver({});
    ASSERT_TRUE(w);
    EXPECT_EQ(std::get<net::In::Text>(w->v).s, "conexao: sem endereco para vazio.test");
    ::unsetenv("QZ_TESTE_WS");
}

TEST_F(ConexaoAbertura, ConnectToEntries) {
    ::setenv("QZ_CONNECT_TO",
             "a.test:443:127.0.0.1:9000,bad,x.test:99999:y:1,[::1]:80:[::2]:81,::127.0.0.2:", 1);
    const auto d = http::desvios();
    ASSERT_EQ(d.size(), 3u);
    EXPECT_EQ(d[1].host, "::1");
    EXPECT_EQ(d[1].para_host, "::2");
    using D = std::pair<std::string, uint16_t>;
    EXPECT_EQ(http::destino("a.test", 443), (D{"127.0.0.1", 9000}));
    EXPECT_EQ(http::destino("A.Test", 443), (D{"127.0.0.1", 9000}));
    EXPECT_EQ(http::destino("::1", 80), (D{"::2", 81}));
    // The first entry that matches wins; an empty host or port matches any.
    EXPECT_EQ(http::destino("a.test", 80), (D{"127.0.0.2", 80}));
    EXPECT_EQ(http::destino("b.test", 8443), (D{"127.0.0.2", 8443}));
    ::unsetenv("QZ_CONNECT_TO");
    EXPECT_EQ(http::destino("b.test", 8443), (D{"b.test", 8443}));
}
