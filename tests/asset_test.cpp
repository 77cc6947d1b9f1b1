/*
 * Drives the asset store against a local fixture server and checks three things after each call:
 * the value returned, the files left in the cache and the requests the server received. Most tests
 * build a Mundo, put bodies or faults on its server, fetch through one or more stores over the
 * same cache directory, and compare. Static files are judged by the time stamp of a cache file, so
 * tests age that file instead of waiting; hashed assets are addressed by a hash of kind and sorted
 * query, which the first group of tests checks without a server. Environment switches and the call
 * counter outlive a single store, so tests restore the former and compare differences of the
 * latter.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "net/dominios.h"
#include "store/asset.h"
#include "support/tmpdir.h"
#include "support/web.h"

using namespace qz;
using asset::Assets;
using asset::Params;
using test::Fault;
using test::read_file;
using test::Web;
using test::write_file;
namespace fs = std::filesystem;

namespace {

std::string texto(const Bytes& b) {
    return std::string(b.begin(), b.end());
}
// Turns an error into text, so a comparison with the expected body fails with the reason shown
// instead of reading a value that is not there.
std::string texto(const Res<Bytes>& r) {
    return r ? texto(*r) : "<erro: " + r.error() + ">";
}

// The length test comes first because the subtraction is unsigned: for a string shorter than the
// ending it would wrap to a huge position, and compare would throw.
bool termina(const std::string& s, const std::string& fim) {
    return s.size() >= fim.size() && s.compare(s.size() - fim.size(), fim.size(), fim) == 0;
}

// Sets the file's modification time `idade` seconds into the past.
void envelhece(const std::string& path, double idade) {
    auto now = std::chrono::system_clock::now();
    auto t = now - std::chrono::duration_cast<std::chrono::system_clock::duration>(
                       std::chrono::duration<double>(idade));
    // Goes through whole nanoseconds so that the split into seconds and remainder below is exact.
    // A negative age gives a time in the future, which one of the revalidation cases uses.
    auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
    struct timespec ts[2];
    // Index 0 is the access time and index 1 the modification time. utimensat takes both, so both
    // get the same value.
    ts[0].tv_sec = ts[1].tv_sec = static_cast<time_t>(ns / 1000000000);
    ts[0].tv_nsec = ts[1].tv_nsec = static_cast<long>(ns % 1000000000);
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), ts, 0), 0) << path;
}

// The file's modification time in seconds since 1970, or -1 when it is missing.
double mtime(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return -1;
    // The conversion to double rounds the nanoseconds, but it rounds the same stamp the same way
    // each time, so two readings of an untouched file compare equal.
    return static_cast<double>(st.st_mtim.tv_sec) + static_cast<double>(st.st_mtim.tv_nsec) * 1e-9;
}

// Gives -1 for a missing file; a stamp in the future gives a negative age as well.
double idade(const std::string& path) {
    const double m = mtime(path);
    if (m < 0) return -1;
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch())
               .count() -
           m;
}

// FNV-1a over UTF-16 units, written here from the definition to check the store's one.
uint32_t fnv_ref(std::u16string_view s, uint32_t h) {
    // The order is the definition of FNV-1a: XOR the unit in first, then multiply. The product
    // wraps modulo 2^32, which is well defined for an unsigned type.
    for (char16_t u : s)
        h = (h ^ static_cast<uint32_t>(u)) * 16777619u;
    return h;
}

// The two start values give two 32-bit hashes of the same text. Written one after the other, this
// one first, they form the 16 hex digits in a hashed asset's address and file name.
constexpr uint32_t kBase1 = 0x811c9dc5u;
constexpr uint32_t kBase2 = 0x2f0c9b1du; // settings::hash_base2 (test value)

const char* kWeapons = "/static/game/weapons.json";
// The name is "st_" followed by the path with each slash turned into an underscore, which is why
// two underscores meet at the front.
const char* kWeaponsFile = "st__static_game_weapons.json";

// One test's world: a fresh host on the fixture server made the active domain, and a cache.
struct Mundo {
    Web web;
    test::TmpDir tmp;
    // Built from `tmp`, so it has to be declared after it: members are initialised in the order of
    // declaration.
    std::string cache = tmp / "cache";
    Mundo() {
        // Created here so that a test can plant a file in the cache before any store exists.
        fs::create_directories(cache);
        // The store takes the host from the active domain, so this must run before the first
        // fetch. A later Mundo replaces it with its own host.
        dominios::com(web.host());
    }
    std::string f(std::string_view name) const { return cache + "/" + std::string(name); }
};

// A compressed model whose header claims more bytes than it holds.
std::string modelo_cortado() {
    std::string s = "QZM1";
    // The header claims 200 bytes, but only the 12 bytes of the JSON text follow, 20 bytes in all
    // with the mark and the length. The error texts below quote that total through size().
    uint32_t n = 200;
    // Appended by pointer and length because the number contains zero bytes, which would end a
    // plain C string.
    s.append(reinterpret_cast<const char*>(&n), 4);
    s += "{\"parts\":[]}";
    return s;
}

} // namespace

// ------------------------------------------------------------------------------------------
// form encoding, query and hashes

TEST(Assets, FormEncoding) {
    // The rules are those of form encoding, not of general URL escaping: a space becomes "+", "*"
    // stays, "~" is escaped, and hex digits are upper case. The last input needs its explicit
    // length, as it starts with a zero byte.
    const std::pair<std::string, std::string> cases[] = {
        {"a b/c", "a+b%2Fc"},
        {"é", "%C3%A9"},
        {"AZaz09*-._", "AZaz09*-._"},
        {"~!'()", "%7E%21%27%28%29"},
        {"a+b&c=d", "a%2Bb%26c%3Dd"},
        {"", ""},
        {std::string("\0\x7f\xff", 3), "%00%7F%FF"},
    };
    for (const auto& [in, want] : cases)
        EXPECT_EQ(asset::enc(in), want) << in;
}

TEST(Assets, HashesWholeUtf16Units) {
    // The same text in both encodings: the store receives UTF-8 and must hash it as UTF-16 units,
    // while the reference receives the units directly.
    struct Case {
        std::string u8;
        std::u16string u16;
    };
    const Case cases[] = {
        {"", u""},
        {"a", u"a"},
        {"é", u"é"},                         // one unit, not two bytes
        {"\xF0\x9F\x98\x80", u"\U0001F600"}, // two surrogate units
        {"mesh?path=World%2Fa+b.png&v=1", u"mesh?path=World%2Fa+b.png&v=1"},
        {"ação ü 日本", u"ação ü 日本"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(asset::fnv16(c.u8, kBase1), fnv_ref(c.u16, kBase1)) << c.u8;
        EXPECT_EQ(asset::fnv16(c.u8, kBase2), fnv_ref(c.u16, kBase2)) << c.u8;
    }
    // Values computed by tests/fixtures/qzhash.py, the fixture server's side of the contract.
    EXPECT_EQ(asset::fnv16("a", kBase1), 0xe40c292cu);
    // A fixed value guards against a mistake that the store and the local reference might share;
    // the comparison in the loop alone would not show it.
    EXPECT_EQ(asset::fnv16("é", kBase1), 0x6c0b6c44u);
    EXPECT_EQ(asset::fnv16("é", kBase2), 0x04d9811cu);
    EXPECT_EQ(asset::fnv16("\xF0\x9F\x98\x80", kBase1), 0xcb31c4b8u);
    // A malformed byte counts as U+FFFD rather than being skipped.
    EXPECT_EQ(asset::fnv16("\xff", kBase1), fnv_ref(u"\uFFFD", kBase1));
}

TEST(Assets, QueryAddsStorePairsAndSorts) {
    struct Case {
        // Selects the extra pairs: "v=1" is added in all these cases, "cv" only for "tex", and
        // "mv" according to the values whatever the kind.
        const char* kind;
        Params ps;
        const char* want;
    };
    // Pairs are sorted by key and then by value, and repeats are kept: k=b, a, b gives k=a, k=b,
    // k=b. "QZTESTE-BASE" gives t2 although it also contains "qzteste", which alone gives t3, so
    // the longer text must stand earlier in the table. With two paths, the first one given is
    // a.png, so no "cv" is added even though the second would earn it.
    const Case cases[] = {
        {"mesh", {{"path", "World/a b.png"}}, "path=World%2Fa+b.png&v=1"},
        {"weapon", {{"path", "W/ak.qzm"}, {"c", "2"}}, "c=2&path=W%2Fak.qzm&v=1"},
        {"weapon", {{"c", "2"}, {"path", "W/ak.qzm"}}, "c=2&path=W%2Fak.qzm&v=1"},
        {"sound", {{"path", "sons/é.ogg"}}, "path=sons%2F%C3%A9.ogg&v=1"},
        {"anims", {{"k", "b"}, {"k", "a"}, {"k", "b"}}, "k=a&k=b&k=b&v=1"},
        // Map-version rows: the first row in table order that occurs in the lower-cased values.
        {"stage", {{"name", "Ilha QZTESTE-BASE"}}, "mv=t2&name=Ilha+QZTESTE-BASE&v=1"},
        {"stage", {{"name", "x"}, {"y", "QzTeste-ilha"}}, "mv=t1&name=x&v=1&y=QzTeste-ilha"},
        {"mapimg", {{"uid", "qzteste"}}, "mv=t3&uid=qzteste&v=1"},
        // Texture content version: only for "tex", only the first "path", exact case.
        {"tex", {{"path", "QzTeste/cv2-b.png"}}, "cv=2&mv=t3&path=QzTeste%2Fcv2-b.png&v=1"},
        {"tex", {{"path", "qzteste/cv2-b.png"}}, "mv=t3&path=qzteste%2Fcv2-b.png&v=1"},
        {"mesh", {{"path", "QzTeste/cv2-b.png"}}, "mv=t3&path=QzTeste%2Fcv2-b.png&v=1"},
        {"tex",
         {{"path", "a.png"}, {"path", "QzTeste/cv2-b.png"}},
         "mv=t3&path=QzTeste%2Fcv2-b.png&path=a.png&v=1"},
        // Byte order: upper case before lower case, "v" after "u" and before "w".
        {"tex", {{"w", "1"}, {"a", "B"}, {"a", "a"}, {"A", "z"}}, "A=z&a=B&a=a&v=1&w=1"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(asset::consulta(c.kind, c.ps), c.want) << c.want;
}

// ------------------------------------------------------------------------------------------
// static files

TEST(Assets, StaticFirstFetchWritesBodyAndEtagThenServesFromDisk) {
    Mundo m;
    m.web.put(kWeapons, R"({"ak":1})");
    Assets a(m.cache);
    EXPECT_TRUE(fs::is_directory(m.cache));
    EXPECT_EQ(texto(a.get_static(kWeapons)), R"({"ak":1})");
    EXPECT_EQ(read_file(m.f(kWeaponsFile)), R"({"ak":1})");
    // The tag is stored with its surrounding quotes, just as it has to be sent back in
    // If-None-Match.
    std::string etag = read_file(m.f(std::string(kWeaponsFile) + ".etag"));
    EXPECT_EQ(etag.front(), '"');
    EXPECT_EQ(etag.back(), '"');

    // The server's content changes while the entry is still fresh. The second store must return
    // the old body without asking, which shows that freshness lives in the cache files and not in
    // the store object.
    m.web.put(kWeapons, R"({"ak":2})");
    Assets b(m.cache); // a second handle, as another loader thread would have
    EXPECT_EQ(texto(b.get_static(kWeapons)), R"({"ak":1})");
    EXPECT_EQ(m.web.conta(kWeapons), 1u);
    auto ps = m.web.pedidos();
    ASSERT_EQ(ps.size(), 1u);
    EXPECT_EQ(ps[0].header("user-agent"), "QZMobileNativo/0.1");
    // There was no cached tag at the first fetch, so the request must not be conditional: a 304
    // would leave nothing to serve.
    EXPECT_FALSE(ps[0].header("if-none-match"));
}

TEST(Assets, StaticRevalidatesFromSixHundredSeconds) {
    struct Case {
        double idade;
        bool pede;
    };
    // The limit is inclusive: 600 asks, 599 does not, and the latter leaves the fetch about one
    // second to run before the entry goes stale. A stamp 120 s in the future counts as stale too;
    // otherwise the entry would stay fresh until the clock had caught up.
    for (auto c :
         {Case{10, false}, Case{599, false}, Case{600, true}, Case{5000, true}, Case{-120, true}}) {
        Mundo m;
        m.web.put(kWeapons, "[1]");
        Assets a(m.cache);
        ASSERT_EQ(texto(a.get_static(kWeapons)), "[1]");
        std::string et = m.f(std::string(kWeaponsFile) + ".etag");
        std::string tag = read_file(et);
        // With a tag present, the .etag file's time is the entry's clock, so that file is aged and
        // the body is left alone.
        envelhece(et, c.idade);
        EXPECT_EQ(texto(a.get_static(kWeapons)), "[1]") << c.idade;
        auto ps = m.web.pedidos();
        ASSERT_EQ(ps.size(), c.pede ? 2u : 1u) << c.idade;
        if (c.pede) {
            // Unchanged on the server: a 304 renews the time stamp; body and tag stay.
            EXPECT_EQ(ps[1].header("if-none-match"), tag);
            EXPECT_LT(idade(et), 60);
            EXPECT_EQ(read_file(et), tag);
            EXPECT_EQ(read_file(m.f(kWeaponsFile)), "[1]");
            EXPECT_EQ(texto(a.get_static(kWeapons)), "[1]");
            // The renewed stamp makes the entry fresh again, so the extra fetch above adds no
            // third request.
            EXPECT_EQ(m.web.pedidos().size(), 2u);
        }
    }
}

TEST(Assets, StaticTimeStampIsBodyFileWithoutEtag) {
    Mundo m;
    m.web.put(kWeapons, "[1]");
    // The fault is set before the first fetch, so no .etag file is ever written and the body's own
    // time has to serve as the clock.
    m.web.fault(kWeapons, Fault::sem_etag());
    Assets a(m.cache);
    ASSERT_EQ(texto(a.get_static(kWeapons)), "[1]");
    EXPECT_FALSE(test::exists(m.f(std::string(kWeaponsFile) + ".etag")));
    envelhece(m.f(kWeaponsFile), 599);
    EXPECT_EQ(texto(a.get_static(kWeapons)), "[1]");
    EXPECT_EQ(m.web.conta(kWeapons), 1u);
    envelhece(m.f(kWeaponsFile), 600);
    EXPECT_EQ(texto(a.get_static(kWeapons)), "[1]");
    ASSERT_EQ(m.web.conta(kWeapons), 2u);
    EXPECT_FALSE(m.web.pedidos()[1].header("if-none-match")); // no tag to send
}

TEST(Assets, StaticChangedFileReplacesBodyAndTag) {
    Mundo m;
    m.web.put(kWeapons, "[1]");
    Assets a(m.cache);
    ASSERT_TRUE(a.get_static(kWeapons));
    std::string et = m.f(std::string(kWeaponsFile) + ".etag");
    std::string velho = read_file(et);
    // Past 600 s, so the next fetch asks the server; with a fresh entry the new body would not be
    // noticed.
    envelhece(et, 700);
    m.web.put(kWeapons, "[2]");
    EXPECT_EQ(texto(a.get_static(kWeapons)), "[2]");
    EXPECT_EQ(read_file(m.f(kWeaponsFile)), "[2]");
    EXPECT_NE(read_file(et), velho);
    EXPECT_LT(idade(et), 60);
}

TEST(Assets, StaticSuccessWithoutEtagDeletesOldTag) {
    Mundo m;
    m.web.put(kWeapons, "[1]");
    Assets a(m.cache);
    ASSERT_TRUE(a.get_static(kWeapons));
    std::string et = m.f(std::string(kWeaponsFile) + ".etag");
    ASSERT_TRUE(test::exists(et));
    envelhece(et, 700);
    m.web.put(kWeapons, "[2]");
    m.web.fault(kWeapons, Fault::sem_etag());
    EXPECT_EQ(texto(a.get_static(kWeapons)), "[2]");
    // The old tag must go with the old body. Left in place, it would describe content that is no
    // longer cached, and its aged stamp would still be the entry's clock. From here on the body
    // file's time counts.
    EXPECT_FALSE(test::exists(et));
    EXPECT_LT(idade(m.f(kWeaponsFile)), 60);
}

TEST(Assets, StaticStaleCopyServedUntouchedWhenFetchFails) {
    struct Case {
        const char* nome;
        Fault f;
        // Cuts off the connection itself instead of giving the server a fault to answer with.
        bool parado;
    };
    const Case cases[] = {
        {"server stopped", {}, true},
        {"500", Fault::erro(500), false},
        {"404", Fault::erro(404), false},
        {"cut body", Fault::cut(3), false},
        {"304 for a changed file", Fault::erro(304), false},
        {"redirect to http", Fault::redirect("http://qz.test/x"), false},
    };
    for (const auto& c : cases) {
        Mundo m;
        m.web.put(kWeapons, R"({"ok":true})");
        Assets a(m.cache);
        ASSERT_TRUE(a.get_static(kWeapons));
        std::string et = m.f(std::string(kWeaponsFile) + ".etag");
        std::string tag = read_file(et);
        envelhece(et, 1000);
        // Read back from the file and not computed from the age, so that the later comparison can
        // ask for exact equality.
        const double antes = mtime(et);
        // A different and longer body, so that any part of it reaching the cache or the result
        // would show.
        m.web.put(kWeapons, R"({"ok":"novo e maior"})");
        // A default Fault has an empty kind and means that no fault is set; the stopped-server
        // case uses it.
        if (!c.f.kind.empty()) m.web.fault(kWeapons, c.f);
        // Directs connections to local port 1 instead of the fixture server, so the fetch fails
        // before any answer. It has to be set before the fetch through the new store.
        if (c.parado) ::setenv("QZ_CONNECT_TO", "::127.0.0.1:1", 1);
        Assets b(m.cache);
        EXPECT_EQ(texto(b.get_static(kWeapons)), R"({"ok":true})") << c.nome;
        EXPECT_EQ(read_file(m.f(kWeaponsFile)), R"({"ok":true})") << c.nome;
        EXPECT_EQ(read_file(et), tag) << c.nome;
        // A 304 (the server said "unchanged") is the one answer that renews the entry; the
        // others leave its time as it was (compared as a time, not as an age, which grows with
        // however long the failed fetch took on a loaded machine).
        if (c.f.status != 304) {
            EXPECT_EQ(mtime(et), antes) << c.nome;
        }
    }
}

TEST(Assets, StaticErrorsWithoutCache) {
    struct Case {
        const char* nome;
        // An empty string is a file of zero bytes, which counts as cut for any type, while a null
        // pointer is a file that is absent and gives a 404.
        const char* body; // nullptr: no file on the server
        Fault f;
        std::string fim;
    };
    // `{"a":}` has matching brackets and is refused all the same, so a download has to pass more
    // than the bracket test. A 304 is an error here because there is no cached file for it to
    // confirm.
    const Case cases[] = {
        {"/static/game/a.json", R"({"a":[1,2,3,4,5,6]})", Fault::cut(5), ": download cortado"},
        {"/static/game/a.json", "", {}, ": download cortado"},
        {"/static/game/a.png", "", {}, ": download cortado"},
        {"/static/game/a.json", "  {x]  ", {}, ": download cortado"},
        {"/static/game/a.json", "{\"a\":}", {}, ": download cortado"},
        {"/static/game/a.json", "[1]", Fault::erro(304), ": 304 sem arquivo"},
        {"/static/game/a.json", "[1]", Fault::erro(500), ": status code 500"},
        {"/static/game/a.json", nullptr, {}, ": status code 404"},
    };
    for (const auto& c : cases) {
        Mundo m;
        if (c.body) m.web.put(c.nome, c.body);
        if (!c.f.kind.empty()) m.web.fault(c.nome, c.f);
        Assets a(m.cache);
        auto r = a.get_static(c.nome);
        ASSERT_FALSE(r) << c.fim;
        EXPECT_TRUE(termina(r.error(), c.fim)) << r.error();
        // rfind with position 0 can match only at the start, so this checks that the error begins
        // with the requested name.
        EXPECT_EQ(r.error().rfind(std::string(c.nome) + ": ", 0), 0u) << r.error();
        // A refused download must leave no body file, or the next call would find it fresh and
        // serve it.
        EXPECT_FALSE(test::exists(m.f("st__static_game_a.json"))) << c.fim;
    }
    // The status error names the address that answered.
    Mundo m;
    Assets a(m.cache);
    auto r = a.get_static("/static/nada.json");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(),
              "/static/nada.json: https://" + m.web.host() + "/static/nada.json: status code 404");
}

TEST(Assets, StaticMissingFileIsNotAskedAgainForSixHundredSeconds) {
    Mundo m;
    const std::string nome = "/static/game/falta.json";
    // The marker is the entry's own file name plus ".404", so it lies beside the body and cannot
    // be taken for one.
    const std::string marca = m.f(asset::arquivo_estatico(nome) + ".404");
    Assets a(m.cache);
    auto r = a.get_static(nome);
    ASSERT_FALSE(r);
    EXPECT_TRUE(termina(r.error(), ": status code 404")) << r.error();
    ASSERT_TRUE(test::exists(marca));
    // The marker is empty: that it exists, and its time stamp, say everything needed.
    EXPECT_EQ(read_file(marca), "");

    // Another loader of the same match: answered from the marker, nothing sent.
    Assets b(m.cache);
    auto r2 = b.get_static(nome);
    ASSERT_FALSE(r2);
    // The text differs from the first error, "status code 404", so a log shows whether the server
    // was asked or the marker answered.
    EXPECT_EQ(r2.error(), nome + ": 404 (cache)");
    EXPECT_EQ(m.web.conta(nome), 1u);

    // At 600 s the server is asked again; still missing, the marker is renewed.
    envelhece(marca, 600);
    EXPECT_FALSE(b.get_static(nome));
    EXPECT_EQ(m.web.conta(nome), 2u);
    EXPECT_LT(idade(marca), 60);

    // Once the server has it, the next ask after the marker's time fetches it and drops the marker.
    m.web.put(nome, "[7]");
    envelhece(marca, 601);
    EXPECT_EQ(texto(b.get_static(nome)), "[7]");
    EXPECT_FALSE(test::exists(marca));
    EXPECT_EQ(texto(b.get_static(nome)), "[7]");
    // Three requests: the first miss, the one at 600 s and the one that brought the body. The last
    // call was served from disk.
    EXPECT_EQ(m.web.conta(nome), 3u);
}

TEST(Assets, StaticCachedJsonFailingBracketTestCountsAsMissing) {
    for (const char* ruim : {"   \n\t ", "{\"a\":1]", "[1}", "x"}) {
        Mundo m;
        write_file(m.f(kWeaponsFile), ruim); // fresh, but unusable
        m.web.put(kWeapons, "[1,2,3,4,5,6,7,8]");
        // The fetch is made to fail so that the stale-copy fallback would come into play. The bad
        // copy must not be served by it; the caller gets the download error instead.
        m.web.fault(kWeapons, Fault::cut(2));
        Assets a(m.cache);
        auto r = a.get_static(kWeapons);
        ASSERT_FALSE(r) << ruim;
        EXPECT_TRUE(termina(r.error(), ": download cortado")) << r.error();
        auto ps = m.web.pedidos();
        ASSERT_EQ(ps.size(), 1u);
        EXPECT_FALSE(ps[0].header("if-none-match"));
        EXPECT_EQ(read_file(m.f(kWeaponsFile)), ruim); // the bad copy is not made worse
    }
    // Non-JSON names skip the bracket test: a fresh copy is served as is.
    Mundo m;
    write_file(m.f("st__static_x.txt"), "  x");
    Assets a(m.cache);
    EXPECT_EQ(texto(a.get_static("/static/x.txt")), "  x");
    // The planted file is fresh and has no .etag, so its own time is enough to serve it without a
    // request.
    EXPECT_EQ(m.web.pedidos().size(), 0u);
}

TEST(Assets, StaticQueryGoesToServerAndIntoFileName) {
    Mundo m;
    m.web.put(kWeapons, "[7]");
    Assets a(m.cache);
    EXPECT_EQ(texto(a.get_static("/static/game/weapons.json?x=1")), "[7]");
    // The question mark becomes an underscore and the query stays in the file name, so two queries
    // on one path do not share a cache entry.
    EXPECT_TRUE(test::exists(m.f("st__static_game_weapons.json_x=1")));
    auto ps = m.web.pedidos();
    ASSERT_EQ(ps.size(), 1u);
    EXPECT_EQ(ps[0].path, kWeapons);
    EXPECT_EQ(ps[0].query, "x=1");
}

TEST(Assets, StaticRefusedNamesSendNothing) {
    Mundo m;
    Assets a(m.cache);
    // Covers a missing leading slash, an empty name, "@", a backslash and control characters. The
    // name directly follows the host in the address, so without its slash it would run into the
    // host name. The last one gives its length, 15, because the string would otherwise end at the
    // zero byte.
    const std::string nomes[] = {"static/x.json",     "",
                                 "/static/a@b.json",  "/static\\x.json",
                                 "/static/x\n.json",  "/static/x\r.json",
                                 "/static/\x01.json", std::string("/static/x\0.json", 15)};
    for (const auto& n : nomes) {
        auto r = a.get_static(n);
        ASSERT_FALSE(r) << n;
        // The refused name may hold line breaks, but the error must not, so that it stays on one
        // line when logged.
        EXPECT_EQ(r.error().find('\n'), std::string::npos) << r.error();
        EXPECT_EQ(r.error().find('\r'), std::string::npos) << r.error();
    }
    EXPECT_EQ(m.web.pedidos().size(), 0u);
    // A refusal leaves no ".404" marker either; the cache is as it was before the call.
    EXPECT_TRUE(fs::is_empty(m.cache));
}

// ------------------------------------------------------------------------------------------
// hashed assets

TEST(Assets, HashedAddressCacheAndSecondCallFromDisk) {
    Mundo m;
    // Hashes from tests/fixtures/qzhash.py for kind "mesh", path "World/a b.png".
    const std::string hex = "61d24567ac678f3f";
    // Ties the fixed hex to the local reference before it is used as an address. Each half is
    // padded to eight digits, so the name always has sixteen.
    ASSERT_EQ(fmt::format("{:08x}{:08x}", fnv_ref(u"mesh?path=World%2Fa+b.png&v=1", kBase1),
                          fnv_ref(u"mesh?path=World%2Fa+b.png&v=1", kBase2)),
              hex);
    m.web.put("/a/mesh/" + hex, "corpo do modelo");
    Assets a(m.cache);
    // The counter is global to the process and other tests have already raised it, so only the
    // difference is meaningful.
    uint32_t p0 = asset::pegos();
    EXPECT_EQ(texto(a.get("mesh", {{"path", "World/a b.png"}})), "corpo do modelo");
    EXPECT_EQ(read_file(m.f("mesh_" + hex)), "corpo do modelo");
    auto ps = m.web.pedidos();
    ASSERT_EQ(ps.size(), 1u);
    EXPECT_EQ(ps[0].path, "/a/mesh/" + hex);
    // "f=2" is sent after the query but is not part of the hashed text, as the reference string
    // above shows.
    EXPECT_EQ(ps[0].query, "path=World%2Fa+b.png&v=1&f=2");

    EXPECT_EQ(texto(a.get("mesh", {{"path", "World/a b.png"}})), "corpo do modelo");
    EXPECT_EQ(m.web.pedidos().size(), 1u);
    EXPECT_EQ(asset::pegos(), p0 + 2);
}

TEST(Assets, HashedPairOrderDoesNotMatter) {
    Mundo m;
    const std::string hex = "f760ef2e866d7436"; // qzhash.py: weapon, c=2&path=W%2Fak.qzm&v=1
    m.web.put("/a/weapon/" + hex, "arma");
    Assets a(m.cache);
    EXPECT_EQ(texto(a.get("weapon", {{"path", "W/ak.qzm"}, {"c", "2"}})), "arma");
    EXPECT_EQ(texto(a.get("weapon", {{"c", "2"}, {"path", "W/ak.qzm"}})), "arma");
    auto ps = m.web.pedidos();
    // Both orders sort to the same query, so they share the address and the cache file, and the
    // second call needs no request.
    ASSERT_EQ(ps.size(), 1u);
    EXPECT_EQ(ps[0].query, "c=2&path=W%2Fak.qzm&v=1&f=2");
    EXPECT_TRUE(test::exists(m.f("weapon_" + hex)));
}

TEST(Assets, HashedNonAsciiValueIsEncodedInQueryAndHash) {
    Mundo m;
    // The hashed text holds the encoded query: "é" reaches the hash as %C3%A9.
    std::u16string t16 = u"sound?path=sons%2F%C3%A9.ogg&v=1";
    std::string hex = fmt::format("{:08x}{:08x}", fnv_ref(t16, kBase1), fnv_ref(t16, kBase2));
    m.web.put("/a/sound/" + hex, "som");
    Assets a(m.cache);
    EXPECT_EQ(texto(a.get("sound", {{"path", "sons/é.ogg"}})), "som");
    auto ps = m.web.pedidos();
    ASSERT_EQ(ps.size(), 1u);
    EXPECT_EQ(ps[0].query, "path=sons%2F%C3%A9.ogg&v=1&f=2");
}

TEST(Assets, HashedCutModelIsRefusedThreeTimes) {
    Mundo m;
    m.web.put("/a/mesh/61d24567ac678f3f", modelo_cortado());
    Assets a(m.cache);
    uint32_t p0 = asset::pegos();
    // Log lines go to stderr, which is captured so that they can be counted and compared.
    testing::internal::CaptureStderr();
    auto r = a.get("mesh", {{"path", "World/a b.png"}});
    std::string err = testing::internal::GetCapturedStderr();
    ASSERT_FALSE(r);
    std::string cab = "mesh [(\"path\", \"World/a b.png\")]: ";
    EXPECT_EQ(r.error(), cab + fmt::format("cortado ({} bytes)", modelo_cortado().size()));
    EXPECT_EQ(m.web.conta("/a/mesh/61d24567ac678f3f"), 3u);
    std::string linha =
        "asset " + cab + fmt::format("cortado ({} bytes)\n", modelo_cortado().size());
    // Each failed attempt is logged, the last one included, and the caller gets the same text
    // without the "asset " prefix.
    EXPECT_EQ(err, linha + linha + linha);
    EXPECT_FALSE(test::exists(m.f("mesh_61d24567ac678f3f")));
    // Three attempts within one call count once.
    EXPECT_EQ(asset::pegos(), p0 + 1);
}

TEST(Assets, HashedCutCachedCopyIsDeletedBeforeDownload) {
    // Both outcomes start from a damaged cached copy. Without a body on the server the fetch gets
    // a 404, which is not tried again, so one request is expected either way.
    for (bool servidor_tem : {true, false}) {
        Mundo m;
        write_file(m.f("mesh_61d24567ac678f3f"), modelo_cortado());
        if (servidor_tem) m.web.put("/a/mesh/61d24567ac678f3f", "inteiro");
        Assets a(m.cache);
        auto r = a.get("mesh", {{"path", "World/a b.png"}});
        EXPECT_EQ(m.web.conta("/a/mesh/61d24567ac678f3f"), 1u);
        if (servidor_tem) {
            EXPECT_EQ(texto(r), "inteiro");
            EXPECT_EQ(read_file(m.f("mesh_61d24567ac678f3f")), "inteiro");
        } else {
            ASSERT_FALSE(r);
            // The damaged copy is gone even though nothing replaced it: it is not kept as a
            // fallback, unlike a stale static file.
            EXPECT_FALSE(test::exists(m.f("mesh_61d24567ac678f3f")));
        }
    }
}

TEST(Assets, Hashed404LeavesMarkerAndIsRememberedWithoutRequest) {
    Mundo m;
    Assets a(m.cache);
    // The value holds quotes and a backslash to check that the error text escapes them, as the raw
    // string below spells out.
    const Params ps = {{"path", "nada \"x\\y\".png"}};
    const std::string cab = R"(tex [("path", "nada \"x\\y\".png")]: )";
    uint32_t p0 = asset::pegos();
    auto r = a.get("tex", ps);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), cab + "404");
    ASSERT_EQ(m.web.pedidos().size(), 1u);
    // The cache was empty and this call leaves one file, so the name kept by the loop is that
    // file's.
    std::string file;
    for (const auto& e : fs::directory_iterator(m.cache))
        file = e.path().filename().string();
    EXPECT_TRUE(termina(file, ".404")) << file;
    EXPECT_EQ(file.rfind("tex_", 0), 0u) << file;
    // The length is that of "tex_", sixteen hex digits and ".404".
    EXPECT_EQ(file.size(), 4 + 16 + 4u);
    EXPECT_EQ(read_file(m.cache + "/" + file), "");

    // A new store, so the answer must come from the marker on disk and not from memory.
    auto r2 = Assets(m.cache).get("tex", ps);
    ASSERT_FALSE(r2);
    EXPECT_EQ(r2.error(), cab + "404 (cache)");
    EXPECT_EQ(m.web.pedidos().size(), 1u);
    EXPECT_EQ(asset::pegos(), p0 + 2);
}

TEST(Assets, HashedServerErrorThreeAttemptsThreeLogLines) {
    Mundo m;
    // The pattern covers the whole kind, so the test does not need to work out the hash of this
    // query.
    m.web.fault("/a/anims/*", Fault::erro(500));
    Assets a(m.cache);
    testing::internal::CaptureStderr();
    auto r = a.get("anims", {{"file", "pack"}, {"match", "run,walk"}});
    std::string err = testing::internal::GetCapturedStderr();
    ASSERT_FALSE(r);
    EXPECT_TRUE(termina(r.error(), ": status code 500")) << r.error();
    EXPECT_EQ(r.error().rfind(R"(anims [("file", "pack"), ("match", "run,walk")]: https://)" +
                                  m.web.host() + "/a/anims/",
                              0),
              0u)
        << r.error();
    EXPECT_EQ(m.web.pedidos().size(), 3u);
    size_t linhas = 0;
    // The search starts one character past the previous match; without that step it would find the
    // same line for ever.
    for (size_t i = 0; (i = err.find("asset anims ", i)) != std::string::npos; ++i)
        ++linhas;
    EXPECT_EQ(linhas, 3u) << err;
    // A 500 leaves nothing behind, not even a marker: only a 404 is remembered, so a passing
    // server error does not block later calls.
    EXPECT_FALSE(fs::exists(m.cache) && !fs::is_empty(m.cache));
}

TEST(Assets, HashedRecoversOnALaterAttempt) {
    Mundo m;
    m.web.put("/a/mesh/61d24567ac678f3f", "ok");
    // Each fault applies to one request, so two attempts fail and the third, the last allowed,
    // gets the body.
    m.web.fault("/a/mesh/61d24567ac678f3f", Fault::erro(503, 1));
    m.web.fault("/a/mesh/61d24567ac678f3f", Fault::cut(1, 1));
    Assets a(m.cache);
    testing::internal::CaptureStderr();
    auto r = a.get("mesh", {{"path", "World/a b.png"}});
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(texto(r), "ok");
    EXPECT_EQ(m.web.pedidos().size(), 3u);
    EXPECT_NE(err.find("status code 503"), std::string::npos) << err;
    // The cut body shows up as a read error, not as a status, so both kinds of failure lead to
    // another attempt.
    EXPECT_NE(err.find(": leitura: "), std::string::npos) << err;
}

TEST(Assets, PegosCountsEveryCallOnce) {
    Mundo m;
    m.web.put("/a/mesh/61d24567ac678f3f", "ok");
    Assets a(m.cache);
    uint32_t p = asset::pegos();
    a.get("mesh", {{"path", "World/a b.png"}}); // network
    a.get("mesh", {{"path", "World/a b.png"}}); // cache
    a.get("tex", {{"path", "nada"}});           // 404
    a.get("tex", {{"path", "nada"}});           // marker
    a.get("../x", {{"path", "nada"}});          // refused kind
    a.get_static("/static/nada.json");          // not counted
    // Counts calls and not requests or successes: the cache hit, the marker and the refused kind
    // all count, and the static fetch does not.
    EXPECT_EQ(asset::pegos(), p + 5);
}

TEST(Assets, HashedManifestLines) {
    Mundo m;
    m.web.put("/a/mesh/61d24567ac678f3f", "12345");
    std::string man = m.tmp / "manifesto.txt";
    ::setenv("QZ_MANIFEST", man.c_str(), 1);
    Assets a(m.cache);
    ASSERT_TRUE(a.get("mesh", {{"path", "World/a b.png"}}));
    ASSERT_TRUE(a.get("mesh", {{"path", "World/a b.png"}}));
    EXPECT_FALSE(a.get("tex", {{"path", "nada"}}));
    std::string url =
        "https://" + m.web.host() + "/a/mesh/61d24567ac678f3f?path=World%2Fa+b.png&v=1&f=2";
    // The fields are the kind, the full address as sent and the size of the body, 5 for "12345",
    // separated by tabs.
    std::string linha = "mesh\t" + url + "\t5\n";
    // The fetch served from the cache is listed as well, and lines are appended. The failed one
    // leaves no line.
    EXPECT_EQ(read_file(man), linha + linha);
    ::setenv("QZ_MANIFEST", (m.tmp / "nao/existe/m.txt").c_str(), 1);
    // The manifest's directory does not exist now, so the line cannot be written; the fetch must
    // succeed regardless.
    EXPECT_TRUE(a.get("mesh", {{"path", "World/a b.png"}}));
    ::unsetenv("QZ_MANIFEST");
}

TEST(Assets, HashedSameAssetFromSeveralThreads) {
    Mundo m;
    // Large enough that a reader catching a half-written file would return a visibly shorter body.
    std::string corpo(200000, 'm');
    m.web.put("/a/mesh/61d24567ac678f3f", corpo);
    std::vector<std::thread> ts;
    // Sized before the threads start, so that each writes only its own element and no lock is
    // needed.
    std::vector<std::string> got(6);
    for (size_t i = 0; i < got.size(); ++i)
        ts.emplace_back([&, i] {
            got[i] = texto(Assets(m.cache).get("mesh", {{"path", "World/a b.png"}}));
        });
    for (auto& t : ts)
        t.join();
    for (const auto& g : got)
        EXPECT_EQ(g, corpo);
    EXPECT_EQ(read_file(m.f("mesh_61d24567ac678f3f")), corpo);
    // No partial or temporary file may remain after the threads finish. The number of requests is
    // not checked, since several threads may miss the cache at the same moment.
    for (const auto& e : fs::directory_iterator(m.cache))
        EXPECT_EQ(e.path().filename().string(), "mesh_61d24567ac678f3f");
}

// The loaders make a store per worker for each fan-out: a store made after another ended takes
// over its client, so its requests go over the connection already open instead of a new one
// set up and verified again. Stores alive at the same time never share one.
TEST(Assets, ALaterStoreUsesTheConnectionOfAnEndedOne) {
    Mundo m;
    for (const char* p : {"/static/a.json", "/static/b.json", "/static/c.json"})
        m.web.put(p, "[1]");
    {
        Assets a(m.cache);
        ASSERT_EQ(texto(a.get_static("/static/a.json")), "[1]");
    }
    {
        // Both stores are alive together, so at most one of them can take over the ended store's
        // client; the other has to open its own connection.
        Assets b(m.cache), c(m.cache);
        ASSERT_EQ(texto(b.get_static("/static/b.json")), "[1]");
        ASSERT_EQ(texto(c.get_static("/static/c.json")), "[1]");
    }
    const auto ps = m.web.pedidos();
    ASSERT_EQ(ps.size(), 3u);
    // Requests are listed in order of arrival: index 0 is the ended store, 1 and 2 are the live
    // ones.
    EXPECT_NE(ps[1].conexao, ps[2].conexao) << "two live stores on one client";
    EXPECT_TRUE(ps[0].conexao == ps[1].conexao || ps[0].conexao == ps[2].conexao)
        << "the ended store's connection was not used again";
}

// A connection is trusted as it was verified when it opened: a client that ever made a request
// while QZ_CA_FILE named the fixture's CA is not handed to a store made without the switch,
// whose fetch must then fail the certificate check: neither when the switch was dropped between
// two stores, nor when it came and went while one store lived.
TEST(Assets, AClientUsedUnderOtherSwitchesIsNotUsedAgain) {
    Mundo m;
    for (const char* p : {"/static/a.json", "/static/b.json", "/static/c.json", "/static/d.json"})
        m.web.put(p, "[1]");
    // The variable must already be set, because building a string from a null pointer is
    // undefined. The value is kept so that it can be put back after the test clears it.
    const std::string ca = std::getenv("QZ_CA_FILE");
    {
        Assets a(m.cache);
        ASSERT_EQ(texto(a.get_static("/static/a.json")), "[1]");
    }
    ::unsetenv("QZ_CA_FILE");
    {
        Assets b(m.cache);
        EXPECT_FALSE(b.get_static("/static/b.json")) << "served over the trusted connection";
    }
    {
        // Made without the switch and used with it, so the state at construction is not enough:
        // the client has to be judged by the settings at the time of its requests.
        Assets c(m.cache);
        ::setenv("QZ_CA_FILE", ca.c_str(), 1);
        ASSERT_EQ(texto(c.get_static("/static/c.json")), "[1]");
        ::unsetenv("QZ_CA_FILE");
    }
    {
        // The switch is off again, as it was when the previous store was made, and that store's
        // client still must not be handed over.
        Assets d(m.cache);
        EXPECT_FALSE(d.get_static("/static/d.json")) << "served over the trusted connection";
    }
    ::setenv("QZ_CA_FILE", ca.c_str(), 1);
    // The certificate check fails before any HTTP request is sent, so the server has seen neither
    // path.
    EXPECT_EQ(m.web.conta("/static/b.json") + m.web.conta("/static/d.json"), 0u);
}
