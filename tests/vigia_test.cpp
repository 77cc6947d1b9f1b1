// The finish deadline and the join watch of a contract game, on a session whose connection is
// the test's pair of channels and on clocks the test moves.
#include <gtest/gtest.h>

#include <string>

#include "app/app.h"
#include "base/log.h"
#include "net/dominios.h"
#include "support/sessao_falsa.h"
#include "support/tmpdir.h"

using namespace qz;

namespace {

using P = online::SessionPhase;

const char* kContrato =
    R"({"url":"https://qz.test/jogo?net=1","sid":"s1","edge":"wss://qz.test/ws",)"
    R"("bat":{"u":"wss://qz.test/b1","k":"tk"}})";

// A game started from a contract file at the test's clock, joining session "s1".
class Vigia : public testing::Test {
  protected:
    test::TmpDir logs;
    std::optional<test::SessaoFalsa> f;
    std::string caminho;

    void SetUp() override {
        log_arquivo(logs.path());
        // The contract's servers are on the domain list, so its battle server is taken.
        dominios::Lista l = dominios::Lista::padrao();
        l.d = {"qz.test"};
        dominios::instala(l, "qz.test");
        net::set_resolver([](const std::string&) -> Res<std::vector<std::string>> {
            return std::unexpected(std::string("sem rede"));
        });
        f.emplace();
        caminho = f->raiz / "partida.json";
        test::write_file(caminho, kContrato);
        f->app->match.contract = app::Ficha{
            .contrato = *partida::Contrato::parse(kContrato),
            .contract_path = caminho,
            .finish_msg = {},
            .link_start = f->relogio.mono,
            .finish_at = std::nullopt,
            .delete_contract = true,
            .hybrid_done = false,
        };
    }
    void TearDown() override {
        if (f) f->s().net.close();
        f.reset();
        net::set_resolver({});
        dominios::reset_para_teste();
    }
    app::App& a() { return *f->app; }
    app::Ficha& ficha() { return *a().match.contract; }
    // One frame's watch at the test's clock, `s` seconds after the start.
    void quadro_em(double s) {
        f->relogio.mono = ficha().link_start + s;
        a().fim_tick(f->relogio.mono);
        a().hib_tick(f->relogio.mono);
    }
    std::string linhas() { return test::read_file(logs / "jogo.log"); }
};

} // namespace

TEST(VigiaSemContrato, NeverEndsTheGame) {
    test::SessaoFalsa f;
    for (P::Kind k : {P::Resuming, P::Rejoining, P::Failed}) {
        f.s().phase = {k, "x"};
        f.relogio.anda(100);
        f.app->fim_tick(f.relogio.mono);
        f.app->hib_tick(f.relogio.mono);
        EXPECT_FALSE(f.app->ended);
    }
}

TEST_F(Vigia, ADeadlineEqualToNowHasPassed) {
    ficha().finish_at = ficha().link_start + 1;
    quadro_em(0.999);
    EXPECT_FALSE(a().ended);
    quadro_em(1);
    EXPECT_TRUE(a().ended);
    EXPECT_FALSE(test::exists(caminho));
    EXPECT_EQ(f->enviados(), std::vector<std::string>{"close"});
}

TEST_F(Vigia, AJoinGetsFortySeconds) {
    for (P::Kind k : {P::Resuming, P::Rejoining}) {
        SCOPED_TRACE(k);
        SetUp();
        f->s().phase = {k, {}};
        f->s().sid = "s1";
        quadro_em(39.9);
        EXPECT_FALSE(ficha().finish_at);
        quadro_em(40.0);
        ASSERT_TRUE(ficha().finish_at);
        EXPECT_EQ(ficha().finish_msg, "Partida não encontrada.");
        EXPECT_NE(linhas().find("hibrido: Partida não encontrada.\n"), std::string::npos);
        quadro_em(43.9);
        EXPECT_FALSE(a().ended);
        EXPECT_TRUE(test::exists(caminho));
        quadro_em(44.0);
        EXPECT_TRUE(a().ended);
        EXPECT_FALSE(test::exists(caminho));
        TearDown();
    }
}

TEST_F(Vigia, NoWatchWhileAWorldLoadsOrOutsideTheJoin) {
    f->s().phase = {P::Resuming, {}};
    auto [tx, rx] = chan<world::Resultado>();
    a().match.world_rx = std::move(rx);
    quadro_em(100);
    EXPECT_FALSE(ficha().finish_at);
    a().match.world_rx = {};
    for (P::Kind k : {P::Connecting, P::Lobby, P::Room, P::Playing}) {
        f->s().phase = {k, {}};
        quadro_em(100);
        EXPECT_FALSE(ficha().finish_at) << k;
    }
}

TEST_F(Vigia, WelcomedIntoAnotherSessionEndsAtOnce) {
    f->s().phase = {P::Rejoining, {}};
    f->s().sid = "s2";
    quadro_em(1);
    ASSERT_TRUE(ficha().finish_at);
    EXPECT_DOUBLE_EQ(*ficha().finish_at, f->relogio.mono + 4);
    EXPECT_EQ(ficha().finish_msg, "Partida não encontrada.");
    // While only resuming, the session id is not the server's answer yet.
    SetUp();
    f->s().phase = {P::Resuming, {}};
    f->s().sid = "s2";
    quadro_em(1);
    EXPECT_FALSE(ficha().finish_at);
}

TEST_F(Vigia, OneFallbackFromTheBattleServerThenTheEnd) {
    setenv("QZ_SERVER", "wss://eu:senha@qz.test/ws?tok=segredo", 1);
    f->s().phase = {P::Failed, "batalha fora"};
    quadro_em(2);
    EXPECT_TRUE(ficha().hybrid_done);
    EXPECT_FALSE(ficha().finish_at);
    EXPECT_EQ(f->s().phase.kind, P::Resuming);
    EXPECT_EQ(f->s().url, "wss://eu:senha@qz.test/ws?tok=segredo");
    EXPECT_FALSE(f->s().battle_key);
    const std::string l = linhas();
    EXPECT_NE(
        l.find("hibrido: batalha falhou (batalha fora), indo pelo principal wss://qz.test/ws\n"),
        std::string::npos)
        << l;
    EXPECT_EQ(l.find("senha"), std::string::npos);
    EXPECT_EQ(l.find("segredo"), std::string::npos);
    unsetenv("QZ_SERVER");

    f->s().phase = {P::Failed, "principal fora"};
    quadro_em(3);
    ASSERT_TRUE(ficha().finish_at);
    EXPECT_EQ(ficha().finish_msg, "principal fora");
    EXPECT_NE(linhas().find("hibrido: principal fora\n"), std::string::npos);
}

TEST_F(Vigia, AFailureWithAWorldOrWithoutATicketEndsAtOnce) {
    a().match.loaded = std::make_unique<world::Loaded>();
    f->s().phase = {P::Failed, "caiu"};
    quadro_em(1);
    EXPECT_FALSE(ficha().hybrid_done);
    EXPECT_EQ(ficha().finish_msg, "caiu");

    SetUp();
    ficha().contrato.bat.reset();
    f->s().phase = {P::Failed, "caiu"};
    quadro_em(1);
    EXPECT_FALSE(ficha().hybrid_done);
    EXPECT_EQ(ficha().finish_msg, "caiu");
}

TEST_F(Vigia, TerminarBringsTheEndForwardAndKeepsTheText) {
    f->s().phase = {P::Resuming, {}};
    quadro_em(40);
    a().terminar();
    EXPECT_DOUBLE_EQ(*ficha().finish_at, f->relogio.mono + 0.3);
    EXPECT_EQ(ficha().finish_msg, "Partida não encontrada.");
    quadro_em(40.3);
    EXPECT_TRUE(a().ended);
}

TEST_F(Vigia, ARecoveredSessionKeepsTheDeadline) {
    f->s().phase = {P::Failed, "caiu"};
    ficha().hybrid_done = true;
    quadro_em(1);
    const double fim = *ficha().finish_at;
    f->s().phase = {P::Playing, {}};
    quadro_em(2);
    EXPECT_EQ(*ficha().finish_at, fim);
    EXPECT_EQ(ficha().finish_msg, "caiu");
    quadro_em(5);
    EXPECT_TRUE(a().ended);
}
