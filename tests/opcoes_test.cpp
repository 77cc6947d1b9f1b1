/*
 * Checks the saved settings and the settings window against real files and JSON values. Opcoes::le
 * turns a directory's opcoes.json into settings, with a default wherever a value is unusable, and
 * save writes them back in a fixed key order. For the window, efetivas builds the full set from a
 * contract with the saved values laid over it, Janela edits a copy of that set, and aplica
 * compares the copy with the set it came from to decide what goes back into Opcoes. Each case that
 * touches the disk makes its own temporary directory.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <filesystem>

#include "base/json.h"
#include "base/settings.h"
#include "store/opcoes.h"
#include "support/tmpdir.h"

using namespace qz;
using opcoes::Janela;
using opcoes::Opcoes;

namespace {

struct Arquivo {
    const char* nome;
    const char* conteudo; // nullptr: no file
};

void espera_padrao(const Opcoes& o) {
    EXPECT_FLOAT_EQ(o.sens, 1.0f);
    EXPECT_FALSE(o.leve);
    EXPECT_FALSE(o.fps30);
    EXPECT_FALSE(o.mao.has_value());
    EXPECT_EQ(o.mapa_n, 7u);
    EXPECT_TRUE(o.web.is_null());
    EXPECT_TRUE(o.toque.is_null());
}

} // namespace

TEST(Opcoes, DefaultMapIsEighthEntry) {
    EXPECT_EQ(opcoes::mapa_padrao(), 7u);
}

TEST(Opcoes, BadDocumentsGiveDefaults) {
    // Wrong types are not converted: the number 3 for mapa_n gives entry 7, not entry 3, and map
    // names must match in case.
    const Arquivo casos[] = {
        {"sem arquivo", nullptr},
        {"nao e json", "{sens: 2"},
        {"nao e objeto", "[1,2,3]"},
        {"vazio", ""},
        {"tipos errados", R"({"sens":"2","leve":1,"fps30":"true","mao":0,"mapa_n":3})"},
        {"mapa desconhecido", R"({"mapa_n":"nenhum"})"},
        {"mapa em outra caixa", R"({"mapa_n":"MAPA03"})"},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        test::TmpDir d;
        // A null content leaves the directory without the file, while "" writes a file of zero
        // bytes; both must end in the defaults.
        if (c.conteudo) test::write_file(d / "opcoes.json", c.conteudo);
        espera_padrao(Opcoes::le(d.path()));
    }
}

TEST(Opcoes, ReadsEveryKey) {
    test::TmpDir d;
    test::write_file(d / "opcoes.json",
                     R"({"sens":2,"leve":true,"mapa_n":"mapa03","fps30":true,"mao":false,)"
                     R"("web":{"fov":40},"toque":[1],"outra":1})");
    Opcoes o = Opcoes::le(d.path());
    EXPECT_FLOAT_EQ(o.sens, 2.0f);
    EXPECT_TRUE(o.leve);
    EXPECT_TRUE(o.fps30);
    ASSERT_TRUE(o.mao.has_value());
    EXPECT_FALSE(*o.mao);
    // The file holds the map's name and the field its index from 0, so "mapa03" is entry 2. The
    // unknown key "outra" must not disturb the rest.
    EXPECT_EQ(o.mapa_n, 2u);
    EXPECT_EQ(o.web, Json::parse(R"({"fov":40})"));
    EXPECT_EQ(o.toque, Json::parse("[1]"));
}

TEST(Opcoes, SavesKeysInOrderAndReadsBack) {
    test::TmpDir d;
    Opcoes o;
    // 1.5 is exact in a float, so the text compared below has no rounding digits.
    o.sens = 1.5f;
    o.mapa_n = 4;
    o.mao = true;
    o.web = Json::parse(R"({"bgm":80.0})");
    o.save(d.path());
    EXPECT_EQ(
        test::read_file(d / "opcoes.json"),
        R"({"sens":1.5,"leve":false,"mapa_n":"mapa05","fps30":false,"mao":true,"web":{"bgm":80.0},"toque":null})");
    Opcoes r = Opcoes::le(d.path());
    EXPECT_EQ(r.json(), o.json());
    // No temporary file is left beside it.
    int n = 0;
    for (auto& e : std::filesystem::directory_iterator(d.path()))
        n += e.is_regular_file();
    EXPECT_EQ(n, 1);
}

// JSON has no infinity, so null is written; the reader finds no number there and falls back to
// 1.0.
TEST(Opcoes, NonFiniteSensIsWrittenAsNullAndReadAsDefault) {
    test::TmpDir d;
    Opcoes o;
    o.sens = std::numeric_limits<float>::infinity();
    o.save(d.path());
    EXPECT_NE(test::read_file(d / "opcoes.json").find(R"("sens":null)"), std::string::npos);
    EXPECT_FLOAT_EQ(Opcoes::le(d.path()).sens, 1.0f);
}

// The process dies while writing (file size limit hit): the settings saved before survive.
TEST(OpcoesDeathTest, CrashWhileSavingKeepsOldFile) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    test::TmpDir d;
    Opcoes velho;
    velho.sens = 2.0f;
    velho.save(d.path());
    const std::string antes = test::read_file(d / "opcoes.json");
    auto salva_grande = [&] {
        Opcoes novo;
        // 65536 characters against a limit of 4096 bytes: the write must cross the limit, and the
        // system then raises SIGXFSZ.
        novo.web = Json{{"grande", std::string(64 * 1024, 'x')}};
        // The limit is set inside the death statement, so it binds the child process and not the
        // test runner.
        rlimit lim{4096, 4096};
        setrlimit(RLIMIT_FSIZE, &lim);
        novo.save(d.path());
        // Reached only if save returns; the child then ends with an exit code instead of the
        // signal, and the expectation fails.
        std::_Exit(0);
    };
    EXPECT_EXIT(salva_grande(), testing::KilledBySignal(SIGXFSZ), "");
    EXPECT_EQ(test::read_file(d / "opcoes.json"), antes);
}

TEST(Opcoes, ObjReadsObjectsAndTextsOfObjects) {
    EXPECT_EQ(opcoes::obj(Json::parse(R"({"a":1})")), Json::parse(R"({"a":1})"));
    EXPECT_EQ(opcoes::obj(Json(R"({"a":1})")), Json::parse(R"({"a":1})"));
    // The text parses, but to an array, so it counts as little as the broken text on the next
    // line: null, with no exception.
    EXPECT_TRUE(opcoes::obj(Json("[1]")).is_null());
    EXPECT_TRUE(opcoes::obj(Json("{nao")).is_null());
    EXPECT_TRUE(opcoes::obj(Json::parse("[]")).is_null());
    EXPECT_TRUE(opcoes::obj(Json(3)).is_null());
}

TEST(Opcoes, QualityIndex) {
    const std::pair<const char*, uint32_t> casos[] = {{"auto", 0}, {"alto", 1}, {"medio", 2},
                                                      {"lite", 3}, {"mini", 3}, {"baixo", 3},
                                                      {"Alto", 0}, {"", 0}};
    for (auto [q, i] : casos)
        EXPECT_EQ(opcoes::qi(q), i) << q;
    // The quality button's cycle wraps: "lite" is index 3, (3 + 1) % 4 is 0, which is "auto".
    EXPECT_EQ(opcoes::qualidade_chave((opcoes::qi("lite") + 1) % 4), "auto");
    EXPECT_EQ(opcoes::qualidade_nome(2), "Normal");
}

TEST(Opcoes, EffectiveSetLaysContractThenSaved) {
    // Here a number held in a text is read: "90" becomes 90 and is clamped to the maximum of 80.
    Json e = opcoes::efetivas(Json::parse(R"({"fov":"90"})"), nullptr);
    EXPECT_EQ(e["fov"], 80.0);
    EXPECT_EQ(e.begin().key(), "crosshair");
    EXPECT_EQ(e.size(), 23u);
    // The saved 40 is laid last, so it wins over the contract's 80.
    e = opcoes::efetivas(Json::parse(R"({"fov":"90"})"), Json::parse(R"({"fov":40})"));
    EXPECT_EQ(e["fov"], 40.0);
    // A text holding an object is accepted; an array is ignored.
    e = opcoes::efetivas(Json(R"({"sens":9,"blood":false})"), nullptr);
    EXPECT_EQ(e["sens"], 3.0);
    EXPECT_EQ(e["blood"], false);
    e = opcoes::efetivas(Json::parse(R"([{"fov":50}])"), nullptr);
    EXPECT_EQ(e["fov"], 70.0);
    // Not a number: default.
    e = opcoes::efetivas(Json::parse(R"({"fov":"abc","sens":null})"), nullptr);
    EXPECT_EQ(e["fov"], 70.0);
    EXPECT_EQ(e["sens"], 0.5);
}

TEST(Janela, SetRoundsAndClamps) {
    struct Caso {
        const char* chave;
        Json valor;
        double espera;
    };
    // Unlike efetivas, set takes no number from a text: "2" ends at the minimum 0.1, not at 2.
    // Rounding comes with the clamp: 1.234 gives 1.23, 50.5 gives 51, and 90.6 ends at the limit
    // of 80.
    const Caso casos[] = {
        {"sens", 1.234, 1.23}, {"sens", 5, 3.0},    {"sens", "2", 0.1},  {"sens", 0.004, 0.1},
        {"fov", 90.6, 80.0},   {"fov", 50.5, 51.0}, {"fov", "60", 35.0}, {"fov", 34, 35.0},
        {"bgm", -3, 0.0},      {"bgm", 49.5, 50.0}, {"sfx", 150, 100.0}, {"sfx", true, 0.0},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(std::string(c.chave) + " " + c.valor.dump());
        Janela j{opcoes::efetivas(nullptr, nullptr), Json::object()};
        j.set(c.chave, c.valor);
        // The value must stay a floating-point number even when whole, since an integer would be
        // written as 80 instead of 80.0.
        ASSERT_TRUE(j.web[c.chave].is_number_float());
        EXPECT_NEAR(j.web[c.chave].get<double>(), c.espera, 1e-12);
    }
}

TEST(Janela, SetAddsMissingNumericKeys) {
    Janela j{Json::object(), Json::object()};
    // Any set, even of "quality", passes over the four numeric keys too; an absent one takes its
    // minimum, not its default.
    j.set("quality", "lite");
    EXPECT_EQ(j.web,
              Json::parse(R"({"quality":"lite","sens":0.1,"fov":35.0,"bgm":0.0,"sfx":0.0})"));
}

TEST(Janela, FlipHand) {
    Janela j{Json::object(), Json::object()};
    j.flip();
    EXPECT_EQ(j.web["leftHand"], true);
    j.flip();
    EXPECT_EQ(j.web["leftHand"], false);
    // Only a real true counts as set, so a text flips to true as an absent key does.
    j.web["leftHand"] = "sim";
    j.flip();
    EXPECT_EQ(j.web["leftHand"], true);
}

TEST(Janela, ApplyKeepsOnlyChangedWebKeys) {
    Json base = opcoes::efetivas(nullptr, nullptr);
    Janela j{base, Json::object()};
    j.set("bgm", 80);
    j.flip();
    Opcoes o;
    o.web = Json::parse(R"({"blood":false})");
    opcoes::aplica(o, base, j, Json::object());
    // Only bgm differs from the base. The flipped hand goes to the field mao instead of web, and
    // the "blood" saved earlier stays.
    EXPECT_EQ(o.web, Json::parse(R"({"blood":false,"bgm":80.0})"));
    ASSERT_TRUE(o.mao.has_value());
    EXPECT_TRUE(*o.mao);
}

TEST(Janela, ApplyQualitySetsLowQualityFlag) {
    Json base = opcoes::efetivas(nullptr, nullptr);
    Opcoes o;
    Janela j{base, Json::object()};
    j.set("quality", "baixo");
    opcoes::aplica(o, base, j, Json::object());
    EXPECT_TRUE(o.leve);
    j.set("quality", "medio");
    opcoes::aplica(o, base, j, Json::object());
    EXPECT_FALSE(o.leve);
    EXPECT_EQ(o.web["quality"], "medio");
}

TEST(Janela, ApplyTouchSensitivities) {
    Json base = opcoes::efetivas(nullptr, nullptr);
    Janela j{base, Json::parse(R"({"sens":1.0,"adsSens":0.5,"scopeSens":2.0})")};
    Opcoes o;
    o.toque = Json::parse(R"({"adsSens":0.5})");
    // Equal to the effective value: kept only where already saved; different: saved.
    opcoes::aplica(o, base, j, Json::parse(R"({"sens":1.0,"adsSens":0.5,"scopeSens":1.0})"));
    // "sens" equals the effective 1.0 and was not saved, so it stays out.
    EXPECT_EQ(o.toque, Json::parse(R"({"adsSens":0.5,"scopeSens":2.0})"));
    // A key missing from the window is saved as null when it differs.
    Janela sem{base, Json::object()};
    Opcoes p;
    opcoes::aplica(p, base, sem, Json::parse(R"({"sens":1.0})"));
    // "adsSens" and "scopeSens" are absent on both sides and are still saved: an absent effective
    // value does not count as equal to an absent window value.
    EXPECT_EQ(p.toque, Json::parse(R"({"sens":null,"adsSens":null,"scopeSens":null})"));
}
