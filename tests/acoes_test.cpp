// What taps do: the chat line and radio call that reach the server, the radio call heard and
// shown, the create-room form, the room and home ids, the pairing code and the home's options.
// The session's connection is a channel the test reads.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "app/app.h"
#include "base/log.h"
#include "support/sessao_falsa.h"
#include "ui/entrada.h"

using namespace qz;

namespace {

// An app over a fake session with a known player: id "eu", team 1, nick "ana". `f` must be
// declared before `a`, which binds to the app inside it while the members are initialised in
// order.
struct Taps {
    test::SessaoFalsa f;
    app::App& a = *f.app;
    Taps() {
        f.s().my_id = "eu";
        f.s().team = 1;
        f.s().account.nick = "ana";
    }
    void taps(std::initializer_list<std::string_view> ids) {
        for (std::string_view id : ids)
            a.on_tap(id);
    }
    // The texts sent, parsed.
    std::vector<Json> enviados() {
        // Takes what was sent since the last call, which is why later checks find their message at
        // index 0. "close" marks a closed connection and is not JSON, so it is wrapped as a string
        // and dumps with quotes.
        std::vector<Json> r;
        for (const std::string& t : f.enviados())
            r.push_back(t == "close" ? Json("close") : Json::parse(t));
        return r;
    }
};

} // namespace

TEST(Acoes, TheChatLineReachesTheServer) {
    Taps t;
    // Closed, the entry takes nothing.
    t.taps({"cht:ka", "cht:ok"});
    EXPECT_TRUE(t.enviados().empty());

    t.a.entrada.chat = entrada::Chat{};
    // Typed with a leading blank. Shift lasts for one key: it is off again after the capital.
    t.taps({"cht:sp", "cht:shift", "cht:kO"});
    EXPECT_FALSE(t.a.entrada.chat->shift);
    // The buffer goes " Oi", " Oix", back to " Oi", then " Oi "; what is sent is "Oi". Sending
    // closes the entry.
    t.taps({"cht:ki", "cht:kx", "cht:bs", "cht:sp", "cht:ok"});
    EXPECT_FALSE(t.a.entrada.chat.has_value());
    const auto e = t.enviados();
    ASSERT_EQ(e.size(), 1u);
    // The key typed with shift carries its capital; the blanks around are trimmed.
    EXPECT_EQ(e[0].dump(), R"({"t":"chat","text":"Oi","team":false})");

    t.a.entrada.chat = entrada::Chat{};
    // Without shift the letters stay small, and the team switch turns the message's `team` to
    // true.
    t.taps({"cht:team", "cht:ko", "cht:ki", "cht:ok"});
    EXPECT_EQ(t.enviados().at(0).dump(), R"({"t":"chat","text":"oi","team":true})");
    // Blanks alone, or "X", send nothing.
    t.a.entrada.chat = entrada::Chat{};
    t.taps({"cht:sp", "cht:ok"});
    t.a.entrada.chat = entrada::Chat{};
    t.taps({"cht:ka", "cht:x"});
    EXPECT_TRUE(t.enviados().empty());
    EXPECT_FALSE(t.a.entrada.chat.has_value());
}

TEST(Acoes, ARadioCallIsSentHeardAndShown) {
    Taps t;
    // The sound of a call is checked through the log: with `log_sons` set, the name of the sound's
    // file ends up in jogo.log.
    log_arquivo(t.f.raiz.path());
    t.a.audio.log_sons = true;
    t.a.entrada.radio = 0u;
    t.taps({"rd:n9"}); // list 0 has eight messages
    EXPECT_EQ(t.a.entrada.radio, 0u);
    // No number, a sign alone, a letter and a negative number all leave list 0 open.
    t.taps({"rd:l", "rd:l+", "rd:lx", "rd:l-1"});
    EXPECT_EQ(t.a.entrada.radio, 0u);
    // "rd:l+1" does work and opens list 1. "rd:n" is ignored, and "rd:n3" sends code 13: list 1
    // times ten plus message 3. A call closes the panel.
    t.taps({"rd:l+1", "rd:n", "rd:n3"});
    EXPECT_FALSE(t.a.entrada.radio.has_value());
    ASSERT_TRUE(t.a.entrada.last_radio.has_value());
    const auto e = t.enviados();
    ASSERT_EQ(e.size(), 1u);
    EXPECT_EQ(e[0].dump(), R"({"t":"fx","k":"radio","id":"eu","r":13})");
    // The caller's own line appears at once, with no answer from the server, under the id "eu"
    // rather than the nick "ana".
    ASSERT_EQ(t.f.s().chat.size(), 1u);
    EXPECT_EQ(t.f.s().chat.back().text, "[Rádio] Vai vai vai");
    EXPECT_EQ(t.f.s().chat.back().nick, "eu");
    EXPECT_EQ(t.f.s().chat.back().team, 1);
    EXPECT_NE(test::read_file(t.f.raiz / "jogo.log").find("mv_radio_group_e3.wav"),
              std::string::npos);

    // "0" closes; a list past the third sends nothing.
    t.a.entrada.radio = 2u;
    t.taps({"rd:n0"});
    EXPECT_FALSE(t.a.entrada.radio.has_value());
    // The first tap finds the panel closed. List 7 is accepted as a number but has no message to
    // call, so the last tap sends nothing and the panel stays open.
    t.taps({"rd:n1", "rd:l7", "rd:n1"});
    EXPECT_EQ(t.a.entrada.radio, 7u);
    EXPECT_TRUE(t.enviados().empty());
}

TEST(Acoes, RadioCallsShownOnlyForListedCodes) {
    struct Caso {
        int64_t r;
        const char* linha; // null: none
    };
    // Codes are list times ten plus message. 9 is refused because list 0 stops at 8, while 29 is
    // the ninth of list 2; -29 shows that the sign is not dropped.
    const Caso casos[] = {
        {-1, nullptr},
        {-29, nullptr},
        {0, nullptr},
        {9, nullptr},
        {31, nullptr},
        {250, nullptr},
        {1, "[Rádio] Belo tiro!"},
        {29, "[Rádio] Inimigo abatido"},
        {28, "[Rádio] Negativo"},
    };
    for (const Caso& c : casos) {
        // A fresh app for each case, or the chat lines of earlier ones would be counted.
        Taps t;
        t.a.radio_mostra("amigo", 0, false, c.r);
        if (!c.linha) {
            EXPECT_TRUE(t.f.s().chat.empty()) << c.r;
            continue;
        }
        ASSERT_EQ(t.f.s().chat.size(), 1u) << c.r;
        EXPECT_EQ(t.f.s().chat.back().text, c.linha);
    }
    // At most eight lines stay.
    Taps t;
    for (int i = 0; i < 10; ++i)
        t.a.radio_mostra("amigo", 0, false, 11);
    EXPECT_EQ(t.f.s().chat.size(), 8u);
}

TEST(Acoes, MessagesOfTheRoomAndTheLobby) {
    using Prepara = std::function<void(app::App&)>;
    // `antes` sets the app up, `ids` are tapped in order and `msgs` is the complete expected
    // traffic, so an extra message fails the case too.
    struct Caso {
        const char* nome;
        Prepara antes;
        std::vector<std::string_view> ids;
        std::vector<std::string> msgs;
    };
    // The expected create message. Doubled braces are literal ones for `fmt`, and the comparison
    // is of text, so the order of the keys matters.
    const auto sala = [](std::string_view mapa, std::string_view modo, int k, int t) {
        return fmt::format(
            R"({{"t":"create","room":{{"title":"Sala de ana","map":"{}","mode":"{}","kills":{},"time":{}}}}})",
            mapa, modo, k, t);
    };
    // `mapa_n` counts from 0 and the names from 1: 3 is "mapa04". The kills spinner moves through
    // a list of amounts, so two steps from 60 reach 100 and leave the time at 10.
    const Caso casos[] = {
        {"a normal room",
         [](app::App& a) { a.opcoes.mapa_n = 3; },
         {"criar", "cr_ok"},
         {sala("mapa04", "dm", 60, 10)}},
        {"kills and time index 2",
         [](app::App&) {},
         {"criar", "cr_vi+", "cr_vi+", "cr_ok"},
         {sala("mapa08", "dm", 100, 10)}},
        {"elimination on the seasonal map goes to the default map",
         [](app::App& a) { a.opcoes.mapa_n = 2; },
         {"criar", "cr_mo+", "cr_ok"},
         {sala("mapa08", "elim", 5, 3)}},
        {"a closed form takes no spinner",
         [](app::App&) {},
         {"cr_mo+", "criar", "cr_ok"},
         {sala("mapa08", "dm", 60, 10)}},
        {"a chosen title",
         [](app::App&) {},
         {"criar", "cr_ti+", "cr_ok"},
         {R"({"t":"create","room":{"title":"Lista de frag inside","map":"mapa08","mode":"dm","kills":60,"time":10}})"}},
        {"a normal room keeps the seasonal map",
         [](app::App& a) { a.opcoes.mapa_n = 2; },
         {"criar", "cr_ok"},
         {sala("mapa03", "dm", 60, 10)}},
        {"a closed form sends nothing", [](app::App&) {}, {"criar", "cr_x", "cr_ok"}, {}},
        {"join", [](app::App&) {}, {"sala7", "salax", "sala"}, {R"({"t":"join","id":7})"}},
        {"ready twice",
         [](app::App&) {},
         {"pronto", "pronto"},
         {R"({"t":"set","ready":true})", R"({"t":"set","ready":false})"}},
        {"start and refresh",
         [](app::App&) {},
         {"iniciar", "atualizar"},
         {R"({"t":"start"})", R"({"t":"rooms"})"}},
        {"leaving the room",
         [](app::App& a) {
             // A room and the ready flag make this the leaving of a joined room; the list of rooms
             // is asked for right after.
             a.online->room = Json::object();
             a.online->ready = true;
         },
         {"sair_sala"},
         {R"({"t":"leave"})", R"({"t":"rooms"})"}},
        // The session then resumes on the main server.
        {"leaving an online match",
         [](app::App& a) { a.front = app::Frente::Online; },
         {"sair_jogo"},
         {R"({"t":"leavegame"})", R"("close")"}},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        Taps t;
        c.antes(t.a);
        for (std::string_view id : c.ids)
            t.a.on_tap(id);
        std::vector<std::string> r;
        for (const Json& j : t.enviados())
            r.push_back(j.dump());
        EXPECT_EQ(r, c.msgs);
    }
    Taps t;
    // Once more with the session's state in view: leaving clears the room and the flag and changes
    // the phase locally, without an answer from the server.
    t.f.s().room = Json{{"id", 7}, {"members", Json::array({{{"nick", "ana"}}})}};
    t.f.s().ready = true;
    t.f.s().phase = {online::SessionPhase::Room, {}};
    t.a.on_tap("sair_sala");
    EXPECT_FALSE(t.f.s().room.has_value());
    EXPECT_FALSE(t.f.s().ready);
    // Back at the room list, which the lobby draws again.
    EXPECT_EQ(t.f.s().phase.kind, online::SessionPhase::Lobby);
}

TEST(Acoes, DinosaurForTheNextRespawn) {
    struct Caso {
        const char* id;
        uint8_t proximo; // from 1 before the tap
    };
    // Starting from 1 tells an ignored tap from a choice of 0 or 2. One digit is read: "dn9" is
    // held to 2, but "dn12" is ignored. "/" is the character just before "0", so it tests the
    // lower edge of the digits.
    const Caso casos[] = {
        {"dn0", 0}, {"dn2", 2}, {"dn9", 2}, // past the third kind: the third
        {"dn", 1},  {"dnx", 1}, {"dn12", 1}, {"dn-1", 1}, {"dn/", 1},
    };
    for (const Caso& c : casos) {
        Taps t;
        t.f.s().dino.proximo = 1;
        t.a.on_tap(c.id);
        EXPECT_EQ(t.f.s().dino.proximo, c.proximo) << c.id;
        EXPECT_TRUE(t.enviados().empty()) << c.id;
    }
    // The next respawn as a dinosaur takes the chosen kind and its health.
    Taps t;
    online::Online& s = t.f.s();
    // The spawn below makes the player a dinosaur in this mode, with the dinosaurs' team equal to
    // the player's.
    s.match_mode = "escape";
    s.dino.time_dino = s.team;
    t.a.on_tap("dn1");
    s.on_msg(Json{{"t", "spawn"}, {"id", "eu"}});
    EXPECT_EQ(s.dino.proprio, 1);
    EXPECT_EQ(s.max_hp, dino::tipo(1).vida);
    // Without a session the taps do nothing.
    t.a.online.reset();
    t.a.on_tap("dn2");
    t.a.on_tap("brfold");
    t.a.on_tap("brpick:9");
}

TEST(Acoes, RoyalePanelFoldAndPickUps) {
    Taps t;
    online::Online& s = t.f.s();
    t.taps({"brfold"});
    EXPECT_TRUE(s.br_dobrado);
    t.taps({"brfold"});
    EXPECT_FALSE(s.br_dobrado);

    // Each tap sends what it queued, after what was queued before it, and empties the queue;
    // the same item is asked again only 1.5 s later.
    s.royale.saida.push_back(Json{{"t", "hit"}});
    struct Passo {
        double anda; // seconds before the tap
        const char* id;
        std::vector<std::string> enviados;
    };
    // On the fake clock, 42 is asked at 0, ignored at 1.4 and asked again at 1.6. So the ignored
    // tap does not restart the wait, and item 7 at 1.4 is not held back by 42. An id with nothing
    // after the colon sends nothing.
    const Passo passos[] = {
        {0, "brpick:42", {R"({"t":"hit"})", R"({"t":"brpick","id":"42"})"}},
        {1.4, "brpick:42", {}},
        {0, "brpick:7", {R"({"t":"brpick","id":"7"})"}},
        {0.2, "brpick:42", {R"({"t":"brpick","id":"42"})"}},
        {0, "brpick:", {}},
    };
    for (const Passo& p : passos) {
        t.f.relogio.anda(p.anda);
        t.a.on_tap(p.id);
        std::vector<std::string> r;
        for (const Json& j : t.enviados())
            r.push_back(j.dump());
        EXPECT_EQ(r, p.enviados) << p.id;
        // Holds after the ignored taps too: nothing is left waiting for a later one.
        EXPECT_TRUE(s.royale.saida.empty());
    }
    EXPECT_FALSE(s.br_dobrado);
}

TEST(Acoes, CreateFormSpinners) {
    struct Caso {
        const char* nome;
        lobby::Criar antes;
        std::vector<std::string_view> ids;
        uint8_t titulo;
        uint32_t mapa;
        int64_t vitoria, tempo;
    };
    // Indices into the mode's choices, not amounts: 4 is 140 kills and 5 is 25 minutes.
    const lobby::Criar dm{.vitoria = 4, .tempo = 5, .modo = lobby::Criar::normal};
    // Changing the mode resets both amounts, so going there and back gives 60 and 10, not the old
    // 140 and 25. The other spinners wrap: map 24 goes to 0, the title before the first is 4, and
    // minutes step back from 3 to 30.
    const Caso casos[] = {
        {"140 kills and 25 min, mode twice", dm, {"cr_mo+", "cr_mo-"}, 0, 0, 60, 10},
        {"to rounds", dm, {"cr_mo-"}, 0, 0, 5, 3},
        {"title back from the first", dm, {"cr_ti-"}, 4, 0, 140, 25},
        {"map past the last", lobby::Criar{.mapa = 24, .modo = 0}, {"cr_ma+"}, 0, 0, 60, 3},
        {"rounds wrap at four", lobby::Criar{.vitoria = 3, .modo = 1}, {"cr_vi+"}, 0, 0, 3, 3},
        {"minutes wrap back", lobby::Criar{.modo = 0}, {"cr_te-"}, 0, 0, 60, 30},
        {"other ids", dm, {"cr_xx+", "cr_ti", "cr_ti+x", "cr_ok"}, 0, 0, 140, 25},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        lobby::Criar f = c.antes;
        for (std::string_view id : c.ids)
            f.tap(id);
        EXPECT_EQ(f.titulo, c.titulo);
        EXPECT_EQ(f.mapa, c.mapa);
        EXPECT_EQ(f.vitoria_de(), c.vitoria);
        EXPECT_EQ(f.tempo_de(), c.tempo);
    }
    EXPECT_EQ(lobby::Criar::title(4, "ana"), "Land of Dead!!");
    EXPECT_EQ(lobby::Criar::title(0, "ana"), "Sala de ana");
    // A title index past the last falls back to the first.
    EXPECT_EQ(lobby::Criar::title(9, "ana"), "Sala de ana");
}

TEST(Acoes, LeavingTrainingGoesHomeWithoutAMessage) {
    Taps t;
    t.a.front = app::Frente::Treino;
    t.a.match.loaded = std::make_unique<world::Loaded>();
    t.a.menu_esc = true;
    t.a.on_tap("sair_jogo");
    EXPECT_EQ(t.a.front, app::Frente::Menu);
    EXPECT_FALSE(t.a.menu_esc);
    EXPECT_FALSE(t.a.match.loaded);
    EXPECT_FALSE(t.a.online.has_value());
    // The connection was closed; nothing was said on it.
    EXPECT_EQ(t.f.enviados(), std::vector<std::string>{"close"});
}

// "menu" from a match of the native menus: the session is closed and dropped, and the world,
// the training bots, the bots the server handed over and the player go with it.
TEST(Acoes, MenuDropsTheMatchAndEveryLocalBot) {
    Taps t;
    app::App& a = t.a;
    a.front = app::Frente::Online;
    a.match.loaded = std::make_unique<world::Loaded>();
    // One training bot and two keyed by an id: they live in separate containers, and both have to
    // be emptied.
    a.wander_bots.emplace_back(glm::vec3(0.0f));
    a.bots_proprios.emplace("b1", bots::Bot(glm::vec3(0.0f)));
    a.bots_proprios.emplace("b2", bots::Bot(glm::vec3(1.0f)));
    a.on_tap("menu");
    EXPECT_EQ(a.front, app::Frente::Menu);
    EXPECT_FALSE(a.online.has_value());
    EXPECT_FALSE(a.match.loaded);
    EXPECT_TRUE(a.wander_bots.empty());
    EXPECT_TRUE(a.bots_proprios.empty());
    EXPECT_FALSE(a.player.has_value());
    EXPECT_EQ(t.f.enviados(), std::vector<std::string>{"close"});
}

TEST(Acoes, PairingCodeAndHomeOptions) {
    Taps t;
    app::App& a = t.a;
    for (const char* k : {"kA", "kB", "kC", "kD", "kE", "kF", "kG"})
        a.on_tap(k);
    a.on_tap("entrar"); // seven characters: nothing
    EXPECT_EQ(a.casa.codigo, "ABCDEFG");
    EXPECT_EQ(a.front, app::Frente::Menu);
    a.on_tap("kH");
    // A code holds eight characters, so this ninth one is dropped.
    a.on_tap("kJ");
    EXPECT_EQ(a.casa.codigo, "ABCDEFGH");
    a.on_tap("apagar");
    EXPECT_EQ(a.casa.codigo, "ABCDEFG");
    a.on_tap("k"); // a bare "k" is no key
    EXPECT_EQ(a.casa.codigo, "ABCDEFG");

    struct Caso {
        const char* id;
        float sens;
        uint32_t mapa;
        float sens_depois;
        uint32_t mapa_depois;
    };
    // Sensitivity is held between 0.2 and 4.0, so 3.95 rises only to 4.0. The map wraps between 24
    // and 0 instead.
    const Caso casos[] = {
        {"sens+", 3.95f, 0, 4.0f, 0}, {"sens-", 0.25f, 0, 0.2f, 0}, {"sens+", 4.0f, 0, 4.0f, 0},
        {"mapa-", 1, 0, 1, 24},       {"mapa+", 1, 24, 1, 0},       {"mapa+", 1, 3, 1, 4},
    };
    for (const Caso& c : casos) {
        a.opcoes.sens = c.sens;
        a.opcoes.mapa_n = c.mapa;
        a.on_tap(c.id);
        EXPECT_NEAR(a.opcoes.sens, c.sens_depois, 1e-5) << c.id << " " << c.sens;
        EXPECT_EQ(a.opcoes.mapa_n, c.mapa_depois) << c.id;
    }
    // Saved at once.
    a.on_tap("fps30");
    // Read back from disk. The last case left map index 4, which is stored by name as "mapa05".
    const Json o = Json::parse(test::read_file(std::filesystem::path(t.f.cache) / "opcoes.json"));
    EXPECT_EQ(o["fps30"], true);
    EXPECT_EQ(o["mapa_n"], "mapa05");
}

TEST(Acoes, HomeIdsWithoutMessages) {
    using Prepara = std::function<void(app::App&)>;
    using Olha = std::function<void(const test::SessaoFalsa&, const app::App&)>;
    struct Caso {
        const char* nome;
        Prepara antes;
        const char* id;
        Olha depois;
    };
    const Caso casos[] = {
        {"options page", [](app::App&) {}, "opcoes",
         [](const test::SessaoFalsa&, const app::App& a) {
             EXPECT_EQ(a.front, app::Frente::Opcoes);
         }},
        {"escape menu closed", [](app::App& a) { a.menu_esc = true; }, "esc_cancel",
         [](const test::SessaoFalsa&, const app::App& a) { EXPECT_FALSE(a.menu_esc); }},
        {"options window opened", [](app::App&) {}, "esc_opcoes",
         [](const test::SessaoFalsa&, const app::App& a) {
             EXPECT_TRUE(a.menus.opts_window.has_value());
         }},
        {"the account's session forgotten and saved", [](app::App& a) { a.account.tok = "x"; },
         "sair_conta",
         [](const test::SessaoFalsa& f, const app::App& a) {
             EXPECT_TRUE(a.account.tok.empty());
             // Loaded anew from disk, so forgetting the session only in memory would fail.
             EXPECT_TRUE(conta::Account::load(f.raiz.path()).tok.empty());
         }},
        {"training on the chosen map", [](app::App& a) { a.opcoes.mapa_n = 4; }, "treino",
         [](const test::SessaoFalsa&, const app::App& a) {
             EXPECT_EQ(a.front, app::Frente::Treino);
             EXPECT_EQ(a.match.mapa, "mapa05");
         }},
        {"an unknown id", [](app::App&) {}, "nada",
         [](const test::SessaoFalsa&, const app::App& a) {
             EXPECT_EQ(a.front, app::Frente::Menu);
         }},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        Taps t;
        c.antes(t.a);
        t.a.on_tap(c.id);
        c.depois(t.f, t.a);
        // A close would show up here as well, so these ids leave the connection alone.
        EXPECT_TRUE(t.f.enviados().empty());
    }
}
