/*
 * Checks the text translator from dictionary to screen string: exact entries, patterns with "{}"
 * holes, the matcher behind them, the memo of answers, and loading by language code. Most tests
 * build a Dict from pairs and either query it directly through tr1 or install it with ativar and
 * go through tr. The installed dictionary and its memo are global and outlive a test, so a test
 * that relies on tr installs its own first. The matcher is compared with a slow backtracking one
 * kept here as the reference. The last two tests fetch dictionaries from the fixture web server.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <iterator>
#include <random>
#include <string>
#include <thread>

#include "base/jobs.h"
#include "base/json.h"
#include "net/dominios.h"
#include "store/asset.h"
#include "support/tmpdir.h"
#include "support/web.h"
#include "ui/i18n.h"

using namespace qz;
using i18n::Dict;

namespace {

using Pares = std::vector<std::pair<std::string, std::string>>;

// Skips fetching and JSON reading, so a test controls the exact pairs and their order.
Dict dic(const Pares& p) {
    return Dict::from_map("xx", p);
}

// Copies the result, because an untranslated answer can be a view of the caller's own text.
std::string tr(std::string_view s) {
    return std::string(i18n::tr(s).str());
}

Bytes bytes(std::string_view s) {
    return Bytes(s.begin(), s.end());
}

// The matcher as first written: shortest capture first, backtracking at every hole. Only for
// small cases; it takes exponential time on texts that almost match many holes.
bool casa_ingenuo(const std::vector<std::string>& pecas, size_t k, std::string_view resto,
                  std::vector<std::string_view>& caps) {
    // With no pieces left, the match holds only if the whole text was used up.
    if (k == pecas.size()) return resto.empty();
    const std::string& p = pecas[k];
    // The last piece is anchored to the end, so its capture takes all that precedes it. The size
    // test keeps that capture non-empty: " fim" against " fim" fails, while "a fim" captures "a".
    if (k + 1 == pecas.size()) {
        if (resto.size() <= p.size() || !resto.ends_with(p)) return false;
        caps.push_back(resto.substr(0, resto.size() - p.size()));
        return true;
    }
    if (resto.empty()) return false;
    size_t primeiro = 1; // the first character's length
    // Bytes of the form 10xxxxxx continue a UTF-8 character. Stepping over them stops an empty
    // piece from splitting "é" after its first byte.
    while (primeiro < resto.size() && (static_cast<uint8_t>(resto[primeiro]) & 0xC0) == 0x80)
        ++primeiro;
    // Positions are tried from left to right, which makes the first success the one with the
    // shortest captures. Moving on by one byte also tries overlapping occurrences of the piece.
    for (size_t q = resto.find(p, primeiro); q != std::string_view::npos;
         q = resto.find(p, q + 1)) {
        caps.push_back(resto.substr(0, q));
        if (casa_ingenuo(pecas, k + 1, resto.substr(q + p.size()), caps)) return true;
        // Undoes this hole's capture before the next position, so a failed branch leaves nothing
        // behind.
        caps.pop_back();
    }
    return false;
}

} // namespace

TEST(I18n, NothingActiveOrPortugueseLeavesTextAsIs) {
    // Holds only while no dictionary has been installed in this process.
    EXPECT_EQ(tr("Jogar"), "Jogar");
    i18n::ativar(Dict{});
    // Installing an empty dictionary counts as having none, so the flag goes off.
    EXPECT_FALSE(i18n::ATIVO.load());
    std::string s = "Jogar";
    auto t = i18n::tr(s);
    EXPECT_FALSE(t.traduzido());
    EXPECT_EQ(t.str().data(), s.data()); // the caller's own text, not a copy
}

// Each line is looked up by itself, without its surrounding white space, which is then put back.
// In "Titulo\n Sair " the first line has no entry and stays, while the second becomes " Quit ".
TEST(I18n, ExactEntriesKeepSurroundingWhiteSpaceAndLines) {
    i18n::ativar(dic({{"Jogar", "Play"}, {"Sair", "Quit"}, {"Loja", "Shop"}}));
    EXPECT_TRUE(i18n::ATIVO.load());
    struct Caso {
        std::string in, out;
    } casos[] = {
        {"Jogar", "Play"},
        {"  Jogar  ", "  Play  "},
        {"\u00a0Jogar\t", "\u00a0Play\t"}, // no-break space is white space too
        {"Titulo\n Sair ", "Titulo\n Quit "},
        {"Loja\nSair", "Shop\nQuit"},
        {"Nada\nnada", "Nada\nnada"},
        {"J", "J"}, // one byte: never translated
        {"Desconhecido", "Desconhecido"},
        {"", ""},
    };
    for (const auto& c : casos)
        EXPECT_EQ(tr(c.in), c.out) << c.in;

    // Both texts have an exact entry, but only the one of 400 letters is translated; at 401 the
    // text is returned as it came.
    Pares longo{{std::string(401, 'a'), "curto"}, {std::string(400, 'b'), "ok"}};
    i18n::ativar(dic(longo));
    EXPECT_EQ(tr(std::string(401, 'a')), std::string(401, 'a'));
    EXPECT_EQ(tr(std::string(400, 'b')), "ok");
}

TEST(I18n, DocumentEntriesThatChangeNothingAreIgnored) {
    // Only "Sim" survives: the others map to themselves or to nothing. The pattern that repeats
    // itself is dropped too, leaving the pattern list empty.
    Dict d = dic({{"Igual", "Igual"}, {"Vazio", ""}, {"Sim", "Yes"}, {"{} x", "{} x"}});
    EXPECT_EQ(d.exatas.size(), 1u);
    EXPECT_TRUE(d.padroes.empty());
    EXPECT_TRUE(dic({{"Igual", "Igual"}}).vazio());
}

TEST(I18n, PatternsTranslateWithCaptures) {
    // A pattern has to cover the whole text, so "{} pontos" cannot take "5 pontos extras". "Placar
    // 3 a 1" yields two captures for three holes, hence "Score 3 1 " with its trailing space.
    i18n::ativar(dic({
        {"{} matou {}", "{} killed {}"},
        {"Sala {}", "Room {}"},
        {"{} pontos", "{} points"},
        {"{} pontos extras", "{} bonus points"},
        {"{}:{}", "{} / {}"},
        {"Vez de {}", "Turn"},                // capture without a hole: dropped
        {"Placar {} a {}", "Score {} {} {}"}, // hole without a capture: empty
        {"Nível {}", "Level {}"},
    }));
    struct Caso {
        const char* in;
        const char* out;
    } casos[] = {
        {"Ana matou Bia", "Ana killed Bia"},
        {"Sala 12", "Room 12"},
        {"Sala ", "Sala "}, // a hole needs at least one character
        {"5 pontos extras", "5 bonus points"},
        {"5 pontos", "5 points"},
        {"a:b:c", "a / b:c"}, // shortest first capture
        {"Vez de Ana", "Turn"},
        {"Placar 3 a 1", "Score 3 1 "},
        {"  Sala 7  ", "  Room 7  "},
        {"Nível ✓", "Level ✓"},
        {"Ana matou", "Ana matou"},
    };
    for (const auto& c : casos)
        EXPECT_EQ(tr(c.in), c.out) << c.in;
}

TEST(I18n, ExactEntryWinsOverPattern) {
    Dict d = dic({{"Sala {}", "Room {}"}, {"Sala 1", "Lobby"}});
    // The pattern would give "Room 1" here, so "Lobby" shows that exact entries are consulted
    // first.
    EXPECT_EQ(d.tr1("Sala 1"), "Lobby");
    EXPECT_EQ(d.tr1("Sala 2"), "Room 2");
    EXPECT_EQ(d.tr1(""), std::nullopt);
}

TEST(I18n, PatternsAreTriedLongestLiteralFirst) {
    // The literal length counts the letters outside the holes: "{}abc{}" and "x{}ab" have 3,
    // "{}ab" 2 and "{}a" 1. The order matters for a text like "zab", which both "{}ab" and "{}a"
    // would match.
    Dict d = dic({{"{}a", "1"}, {"{}abc{}", "3"}, {"x{}ab", "3b"}, {"{}ab", "2"}});
    ASSERT_EQ(d.padroes.size(), 4u);
    std::vector<size_t> lit;
    for (const auto& p : d.padroes)
        lit.push_back(p.literal);
    EXPECT_EQ(lit, (std::vector<size_t>{3, 3, 2, 1}));
    // Equal lengths keep document order.
    EXPECT_EQ(d.padroes[0].prefixo, "");
    EXPECT_EQ(d.padroes[1].prefixo, "x");
}

TEST(I18n, MatcherCases) {
    // Each piece is the literal text that follows one hole; the text before the first hole is not
    // part of the list. With "-", "-" and "", "a-b-c-d" gives "a", "b" and then the rest, "c-d".
    struct Caso {
        std::vector<std::string> pecas;
        const char* resto;
        bool ok;
        std::vector<std::string> caps;
    } casos[] = {
        {{}, "", true, {}},
        {{}, "x", false, {}},
        {{""}, "x", true, {"x"}},
        {{""}, "", false, {}},
        {{" fim"}, " fim", false, {}},
        {{" fim"}, "a fim", true, {"a"}},
        {{":", ""}, "a:b:c", true, {"a", "b:c"}},
        {{":", ":"}, "a::b:", true, {"a", ":b"}},
        {{"", ""}, "ab", true, {"a", "b"}},
        {{"", ""}, "a", false, {}},
        {{"-", "-", ""}, "a-b-c-d", true, {"a", "b", "c-d"}},
        {{"é", ""}, "éé!", true, {"é", "!"}}, // a capture takes a whole character
        {{"x", "y"}, "axbx", false, {}},
        {{"ab", "ab"}, "abababab", true, {"ab", "ab"}},
    };
    for (const auto& c : casos) {
        std::vector<std::string_view> caps;
        bool ok = i18n::casa(c.pecas, c.resto, caps);
        EXPECT_EQ(ok, c.ok) << c.resto;
        // Captures are compared only after a match, so nothing is required of what a failed one
        // leaves in the vector.
        if (ok && c.ok) {
            EXPECT_EQ(std::vector<std::string>(caps.begin(), caps.end()), c.caps) << c.resto;
        }
        std::vector<std::string_view> ref;
        EXPECT_EQ(ok, casa_ingenuo(c.pecas, 0, c.resto, ref)) << c.resto;
        if (ok) {
            EXPECT_EQ(caps, ref) << c.resto;
        }
    }
}

// Every small case over a three-letter alphabet (one letter of two bytes) gives the
// backtracking matcher's answer.
TEST(I18n, MatcherAgreesWithBacktrackingOnSmallCases) {
    // The fixed seed gives the same cases on every run, so a failure can be repeated.
    std::mt19937 rng(7);
    auto palavra = [&](size_t maxlen) {
        static const char* const letras[] = {"a", "b", "é"};
        std::string s;
        for (size_t k = rng() % (maxlen + 1); k > 0; --k)
            s += letras[rng() % 3];
        return s;
    };
    for (int iter = 0; iter < 20000; ++iter) {
        // One to four pieces of up to two letters, some of them empty, against a text of up to ten
        // letters. That is short enough for the backtracking matcher.
        std::vector<std::string> pecas(1 + rng() % 4);
        for (auto& p : pecas)
            p = palavra(2);
        std::string resto = palavra(10);
        std::vector<std::string_view> a, b;
        bool ok = i18n::casa(pecas, resto, a);
        ASSERT_EQ(ok, casa_ingenuo(pecas, 0, resto, b)) << resto;
        if (ok) {
            ASSERT_EQ(a, b) << resto;
        }
    }
}

// Thirty holes against a long text that holds every piece but not in the pattern's order:
// backtracking would try a number of splits exponential in the holes before giving up; this
// must finish at once and fail.
TEST(I18n, ManyHolesAgainstLongNonMatchingText) {
    std::string chave, texto;
    for (int i = 0; i < 30; ++i)
        chave += "{}a";
    chave += "{}c{}b";
    // Built in place: GCC 12 at -O3 misreads the concatenation as an overlapping copy.
    texto.assign(392, 'a');
    // The only 'c' is the first letter, which the first hole must consume, so the piece "c" can
    // never be found. At 392 letters the text is still under the 400 limit, so tr really tries the
    // pattern.
    texto.front() = 'c';
    texto.back() = 'b';
    Dict d = dic({{chave, "ok"}});
    ASSERT_EQ(d.padroes.size(), 1u);
    EXPECT_EQ(d.tr1(texto), std::nullopt);
    i18n::ativar(std::move(d));
    EXPECT_EQ(tr(texto), texto);
    // And the same pattern still matches where it should, with shortest captures.
    std::string bom(61, 'a');
    // Thirty holes and thirty "a" pieces use up 60 of the 61 letters, one each. "azb" remains, so
    // the last hole captures "az" before the final "b".
    bom += "zb";
    std::vector<std::string_view> caps;
    std::vector<std::string> pecas(30, "a");
    pecas.push_back("b");
    ASSERT_TRUE(i18n::casa(pecas, bom, caps));
    ASSERT_EQ(caps.size(), 31u);
    for (int i = 0; i < 30; ++i)
        EXPECT_EQ(caps[i], "a");
    EXPECT_EQ(caps[30], "az");
}

TEST(I18n, MemoStartsOverAfterItsBound) {
    i18n::ativar(dic({{"Sala {}", "Room {}"}}));
    // Makes 20001 different texts, each of which gets a memo entry.
    for (int i = 0; i < 20001; ++i)
        tr(fmt::format("Sala {}", i));
    EXPECT_EQ(i18n::memo_tamanho(), 20001u);
    // One more new text empties the full memo and is then stored alone, hence the size of 1.
    EXPECT_EQ(tr("Sala x"), "Room x");
    EXPECT_EQ(i18n::memo_tamanho(), 1u);
    // Answers are the same from the memo.
    EXPECT_EQ(tr("Sala x"), "Room x");
    // A text without a translation is remembered as well, and asking again adds nothing: "Sala x"
    // and "Sala " make 2.
    EXPECT_EQ(tr("Sala "), "Sala ");
    EXPECT_EQ(tr("Sala "), "Sala ");
    EXPECT_EQ(i18n::memo_tamanho(), 2u);
    // A new dictionary starts with an empty memo.
    i18n::ativar(dic({{"Sair", "Quit"}}));
    EXPECT_EQ(i18n::memo_tamanho(), 0u);
    // An answer kept from the previous dictionary would still say "Room x" here.
    EXPECT_EQ(tr("Sala x"), "Sala x");
}

TEST(I18n, DocumentReading) {
    auto ok = Dict::le(bytes(R"({"Jogar":"Play","Sala {}":"Room {}","Jogar":"Go"})"));
    ASSERT_TRUE(ok);
    // For a repeated key the last value wins, and the key appears once.
    EXPECT_EQ(*ok, (Pares{{"Jogar", "Go"}, {"Sala {}", "Room {}"}}));
    // One value that is not a string rejects the whole document, as do a top level other than an
    // object, truncated input and anything after the closing brace.
    for (const char* ruim : {R"({"a":1})", R"({"a":{"b":"c"}})", R"(["a"])", R"("a")",
                             R"({"a":"b")", R"({"a":"b"} {})", "", R"({"a":null})"}) {
        EXPECT_FALSE(Dict::le(bytes(ruim))) << ruim;
    }
    // An empty object reads successfully, unlike the empty input above.
    EXPECT_TRUE(Dict::le(bytes("{}")));
}

TEST(I18n, LanguageCodesAndFetchFailures) {
    std::vector<std::string> pedidos;
    // Records every path asked for, so the test can also prove which codes cause no request.
    auto busca = [&](std::string_view path) -> Res<Bytes> {
        pedidos.emplace_back(path);
        if (path == "/static/i18n/en.json") return bytes(R"({"Jogar":"Play"})");
        if (path == "/static/i18n/es.json") return bytes("nao json");
        return err("404");
    };
    // The code is trimmed and put in lower case before it goes into the path.
    Dict en = Dict::carrega(" EN ", busca);
    EXPECT_EQ(en.lang, "en");
    EXPECT_EQ(en.tr1("Jogar"), "Play");
    // Portuguese, blank codes and codes such as "../x" give an empty "pt" dictionary without
    // reaching the fetch; the list of requests below confirms it.
    for (const char* sem : {"pt", "PT", "", "  ", "pt-br", "e n", "../x", "ñ"}) {
        Dict d = Dict::carrega(sem, busca);
        EXPECT_TRUE(d.vazio()) << sem;
        EXPECT_EQ(d.lang, "pt") << sem;
    }
    EXPECT_EQ(pedidos, (std::vector<std::string>{"/static/i18n/en.json"}));
    testing::internal::CaptureStderr();
    // "es" arrives but is not JSON, and "fr" fails to arrive. Both end in an empty dictionary and
    // the same kind of log line.
    EXPECT_TRUE(Dict::carrega("es", busca).vazio());
    EXPECT_TRUE(Dict::carrega("fr", busca).vazio());
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "i18n: sem dicionario es\ni18n: sem dicionario fr\n");
}

// The loader thread against the fixture web server, through the asset store.
TEST(I18nWeb, LoaderThreadInstallsDownloadedDictionary) {
    test::Web web;
    web.put("/static/i18n/en.json", R"({"Jogar":"Play","{} matou {}":"{} killed {}"})");
    dominios::com(web.host());
    test::TmpDir cache;
    // Clears whatever an earlier test installed, so the English below can only come from the
    // loader.
    i18n::ativar(Dict{});
    i18n::carregar(cache.path(), " EN");
    // The loader is a job of the pool: waiting for it to end covers its dictionary too.
    EXPECT_TRUE(jobs::espera(std::chrono::seconds(60)));
    EXPECT_EQ(tr("Jogar"), "Play");
    EXPECT_EQ(tr("Ana matou Bia"), "Ana killed Bia");
    EXPECT_EQ(web.conta("/static/i18n/en.json"), 1u);
}

TEST(I18nWeb, MissingDictionaryOrPortugueseMakesNoDictionary) {
    test::Web web;
    web.fault("/static/i18n/fr.json", test::Fault::erro(404));
    // Valid JSON, but its value is a list, so the download succeeds and the reading fails.
    web.put("/static/i18n/de.json", R"({"Jogar":["Spielen"]})");
    dominios::com(web.host());
    test::TmpDir cache;
    asset::Assets assets(cache.path());
    testing::internal::CaptureStderr();
    Dict fr = Dict::load(assets, "fr");
    Dict de = Dict::load(assets, "de");
    Dict pt = Dict::load(assets, "pt");
    Dict ptbr = Dict::load(assets, "pt-br");
    std::string log = testing::internal::GetCapturedStderr();
    for (const Dict* d : {&fr, &de, &pt, &ptbr}) {
        EXPECT_TRUE(d->vazio());
        EXPECT_EQ(d->lang, "pt");
    }
    // Searches the log instead of comparing it whole, so other lines on stderr do not matter.
    EXPECT_NE(log.find("i18n: sem dicionario fr\n"), std::string::npos) << log;
    EXPECT_NE(log.find("i18n: sem dicionario de\n"), std::string::npos) << log;
    EXPECT_EQ(web.conta("/static/i18n/fr.json"), 1u);
    EXPECT_EQ(web.conta("/static/i18n/de.json"), 1u);
    EXPECT_EQ(web.conta("/static/i18n/pt.json"), 0u);
    // The two requests are those for "fr" and "de", each made once despite failing; "pt-br"
    // therefore asked for nothing either.
    EXPECT_EQ(web.pedidos().size(), 2u);
}
