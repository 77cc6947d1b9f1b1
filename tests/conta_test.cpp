#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>

#include <sys/resource.h>
#include <sys/stat.h>

#include <fmt/format.h>

#include "base/json.h"
#include "base/log.h"
#include "store/conta.h"
#include "support/tmpdir.h"

using namespace qz;
using conta::Account;

namespace {

unsigned modo(const std::string& p) {
    struct stat st {};
    if (::stat(p.c_str(), &st) != 0) return 0;
    return st.st_mode & 0777;
}

// "nat-" + hex + "-" + hex, lower case, with a time part after 1970.
bool dev_feito(const std::string& d) {
    if (!d.starts_with("nat-") || d.starts_with("nat-0")) return false;
    auto hex = [](std::string_view s) {
        return !s.empty() && s.find_first_not_of("0123456789abcdef") == std::string_view::npos;
    };
    std::string_view r = std::string_view(d).substr(4);
    size_t m = r.find('-');
    return m != std::string_view::npos && hex(r.substr(0, m)) && hex(r.substr(m + 1));
}

} // namespace

TEST(Conta, NoFileMakesAndSavesADevice) {
    test::TmpDir d;
    Account a = Account::load(d.path());
    EXPECT_EQ(a.nick, "");
    EXPECT_EQ(a.tok, "");
    EXPECT_TRUE(dev_feito(a.dev)) << a.dev;
    EXPECT_EQ(test::read_file(d / "conta.json"), R"({"nick":"","tok":"","dev":")" + a.dev + "\"}");
    EXPECT_EQ(modo(d / "conta.json"), 0600u);
}

TEST(Conta, ReadingRules) {
    struct Caso {
        const char* arquivo;
        const char* nick;
        const char* tok;
        bool novo_dev; // a device id was made and the file rewritten
    };
    const Caso casos[] = {
        {R"({"nick":"ana","tok":"t1","dev":"x1"})", "ana", "t1", false},
        {R"({"nick":"ana","tok":"t1","dev":""})", "ana", "t1", true},
        {R"({"nick":"ana","tok":5,"dev":"x1"})", "ana", "", false},
        {R"({"nick":null,"tok":"t1","dev":7})", "", "t1", true},
        {R"({"nick":"ana")", "", "", true},
        {R"(["ana"])", "", "", true},
        {"", "", "", true},
    };
    for (const Caso& c : casos) {
        test::TmpDir d;
        // Spaces that a rewrite would drop show whether the file was written.
        std::string texto = std::string(c.arquivo) + "  ";
        test::write_file(d / "conta.json", texto);
        Account a = Account::load(d.path());
        EXPECT_EQ(a.nick, c.nick) << c.arquivo;
        EXPECT_EQ(a.tok, c.tok) << c.arquivo;
        std::string agora = test::read_file(d / "conta.json");
        if (c.novo_dev) {
            EXPECT_TRUE(dev_feito(a.dev)) << c.arquivo;
            EXPECT_EQ(Json::parse(agora), (Json{{"nick", c.nick}, {"tok", c.tok}, {"dev", a.dev}}));
        } else {
            EXPECT_EQ(a.dev, "x1");
            EXPECT_EQ(agora, texto) << c.arquivo;
        }
    }
}

TEST(Conta, OversizedFileCountsAsMalformed) {
    test::TmpDir d;
    // One format call: GCC 12 at -O3 reports a false bounds error in a chain of string additions.
    const std::string grande = fmt::format(R"({{"nick":"ana","tok":"t1","dev":"x1","pad":"{}"}})",
                                           std::string(20000, 'p'));
    test::write_file(d / "conta.json", grande);
    Account a = Account::load(d.path());
    EXPECT_EQ(a.nick, "");
    EXPECT_EQ(a.tok, "");
    EXPECT_TRUE(dev_feito(a.dev));
}

TEST(Conta, TwoLoadsWithoutAFileGiveDifferentDevices) {
    test::TmpDir d;
    std::string um = Account::load(d.path()).dev;
    std::filesystem::remove(d / "conta.json");
    std::string dois = Account::load(d.path()).dev;
    EXPECT_NE(um, dois);
}

TEST(Conta, SaveThenLoad) {
    test::TmpDir d;
    test::write_file(d / "conta.json", "{}");
    ::chmod((d / "conta.json").c_str(), 0644);
    const Account a{.nick = "zé", .tok = "tok-1", .dev = "nat-1-2"};
    a.save(d.path());
    EXPECT_EQ(modo(d / "conta.json"), 0600u);
    Account b = Account::load(d.path());
    EXPECT_EQ(std::tuple(b.nick, b.tok, b.dev), std::tuple(a.nick, a.tok, a.dev));
}

TEST(Conta, WriteCutMidFileKeepsTheOldFile) {
    test::TmpDir d;
    const Account velha{.nick = "ana", .tok = "t1", .dev = "x1"};
    velha.save(d.path());
    const std::string antes = test::read_file(d / "conta.json");

    // The file size limit cuts the next write after 16 bytes, as a full disk would.
    auto* sinal = std::signal(SIGXFSZ, SIG_IGN);
    rlimit lim{};
    ::getrlimit(RLIMIT_FSIZE, &lim);
    rlimit corte = lim;
    corte.rlim_cur = 16;
    ::setrlimit(RLIMIT_FSIZE, &corte);
    Account{.nick = std::string(200, 'n'), .tok = "t2", .dev = "x2"}.save(d.path());
    ::setrlimit(RLIMIT_FSIZE, &lim);
    std::signal(SIGXFSZ, sinal);

    EXPECT_EQ(test::read_file(d / "conta.json"), antes);
    size_t arquivos = 0;
    for (auto& e : std::filesystem::directory_iterator(d.path())) {
        (void)e;
        ++arquivos;
    }
    EXPECT_EQ(arquivos, 1u); // no temporary file left behind
}

TEST(Conta, DataFolderOfTheCache) {
    EXPECT_EQ(conta::pasta_dados("/d/cache"), "/d");
    EXPECT_EQ(conta::pasta_dados("/d/cache/"), "/d");
    EXPECT_EQ(conta::pasta_dados("cache"), ".");
}

// A damaged account file never puts its token into the log: whatever byte the file ends at
// inside the token, or whatever stray byte breaks it there, the line says only what kind of
// fault the reader met and where.
TEST(Conta, DamagedFileKeepsTheTokenOutOfTheLog) {
    test::TmpDir d;
    // No letter of the token appears in the reader's own words.
    const std::string tok = "QXZ7KWVY3JQXZ9KWVYJ";
    const std::string antes = R"({"nick":"ana","tok":")";
    for (size_t k = 1; k <= tok.size(); ++k) {
        const std::string parte = tok.substr(0, k);
        for (const std::string& resto : {std::string(), std::string("\n"), std::string("\x01\"}"),
                                         std::string("\"dev\":\"x1\"}")}) {
            test::TmpDir c;
            test::write_file(c / "conta.json", antes + parte + resto);
            log_arquivo(d.path());
            (void)Account::load(c.path());
            const std::string log = test::read_file(d / "jogo.log");
            EXPECT_NE(log.find("conta.json: "), std::string::npos) << k;
            EXPECT_EQ(log.find(parte), std::string::npos) << k << ": " << log;
        }
    }
}
