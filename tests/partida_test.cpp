// The match contract: the file's keys, the link's query, the battle destination and the
// address check.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <limits>
#include <optional>
#include <tuple>

#include "base/clock.h"
#include "base/log.h"
#include "support/tmpdir.h"

#include "match/partida.h"
#include "match/sala.h"
#include "net/dominios.h"

using namespace qz;
using partida::Contrato;
using Pares = std::vector<std::pair<std::string, std::string>>;

namespace {

// Returns a default contract after recording the failure, so a refused text fails the test without
// reading an empty optional and the checks that follow still run.
Contrato de(const std::string& texto) {
    auto c = Contrato::parse(texto);
    EXPECT_TRUE(c) << texto;
    return c.value_or(Contrato{});
}

// The address goes through Json so that characters special to JSON are escaped before parse reads
// the text back.
Contrato com_url(const std::string& url) {
    return de(Json{{"url", url}}.dump());
}

// Holds an environment variable at a value, or absent when v is null, for the length of a scope.
// The end of the scope unsets the name and does not restore an earlier value, so a nested Env on
// the same name also clears what the outer one had set.
struct Env {
    std::string nome;
    Env(std::string n, const char* v) : nome(std::move(n)) {
        if (v)
            setenv(nome.c_str(), v, 1);
        else
            unsetenv(nome.c_str());
    }
    // Runs on an early return from an ASSERT too, so a variable does not leak into the next test.
    ~Env() { unsetenv(nome.c_str()); }
};

} // namespace

// With the address as the only key, parse must still succeed and leave the other fields at their
// defaults. Here the field of view is the 70 used when no options are given.
TEST(Contrato, SoUrlDaPadroes) {
    Contrato c = com_url("https://x.test/jogo?mode=dm&net=1");
    EXPECT_EQ(c.query, (Pares{{"mode", "dm"}, {"net", "1"}}));
    EXPECT_EQ(c.sid, "");
    EXPECT_EQ(c.tok, "");
    EXPECT_EQ(c.dev, "");
    EXPECT_EQ(c.edge, "");
    EXPECT_EQ(c.lang, "");
    EXPECT_FALSE(c.cross);
    EXPECT_FALSE(c.dir);
    EXPECT_FALSE(c.bat);
    EXPECT_TRUE(c.opts.is_null());
    EXPECT_TRUE(c.touch.is_null());
    EXPECT_EQ(c.web.fov, 70);
}

// A contract needs a JSON object whose "url" is a text. A missing, numeric or null "url", an
// array, plain words and an empty file all give no contract.
TEST(Contrato, InvalidosNaoDaoContrato) {
    for (const char* t :
         {R"({"sid":"a"})", R"({"url":5})", R"(["url"])", "nao e json", "", R"({"url":null})"})
        EXPECT_FALSE(Contrato::parse(t)) << t;
}

// The fragment is cut off before the query is looked for, so "#f?y=2" adds no pair. Empty pieces
// between ampersands are dropped, a piece without "=" gets an empty value, and only the first "="
// splits, which makes "k=a=b" the pair k and "a=b". Order and repeated keys are kept. Escapes are
// decoded in keys as well as values. A cut or non-hex escape stays as written, "%+9" gives byte 9,
// a tab, and a byte that is not valid UTF-8, such as %e9 alone, becomes U+FFFD.
TEST(Contrato, Query) {
    struct Caso {
        const char* url;
        Pares esperado;
    } casos[] = {
        {"https://x.test/jogo", {}},
        {"https://x.test/jogo?a=1&&b", {{"a", "1"}, {"b", ""}}},
        {"https://x.test/jogo?k=a=b", {{"k", "a=b"}}},
        {"https://x.test/jogo?x=1#f?y=2", {{"x", "1"}}},
        {"https://x.test/jogo#f?y=2", {}},
        {"https://x.test/?d=1&d=2", {{"d", "1"}, {"d", "2"}}},
        {"https://x.test/?%41=a+b", {{"A", "a b"}}},
        {"https://x.test/?v=%2", {{"v", "%2"}}},
        {"https://x.test/?v=%zz", {{"v", "%zz"}}},
        {"https://x.test/?v=%e9", {{"v", "\xEF\xBF\xBD"}}},
        {"https://x.test/?v=%+9", {{"v", "\t"}}},
        {"https://x.test/?v=%C3%A9", {{"v", "\xC3\xA9"}}},
    };
    for (const auto& c : casos)
        EXPECT_EQ(com_url(c.url).query, c.esperado) << c.url;
}

// The first of several equal keys wins, so "bots" gives 4 and not 9, and case matters. A key
// present with an empty value differs from an absent one: "e" gives an empty text, "nada" gives no
// value.
TEST(Contrato, ParamPrimeiroPar) {
    Contrato c = com_url("https://x.test/?bots=4&Bots=5&bots=9&e=");
    EXPECT_EQ(c.param("bots"), "4");
    EXPECT_EQ(c.param("Bots"), "5");
    EXPECT_EQ(c.param("e"), "");
    EXPECT_FALSE(c.param("nada"));
}

// The contract holds the session id, the token and the battle ticket: a damaged file cut or
// broken inside any of them is refused with a log line that names only the kind of fault and
// its place, never the secret's bytes.
TEST(Contrato, DamagedFileKeepsItsSecretsOutOfTheLog) {
    test::TmpDir d;
    // No letter of the secrets appears in the reader's own words.
    const std::string segredo = "QXZ7KWVY3JQXZ9KWVYJ";
    // Each beginning leaves a JSON string open, so the secret is being read when the damage comes.
    // The third puts it one object deeper, in the ticket inside "bat".
    const std::string antes[] = {
        R"({"url":"u","sid":")",
        R"({"url":"u","tok":")",
        R"({"url":"u","bat":{"u":"wss://b.test/b3","k":")",
    };
    // Every prefix of the secret is tried with every ending, because a parser may quote a
    // different stretch of its input depending on where it stopped.
    for (const std::string& a : antes)
        for (size_t k = 1; k <= segredo.size(); ++k) {
            const std::string parte = segredo.substr(0, k);
            for (const char* resto : {"", "\n\"}", "\x01", "\\u12"}) {
                log_arquivo(d.path());
                EXPECT_FALSE(Contrato::parse(a + parte + resto));
                const std::string log = test::read_file(d / "jogo.log");
                // Proves that the refusal was logged at all. Without this check an empty log would
                // satisfy the next one.
                EXPECT_NE(log.find("partida.json: "), std::string::npos) << a << k;
                // The round with k = 1 is the strictest: a single Q anywhere in the log fails it.
                EXPECT_EQ(log.find(parte), std::string::npos) << log;
            }
        }
}

// The two flags follow different rules. "cross" takes the boolean true, the text "1" or the
// integer 1, but not 1.0, "01" or "true", while "dir" takes the text "1" and refuses the boolean.
// "bat" may arrive as the text of an object and is then parsed. A text holding an array or broken
// JSON leaves it empty without refusing the whole contract.
TEST(Contrato, CrossDirBat) {
    struct Caso {
        Json cross;
        bool esperado;
    } casos[] = {{true, true}, {"1", true},   {1, true}, {"true", false},
                 {1.0, false}, {"01", false}, {2, false}};
    for (const auto& c : casos)
        EXPECT_EQ(de(Json{{"url", "u"}, {"cross", c.cross}}.dump()).cross, c.esperado)
            << c.cross.dump();
    EXPECT_TRUE(de(R"({"url":"u","dir":"1"})").dir);
    EXPECT_FALSE(de(R"({"url":"u","dir":true})").dir);
    auto b = de(R"({"url":"u","bat":"{\"u\":\"wss://b.test/b3\",\"k\":\"t\"}"})").bat;
    // Must stop the test here, since the next line dereferences b.
    ASSERT_TRUE(b);
    EXPECT_EQ((*b)["k"], "t");
    EXPECT_FALSE(de(R"({"url":"u","bat":"[1,2]"})").bat);
    EXPECT_FALSE(de(R"({"url":"u","bat":"{nao"})").bat);
}

// Unknown keys such as "sid2" are ignored. The raw option documents stay on the contract in the
// form they came in, so opts is still a text, while web and lay hold the values derived from them.
TEST(Contrato, TextosEOpcoes) {
    Contrato c = de(R"({"url":"u","sid":"s","tok":"t","dev":"d","edge":"e","lang":"en","sid2":1,
        "opts":"{\"fov\":120}","touch":{"sens":0.3,"hide":{"fire":true}}})");
    EXPECT_EQ(c.sid, "s");
    EXPECT_EQ(c.tok, "t");
    EXPECT_EQ(c.dev, "d");
    EXPECT_EQ(c.lang, "en");
    // 120 is over the upper limit of the field of view and is clamped to 80.
    EXPECT_EQ(c.web.fov, 80);
    EXPECT_FLOAT_EQ(c.web.touch_sens, 0.3f);
    EXPECT_TRUE(c.opts.is_string());
    EXPECT_TRUE(c.lay.hide.contains("fire"));
}

// The contract names the peers that get the session, its token and its ticket: both must be
// game-server addresses on the signed domain list, like the addresses a server names.
TEST(Contrato, Destino) {
    // Both variables change which address is chosen, so they are cleared before the cases run.
    Env s("QZ_SERVER", nullptr), t("QZ_TESTE_WS", nullptr);
    // The list is state shared by the whole process. It is installed here with jogo.test as the
    // main host and has to be reset at the end of the test.
    dominios::Lista l = dominios::Lista::padrao();
    l.d = {"jogo.test", "bat", "edge.test"};
    dominios::instala(l, "jogo.test");
    using P = std::pair<std::string, std::optional<std::string>>;
    // The last resort: the main host's address, with no ticket.
    const P principal{"wss://jogo.test/ws", std::nullopt};
    // The order of choice is battle address, then edge, then the main address, and a refused
    // candidate falls to the next instead of failing. The ticket is returned only together with
    // the battle address it came with. A battle path is /b with at most one digit, so /b3 passes
    // while /b12 and /b3/ do not. Hosts match a listed name or a subdomain of it without regard to
    // case: x.Bat matches bat, notbat does not. The address comes back spelled as it was given.
    struct Caso {
        const char* nome;
        Json bat;
        std::string edge;
        P esperado;
    } casos[] = {
        {"battle server b3", {{"u", "wss://bat/b3"}, {"k", "t1"}}, "", {"wss://bat/b3", "t1"}},
        {"battle server b", {{"u", "wss://bat/b"}, {"k", "t1"}}, "", {"wss://bat/b", "t1"}},
        {"subdomain of a listed one",
         {{"u", "wss://x.Bat/b0"}, {"k", "t1"}},
         "",
         {"wss://x.Bat/b0", "t1"}},
        {"path b12", {{"u", "wss://bat/b12"}, {"k", "t1"}}, "", principal},
        {"path b3/", {{"u", "wss://bat/b3/"}, {"k", "t1"}}, "", principal},
        {"path ws", {{"u", "wss://bat/ws"}, {"k", "t1"}}, "", principal},
        {"ws scheme, switch off", {{"u", "ws://bat/b3"}, {"k", "t1"}}, "", principal},
        {"empty host", {{"u", "wss:///b3"}, {"k", "t1"}}, "", principal},
        {"empty ticket", {{"u", "wss://bat/b3"}, {"k", ""}}, "", principal},
        {"ticket not a text", {{"u", "wss://bat/b3"}, {"k", 7}}, "", principal},
        {"battle host off the list", {{"u", "wss://bat.evil.test/b3"}, {"k", "t1"}}, "", principal},
        {"listed name inside another", {{"u", "wss://notbat/b3"}, {"k", "t1"}}, "", principal},
        {"no bat: edge", nullptr, "wss://edge.test/ws", {"wss://edge.test/ws", std::nullopt}},
        {"edge with a query", nullptr, "wss://edge.test/ws?x", principal},
        {"edge off the list", nullptr, "wss://edge.evil.test/ws", principal},
        {"refused bat falls to edge",
         {{"u", "wss://evil.test/b3"}, {"k", "t1"}},
         "wss://edge.test/ws",
         {"wss://edge.test/ws", std::nullopt}},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        Json d{{"url", "u"}, {"edge", c.edge}};
        // A null case leaves the key out, so it stands for a contract that has no "bat". "edge" is
        // always written, and an empty one counts as none.
        if (!c.bat.is_null()) d["bat"] = c.bat;
        EXPECT_EQ(de(d.dump()).destino(), c.esperado);
    }
    {
        // QZ_SERVER wins over the edge the contract names.
        Env s2("QZ_SERVER", "wss://dev.test/ws");
        EXPECT_EQ(Contrato::principal("wss://edge.test/ws"), "wss://dev.test/ws");
    }
    {
        // Set but empty still counts as set: the result is an empty address, not the edge.
        Env s2("QZ_SERVER", "");
        EXPECT_EQ(Contrato::principal("wss://edge.test/ws"), "");
    }
    {
        // A test server's port is no part of the host the list is asked about.
        Env t2("QZ_TESTE_WS", "1");
        EXPECT_TRUE(partida::aceito("ws://bat:9000/b1", true));
        EXPECT_FALSE(partida::aceito("ws://127.0.0.1:9000/b1", true));
    }
    // Puts the shared list back, so later tests do not run against the names installed here.
    dominios::reset_para_teste();
}

// Checks the form of an address. The second argument chooses the path: false asks for exactly /ws,
// true for a battle path such as /b9, and neither accepts the other's. Without the test switch, a
// port, an empty host, a query, a trailing slash, a non-ASCII host or a scheme other than wss is
// refused.
TEST(Contrato, WssOk) {
    Env t("QZ_TESTE_WS", nullptr);
    EXPECT_TRUE(partida::wss_ok("wss://a-b.c_d.example.test/ws", false));
    for (const char* u : {"wss://h:8443/ws", "wss:///ws", "wss://h/ws?x", "wss://h/ws/", "wss://h",
                          "ws://h/ws", "wss://h\xC3\xA9/ws", "https://h/ws"})
        EXPECT_FALSE(partida::wss_ok(u, false)) << u;
    EXPECT_FALSE(partida::wss_ok("wss://h/b", false));
    EXPECT_TRUE(partida::wss_ok("wss://h/b9", true));
    EXPECT_FALSE(partida::wss_ok("wss://h/ws", true));
    // Replaces the unset state from the start of the test. Ports and the ws scheme pass from here
    // on, while the path rule still holds.
    Env t2("QZ_TESTE_WS", "1");
    EXPECT_TRUE(partida::wss_ok("wss://h:8443/ws", false));
    EXPECT_TRUE(partida::wss_ok("ws://127.0.0.1:9/b0", true));
}

// No mode at all is acceptable. Names are compared exactly, so "DM" fails although "dm" is
// playable.
TEST(Contrato, ModoOk) {
    EXPECT_TRUE(partida::modo_ok(std::nullopt));
    EXPECT_TRUE(partida::modo_ok("gungame"));
    EXPECT_FALSE(partida::modo_ok("DM"));
    EXPECT_FALSE(partida::modo_ok("tdm"));
}

// The training bot count of a contract's "bots" or "blue": a number clamped to 1..15; anything
// else keeps the default.
TEST(Contrato, BotsDe) {
    // The whole text must be digits after at most one plus sign; a space, a minus or a trailing
    // letter gives no value. A number out of range is still a number: 0 becomes 1, 99 becomes 15,
    // and a run of digits too long for an integer also becomes 15 instead of failing.
    const struct {
        std::string_view texto;
        std::optional<uint32_t> bots;
    } casos[] = {
        {"0", 1},
        {"3", 3},
        {"+3", 3},
        {"15", 15},
        {"99", 15},
        {"99999999999999999999999", 15},
        {"-3", std::nullopt},
        {"", std::nullopt},
        {"+", std::nullopt},
        {"++3", std::nullopt},
        {"x", std::nullopt},
        {"3x", std::nullopt},
        {" 3", std::nullopt},
    };
    for (const auto& c : casos)
        EXPECT_EQ(partida::bots_de(c.texto), c.bots) << '"' << c.texto << '"';
}

// An empty message means the match can be played. "watch" counts by its presence, even with an
// empty value. The mode is looked at only when "net" is there, and the message repeats it as it
// was written.
TEST(Contrato, Recusa) {
    const std::string assistir = "Assistir partida ainda não está no app nativo.";
    const struct {
        const char* query;
        std::string msg; // empty: played
    } casos[] = {
        {"watch=1", assistir},
        {"watch=&net=1", assistir},
        {"net=1&mode=tdm", "O modo tdm ainda não está no app nativo."},
        {"net=1&mode=DM", "O modo DM ainda não está no app nativo."},
        {"net=1&mode=dm", ""},
        {"net=1", ""},
        {"mode=tdm", ""}, // a local match has no mode to lack
    };
    for (const auto& c : casos)
        EXPECT_EQ(partida::recusa(com_url(std::string("https://x.test/jogo?") + c.query)), c.msg)
            << c.query;
}

// Reads the room rules from two sources with different shapes: the query's comma lists and digit
// flags, and the room's JSON.
TEST(Regras, DaUrl) {
    auto r = sala::Regras::da_url(
        com_url("https://x.test/?lock=p,,t,x,pp&ban=smg,,ar&obs=0101&sp=sniper&tag=T&mode=dm"));
    // Empty items, the unknown letter x and the two-letter "pp" are dropped, leaving p and t.
    EXPECT_EQ(r.lock, (std::vector<char>{'p', 't'}));
    EXPECT_EQ(r.ban, (std::vector<std::string>{"smg", "ar"}));
    // Each digit of "0101" sets the flag at its position. In the shorter "1" further down, the
    // missing positions stay false.
    EXPECT_EQ(r.obs, (sala::Obs{false, true, false, true}));
    EXPECT_EQ(r.sp, "sniper");
    EXPECT_EQ(r.tag, "T");
    EXPECT_EQ(sala::Regras::da_url(com_url("https://x.test/?obs=1")).obs,
              (sala::Obs{true, false, false, false}));
    auto s = sala::Regras::da_sala(
        Json::parse(R"({"lock":{"p":true,"s":false},"ban":["mg",3],"obs":{"hp":true,"tp":1}})"));
    // The room's "lock" object works the other way round from the query's list: a key is locked
    // when its value is false. So s is locked and p is not.
    EXPECT_EQ(s.lock, (std::vector<char>{'s'}));
    // Entries that are not texts, like the 3, are skipped without spoiling the rest.
    EXPECT_EQ(s.ban, (std::vector<std::string>{"mg"}));
    // Only the boolean true sets a flag here, so just one comes out of the two keys; the number 1
    // does not count.
    EXPECT_EQ(s.obs, (sala::Obs{false, false, false, true}));
}

// Mode and fun switch are combined, so royale with bighead sets both flags. Moon works through
// either parameter. An unknown name leaves the default physics.
TEST(Regras, FisicaDaPartida) {
    struct Caso {
        const char* query;
        physics::Regras esperado;
    } casos[] = {
        {"mode=dm", {}},
        {"mode=moon", {.lua = true}},
        {"mode=dm&fun=moon", {.lua = true}},
        {"mode=royale", {.royale = true}},
        {"fun=royale", {}}, // battle royale is a mode, never a fun switch
        {"mode=bighead", {.cabecao = true}},
        {"mode=royale&fun=bighead", {.royale = true, .cabecao = true}},
        {"mode=Moon", {}}, // names are matched exactly
    };
    for (const auto& c : casos)
        EXPECT_EQ(
            sala::fisica(sala::Regras::da_url(com_url(std::string("https://x.test/?") + c.query))),
            c.esperado)
            << c.query;
}

// A rule is completed from its direct base only. "filho" gets allow_slots from "pai", but deny_ext
// stays behind in "avo".
TEST(Regras, TagRuleHerdaUmNivel) {
    Json doc = Json::parse(R"({"rules":[
        {"id":"avo","items_off":[1],"deny_ext":["x"]},
        {"id":"pai","base":"avo","allow_slots":[1],"items_off":[2]},
        {"id":"filho","base":"pai","items_off":[3]},
        {"id":"orfao","base":"ninguem","items_off":[4]}]})");
    auto f = sala::tag_rule(doc, "filho");
    ASSERT_TRUE(f);
    // A key the rule has itself replaces the base's whole value. The lists are not joined, so [2]
    // from "pai" is gone.
    EXPECT_EQ((*f)["items_off"], Json::parse("[3]"));
    EXPECT_EQ((*f)["allow_slots"], Json::parse("[1]"));
    EXPECT_FALSE(f->contains("deny_ext"));
    EXPECT_EQ(f->begin().key(), "id"); // the base's keys keep their place
    // With a base that does not exist, the rule comes back with just its own three keys: id, base
    // and items_off.
    EXPECT_EQ(sala::tag_rule(doc, "orfao")->size(), 3u);
    // Ids are matched exactly, and "rules" that is not an array holds no rule, so both lookups
    // give nothing.
    EXPECT_FALSE(sala::tag_rule(doc, "Filho"));
    EXPECT_FALSE(sala::tag_rule(Json::parse(R"({"rules":{}})"), "filho"));
}

TEST(Resultado, FromTheEndMessage) {
    using partida::Resultado;
    // The ids of the rows in display order.
    auto ordem = [](const Resultado& r) {
        std::vector<std::string> v;
        for (const auto& l : r.rows)
            v.push_back(l.id);
        return v;
    };
    // One end message with its extra messages. ve checks what is particular to the case; the loop
    // below checks what holds for all of them.
    struct Caso {
        const char* nome;
        const char* end;
        std::vector<Json> extra;
        std::function<void(const Resultado&)> ve;
    };
    // The rank-up cases turn on three rules. "up" must be the boolean true, so the entry with 1 is
    // passed over. The id may be the number 1 or the text "1". The first entry that qualifies
    // decides, giving 7 and not 9. A rank written as 7.0 is no integer and yields no rank-up.
    const Caso casos[] = {
        {"no entries",
         R"({"score":[2,1]})",
         {},
         [&](const Resultado& r) {
             EXPECT_TRUE(r.rows.empty());
             EXPECT_EQ(r.score, (std::array<int64_t, 2>{2, 1}));
             // The time of creation comes from the monotonic clock, which the test pins to 42
             // before the loop.
             EXPECT_DOUBLE_EQ(r.created, 42.0);
             EXPECT_FALSE(r.rank_up);
         }},
        {"more kills, then fewer deaths, then the message's order",
         R"({"ents":[{"id":"a","kills":10,"deaths":5},{"id":"b","kills":10,"deaths":3},
                     {"id":"c","kills":12,"deaths":9},{"id":"d","kills":10,"deaths":3},
                     {"id":"e"}]})",
         {},
         [&](const Resultado& r) {
             // c leads with 12 kills. Among the three with 10, b and d have 3 deaths against a's
             // 5, and the tie between b and d keeps the message's order, so the sort must be
             // stable. e has no numbers and counts as zero kills.
             EXPECT_EQ(ordem(r), (std::vector<std::string>{"c", "b", "d", "a", "e"}));
         }},
        {"numbers",
         R"({"ents":[{"id":1,"kills":7.5,"deaths":-2.5,"heads":"7","assists":18446744073709551615,
                      "dmg":1e300,"rank":-1e300,"team":1.0,"exp":120,"point":120.0,"card":77}]})",
         {},
         [&](const Resultado& r) {
             // Returns from this lambda only. The loop goes on, and the clock is still restored
             // after it.
             ASSERT_EQ(r.rows.size(), 1u);
             const partida::Linha& l = r.rows[0];
             EXPECT_EQ(l.id, "1");
             // Halves round away from zero: 7.5 gives 8 and -2.5 gives -3. A number too large for
             // int64 stops at the limit, and a text such as "7" counts as 0.
             EXPECT_EQ(l.kills, 8);
             EXPECT_EQ(l.deaths, -3);
             EXPECT_EQ(l.heads, 0);
             EXPECT_EQ(l.assists, std::numeric_limits<int64_t>::max());
             EXPECT_EQ(l.dmg, std::numeric_limits<int64_t>::max());
             EXPECT_EQ(l.rank, std::numeric_limits<int64_t>::min());
             // Team and point want a real integer: 1.0 falls back to team 0 and 120.0 leaves point
             // empty, while exp takes the integer 120.
             EXPECT_EQ(l.team, 0);
             EXPECT_EQ(l.exp, 120);
             EXPECT_FALSE(l.point);
             // Card and id are kept as texts, so a number is turned into one. That is also how the
             // numeric id 1 matches the own id "1".
             EXPECT_EQ(l.card, "77");
             EXPECT_TRUE(l.me);
         }},
        {"names",
         R"({"ents":[{"id":"a","name":"A","nick":"B"},{"id":"b","name":5,"nick":"B"},{"id":"c","nick":4}]})",
         {},
         [&](const Resultado& r) {
             // "name" comes before "nick". A "name" that is not a text falls back to "nick", and
             // when neither is a text the result is empty.
             EXPECT_EQ(r.rows[0].nick, "A");
             EXPECT_EQ(r.rows[1].nick, "B");
             EXPECT_EQ(r.rows[2].nick, "");
             EXPECT_FALSE(r.rows[0].me);
         }},
        {"the own rank-up",
         R"({"ents":[{"id":"1","up":1,"rank":3},{"id":1,"up":true,"rank":7},{"id":"1","up":true,"rank":9}]})",
         {},
         [&](const Resultado& r) { EXPECT_EQ(r.rank_up, 7); }},
        {"a rank-up without a rank",
         R"({"ents":[{"id":"1","up":true,"rank":7.0}]})",
         {},
         [&](const Resultado& r) { EXPECT_FALSE(r.rank_up); }},
        {"one score",
         R"({"score":[3]})",
         {},
         [&](const Resultado& r) {
             // A score list that is too short leaves the missing side at 0.
             EXPECT_EQ(r.score, (std::array<int64_t, 2>{3, 0}));
         }},
        {"scores that are not integers",
         R"({"score":[18446744073709551615,2.0]})",
         {},
         [&](const Resultado& r) {
             // Unlike the row numbers, a score is not rounded or held at the limit: a value beyond
             // int64 or a float gives 0.
             EXPECT_EQ(r.score, (std::array<int64_t, 2>{0, 0}));
         }},
        {"negative score",
         R"({"score":[-4,"5"]})",
         {},
         [&](const Resultado& r) {
             EXPECT_EQ(r.score, (std::array<int64_t, 2>{-4, 0}));
         }},
        {"both extra slots",
         "{}",
         {Json::parse(R"({"t":"rkres","n":1})"), Json::parse(R"({"t":"evres","n":2})")},
         [&](const Resultado& r) {
             EXPECT_EQ((*r.rk)["n"], 1);
             EXPECT_EQ((*r.ev)["n"], 2);
         }},
        {"the last of each kind",
         "{}",
         {Json::parse(R"({"t":"rkres","n":1})"), Json::parse(R"({"t":"rkres","n":2})"),
          Json::parse(R"({"t":"RKRES","n":3})"), Json(5)},
         [&](const Resultado& r) {
             // The last "rkres" wins, so n is 2. What is not exactly "rkres" goes to the other
             // slot, including "RKRES" and a bare number, and there too the last one stays.
             EXPECT_EQ((*r.rk)["n"], 2);
             EXPECT_EQ(*r.ev, Json(5));
         }},
    };
    // The clock is replaced for the whole process, so it has to be given back after the loop.
    clock::set_mono([] { return 42.0; });
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        // from_end gets the own id "1" and the own team 1, which decide the me mark and the
        // rank-up. com_extra then adds the extra messages, the mode and the map.
        const Resultado r = Resultado::com_extra(Resultado::from_end(Json::parse(c.end), "1", 1),
                                                 c.extra, "tdm", "mapa02");
        EXPECT_EQ(r.mode, "tdm");
        EXPECT_EQ(r.map, "mapa02");
        EXPECT_EQ(r.team, 1);
        EXPECT_EQ(r.aba, 0u);
        if (c.extra.empty()) {
            EXPECT_FALSE(r.rk);
            EXPECT_FALSE(r.ev);
        }
        c.ve(r);
    }
    clock::set_mono({});
}

// Ties the maker of test entries to the reader: an argument put under the wrong key would show up
// as a wrong field here. The values are in the order team, kills, deaths, assists, heads, damage
// and rank; missions is not passed and reads as 0.
TEST(Resultado, TestEntryReadsBack) {
    const Json end = {{"ents", {partida::entrada_teste("T1", "Teste", 1, 4, 2, 1, 3, 250, 12)}}};
    const auto r = partida::Resultado::from_end(end, "T1", 1);
    ASSERT_EQ(r.rows.size(), 1u);
    const partida::Linha& l = r.rows[0];
    EXPECT_EQ(l.nick, "Teste");
    EXPECT_EQ(std::tuple(l.team, l.kills, l.deaths, l.assists, l.heads, l.dmg, l.rank, l.missions),
              std::tuple(1, 4, 2, 1, 3, 250, 12, 0));
    EXPECT_TRUE(l.me);
}

// The aiming options from the page's option set and touch settings: defaults, clamps, what
// counts as a number and what counts as true.
TEST(WebOpt, TabelaDeCasos) {
    // The field of view, sens and the two flags come from the options alone; the touch, ads and
    // scope sensitivities come from the touch settings alone. The field of view is held to 35..80
    // and sens to 0.1..3. A value that is missing, zero for the field of view, not a number or too
    // large for a float gives the default before any clamp: 0 becomes 70, not 35. The largest
    // uint64 still fits a float and clamps to 80. A touch sens of -2 goes back to 1, whereas an
    // options sens of -1 is clamped to 0.1.
    struct Caso {
        const char* nome;
        Json opts, touch;
        partida::WebOpt esperado; // fov, sens, touch_sens, adsSens, scopeSens, invert, leftHand
    } casos[] = {
        {"both null", nullptr, nullptr, {70, 0.5f, 1, 1, 1, false, false}},
        {"options as the text of an object",
         R"({"fov":50,"sens":2,"invert":true})",
         nullptr,
         {50, 2, 1, 1, 1, true, false}},
        {"touch as the text of an object",
         nullptr,
         R"({"sens":0.3})",
         {70, 0.5f, 0.3f, 1, 1, false, false}},
        {"a text holding an array counts as no object",
         "[1]",
         "[2]",
         {70, 0.5f, 1, 1, 1, false, false}},
        {"fov 120", {{"fov", 120}}, nullptr, {80, 0.5f, 1, 1, 1, false, false}},
        {"fov 10", {{"fov", 10}}, nullptr, {35, 0.5f, 1, 1, 1, false, false}},
        {"fov as a padded text", {{"fov", " 90 "}}, nullptr, {80, 0.5f, 1, 1, 1, false, false}},
        {"fov as a signed text", {{"fov", "+50"}}, nullptr, {50, 0.5f, 1, 1, 1, false, false}},
        {"fov 0 is missing", {{"fov", 0}}, nullptr, {70, 0.5f, 1, 1, 1, false, false}},
        {"fov past a float is missing",
         {{"fov", 1e300}},
         nullptr,
         {70, 0.5f, 1, 1, 1, false, false}},
        {"fov as a text past a float",
         {{"fov", "1e39"}},
         nullptr,
         {70, 0.5f, 1, 1, 1, false, false}},
        {"fov as nan text", {{"fov", "nan"}}, nullptr, {70, 0.5f, 1, 1, 1, false, false}},
        {"fov as a boolean", {{"fov", true}}, nullptr, {70, 0.5f, 1, 1, 1, false, false}},
        {"fov as a big unsigned",
         {{"fov", std::numeric_limits<uint64_t>::max()}},
         nullptr,
         {80, 0.5f, 1, 1, 1, false, false}},
        {"sens 5", {{"sens", 5}}, nullptr, {70, 3, 1, 1, 1, false, false}},
        {"sens 0.01", {{"sens", 0.01}}, nullptr, {70, 0.1f, 1, 1, 1, false, false}},
        {"sens abc", {{"sens", "abc"}}, nullptr, {70, 0.5f, 1, 1, 1, false, false}},
        {"sens -1 clamps", {{"sens", -1}}, nullptr, {70, 0.1f, 1, 1, 1, false, false}},
        {"touch sens -2", nullptr, {{"sens", -2}}, {70, 0.5f, 1, 1, 1, false, false}},
        {"touch adsSens 0.3", nullptr, {{"adsSens", 0.3}}, {70, 0.5f, 1, 0.3f, 1, false, false}},
        {"touch scopeSens 9 is not clamped",
         nullptr,
         {{"scopeSens", 9}},
         {70, 0.5f, 1, 1, 9, false, false}},
        {"touch sens as a text",
         nullptr,
         {{"sens", "\t2.5\n"}},
         {70, 0.5f, 2.5f, 1, 1, false, false}},
        {"the options' sens is not the touch sens",
         {{"sens", 2}},
         nullptr,
         {70, 2, 1, 1, 1, false, false}},
        {"invert as the text true",
         {{"invert", "true"}},
         nullptr,
         {70, 0.5f, 1, 1, 1, false, false}},
        {"invert as the number 1", {{"invert", 1}}, nullptr, {70, 0.5f, 1, 1, 1, false, false}},
        {"leftHand true", {{"leftHand", true}}, nullptr, {70, 0.5f, 1, 1, 1, false, true}},
        {"flags from the touch settings do not count",
         nullptr,
         {{"invert", true}, {"leftHand", true}},
         {70, 0.5f, 1, 1, 1, false, false}},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        const partida::WebOpt w = partida::WebOpt::of(c.opts, c.touch);
        // Compared with a small tolerance, since values such as 0.3 are read as double and
        // narrowed to float.
        EXPECT_FLOAT_EQ(w.fov, c.esperado.fov);
        EXPECT_FLOAT_EQ(w.sens, c.esperado.sens);
        EXPECT_FLOAT_EQ(w.touch_sens, c.esperado.touch_sens);
        EXPECT_FLOAT_EQ(w.adsSens, c.esperado.adsSens);
        EXPECT_FLOAT_EQ(w.scopeSens, c.esperado.scopeSens);
        EXPECT_EQ(w.invert, c.esperado.invert);
        EXPECT_EQ(w.leftHand, c.esperado.leftHand);
    }
}
