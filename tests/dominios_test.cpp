/*
 * Checks the rules for reading a domain list, writing it back and matching hosts, then the shared
 * state that `init` fills from a folder. The reading, `host_de` and `dominio_de` tests are tables
 * of input and expected result, and they use a plain `TEST` because they work on return values
 * alone. The state tests go through a fixture, since what `lista()`, `ativo()` and `dir()` report
 * outlives a single test.
 */
#include <gtest/gtest.h>

#include "base/json.h"
#include "net/dominios.h"
#include "support/tmpdir.h"

using namespace qz;
using namespace qz::dominios;

namespace {
// Resets on both sides, so neither an earlier test's list nor this one's leaks across. The alias
// below supplies the suite name that `TEST_F` reports.
struct Reset : testing::Test {
    void SetUp() override { reset_para_teste(); }
    void TearDown() override { reset_para_teste(); }
};
using DominiosState = Reset;

// Compact and in the order v, min, apk, d, m: the round-trip test compares `texto`'s output with
// it byte for byte.
const char* kLista =
    R"({"v":5,"min":2,"apk":"/x.apk","d":["a.test","b.test"],"m":["https://m.test/l.json"]})";
} // namespace

TEST(Dominios, ReadingRules) {
    struct Case {
        const char* doc;
        bool ok;
        std::vector<std::string> d;
        uint64_t v, min;
        std::string apk;
        size_t mirrors;
    };
    // Only a bad `v`, or a `d` without a single string, refuses an object. Other faults fall back:
    // min -4 reads as 0, apk 5 as the default path, and [7,"a.test",null] keeps one domain.
    const Case cases[] = {
        {kLista, true, {"a.test", "b.test"}, 5, 2, "/x.apk", 1},
        {R"({"v":3.0,"d":["a.test"]})", false},
        {R"({"v":-1,"d":["a.test"]})", false},
        {R"({"v":"3","d":["a.test"]})", false},
        {R"({"d":["a.test"]})", false},
        {R"({"v":1,"d":[7,"a.test",null]})", true, {"a.test"}, 1, 0, "/baixar/QZMobile.apk", 0},
        {R"({"v":1,"d":[1,2]})", false},
        {R"({"v":1,"d":"a.test"})", false},
        {R"({"v":1,"d":["a.test"],"min":-4,"apk":5,"m":"x","extra":1})",
         true,
         {"a.test"},
         1,
         0,
         "/baixar/QZMobile.apk",
         0},
        {R"({"v":1,"d":["a.test"],"m":[1,"https://m.test/x"]})",
         true,
         {"a.test"},
         1,
         0,
         "/baixar/QZMobile.apk",
         1},
        {R"([1,2])", false},
    };
    for (const auto& c : cases) {
        auto l = lista_de(Json::parse(c.doc));
        // Must be an ASSERT, because the checks below dereference `l`.
        ASSERT_EQ(l.has_value(), c.ok) << c.doc;
        if (!c.ok) continue;
        EXPECT_EQ(l->d, c.d) << c.doc;
        EXPECT_EQ(l->v, c.v) << c.doc;
        EXPECT_EQ(l->min, c.min) << c.doc;
        EXPECT_EQ(l->apk, c.apk) << c.doc;
        EXPECT_EQ(l->m.size(), c.mirrors) << c.doc;
    }
}

TEST(Dominios, StoredFormRoundTripsInKeyOrder) {
    auto l = lista_de(Json::parse(kLista));
    ASSERT_TRUE(l);
    EXPECT_EQ(texto(*l), kLista);
    EXPECT_EQ(lista_de(Json::parse(texto(*l))), l);
}

TEST_F(DominiosState, FirstUseInstallsBuiltInList) {
    auto l = lista();
    EXPECT_EQ(l, Lista::padrao());
    EXPECT_EQ(l.d.size(), 4u);
    EXPECT_EQ(ativo(), l.d.front());
    EXPECT_FALSE(dir().has_value());
}

TEST_F(DominiosState, InitPicksActiveDomainFromFile) {
    struct Case {
        const char* ativo; // nullptr: no file
        const char* expect;
    };
    // b.test is second in the list, so the first row can't pass through the fallback to the first
    // domain.
    const Case cases[] = {
        {"  b.test\r\n", "b.test"},
        {"https://m.test/l.json", "a.test"}, // a mirror never becomes active
        {"c.test", "a.test"},
        {nullptr, "a.test"},
        {"", "a.test"},
    };
    // No reset between rows: each `init` has to replace the active domain the previous row left.
    for (const auto& c : cases) {
        test::TmpDir d;
        test::write_file(d / "lista.json", kLista);
        if (c.ativo) test::write_file(d / "ativo.txt", c.ativo);
        init(d.path());
        EXPECT_EQ(ativo(), c.expect) << (c.ativo ? c.ativo : "(none)");
        EXPECT_EQ(lista().v, 5u);
        EXPECT_EQ(dir(), d.path());
    }
}

TEST_F(DominiosState, InvalidStoredListFallsBackToBuiltIn) {
    for (const char* doc : {R"({"v":3.0,"d":["a.test"]})", "not json", ""}) {
        test::TmpDir d;
        test::write_file(d / "lista.json", doc);
        // Names a domain of the first refused list, which must not survive as the active one.
        test::write_file(d / "ativo.txt", "a.test");
        init(d.path());
        EXPECT_EQ(lista(), Lista::padrao()) << doc;
        EXPECT_EQ(ativo(), Lista::padrao().d.front()) << doc;
    }
}

TEST(Dominios, HostDe) {
    struct Case {
        const char* url;
        std::optional<std::string> host;
    };
    // The host ends at the first ':', '/', '?' or '#' and keeps its case. An '@' before that
    // refuses the URL; after the slash it is just path.
    const Case cases[] = {
        {"https://Jogo.Test/jogo?x=1", "Jogo.Test"},
        {"https://a.test:8443/x", "a.test"},
        {"https://a.test?q", "a.test"},
        {"https://a.test#f", "a.test"},
        {"https://a.test", "a.test"},
        {"https://user@a.test/", std::nullopt},
        {"https://evil.test/@a.test", "evil.test"},
        {"http://a.test/", std::nullopt},
        {"wss://a.test/", std::nullopt},
        {"https:///x", std::nullopt},
        {"https://:443/", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(host_de(c.url), c.host) << c.url;
}

TEST(Dominios, DominioDe) {
    const std::vector<std::string> ds = {"jogo.test", "b.test"};
    struct Case {
        const char* host;
        std::optional<std::string> dom;
    };
    // A match is the whole name or a suffix after a dot, ignoring case: a.b.test gives b.test,
    // while xjogo.test has no dot before "jogo.test".
    const Case cases[] = {
        {"jogo.test", "jogo.test"},   {"WWW.JOGO.TEST", "jogo.test"},   {"a.b.test", "b.test"},
        {"xjogo.test", std::nullopt}, {"jogo.test.evil", std::nullopt}, {"test", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(dominio_de(c.host, ds), c.dom) << c.host;
}
