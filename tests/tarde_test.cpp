// The late loaders' pure parts: which remote characters to load late, the key of a loaded
// model, the key text of overrides, and the first-person camera offset of a catalog entry.
#include <gtest/gtest.h>

#include "base/json.h"
#include "content/bracos.h"
#include "match/tarde.h"

using namespace qz;

namespace {

// Besides two plain entries, the catalog holds ids of the wrong JSON type, the float 7.0 and the
// text "603003", and "fpsCam" arrays of two, three and four elements, so one document feeds both
// the loading rules and the camera rules.
chara::Catalog catalogo() {
    return {Json::parse(R"({"charas": [
        {"id": 601001}, {"id": 602002, "female": true}, {"id": 7.0}, {"id": "603003"},
        {"id": 604004, "fpsCam": [0.01, "x", -0.05]},
        {"id": 605005, "female": true, "fpsCam": [0.01, 0.2]},
        {"id": 606006, "female": "true", "fpsCam": [1e39, 0.3, null]},
        {"id": 607007, "female": true, "fpsCam": [0.01, 0.2, 0.3, 0.4]}
    ]})")};
}

} // namespace

TEST(Tarde, CharactersToLoadLate) {
    const Json pecas = {{"Head", "1302"}};
    // This must be exactly the text that pecas_txt gives for `pecas`; otherwise the keys below
    // would not match and the "ja carregado" and "ja pedido" cases would ask for a load.
    const std::string txt = R"({"Head":"1302"})";
    const tarde::Indices carregados = {{{601001, 0, txt}, 0}};
    // Same character and parts as the loaded key, but for team 1. The name "swat_m1" and the
    // decimal text "601001" lead to the same id, so the two cases tell the loaded keys and the
    // requested keys apart by team alone.
    const tarde::Chaves pedidos = {{601001, 1, txt}};
    struct Caso {
        const char* nome;
        tarde::Remoto r;
        bool carrega;
    } casos[] = {
        {"novo", {"swat_m1", 0, {{"Head", "1301"}}, false}, true},
        {"id em decimal", {"602002", 1, Json::object(), false}, true},
        {"ja carregado", {"swat_m1", 0, pecas, false}, false},
        {"ja pedido", {"601001", 1, pecas, false}, false},
        {"modelo presente", {"swat_f2", 0, pecas, true}, false},
        {"nome desconhecido", {"swat_zz", 0, pecas, false}, false},
        {"fora do catalogo", {"swat_m3", 0, pecas, false}, false},
        {"id do catalogo nao inteiro", {"7", 0, pecas, false}, false},
        {"id do catalogo em texto", {"603003", 0, pecas, false}, false},
        {"pecas nulas", {"swat_m1", 0, nullptr, false}, false},
        {"pecas em lista", {"swat_m1", 0, Json::array({1}), false}, false},
    };
    const chara::Catalog cat = catalogo();
    for (const auto& c : casos) {
        const tarde::Remoto um[] = {c.r};
        // With one player passed in, the result holds either one request or none, which is what
        // `carrega` says.
        const auto r = tarde::a_carregar(um, carregados, pedidos, cat);
        ASSERT_EQ(r.size(), c.carrega ? 1u : 0u) << c.nome;
        if (r.empty()) continue;
        EXPECT_EQ(r[0].team, c.r.team) << c.nome;
        EXPECT_EQ(r[0].pecas, c.r.pecas) << c.nome;
    }

    // Players in order; two players wearing the same key ask for one model.
    const tarde::Remoto varios[] = {
        {"swat_f2", 1, {{"Upper", "2101"}}, false},
        {"swat_m1", 0, Json::object(), false},
        {"602002", 1, {{"Upper", "2101"}}, false},
        {"swat_f2", 0, {{"Upper", "2101"}}, false},
    };
    // With nothing loaded or requested, only repeats inside the call count. Players 0 and 2 both
    // come to character 602002, team 1, Upper 2101, one by name and one by decimal id, so four
    // players give three requests.
    const auto r = tarde::a_carregar(varios, {}, {}, cat);
    ASSERT_EQ(r.size(), 3u);
    EXPECT_EQ(r[0].id, 602002);
    EXPECT_EQ(r[0].team, 1);
    EXPECT_EQ(r[1].id, 601001);
    // The last player wears the same parts as the first but plays for team 0, and the team is part
    // of the key, so this is a request of its own.
    EXPECT_EQ(r[2].id, 602002);
    EXPECT_EQ(r[2].team, 0);
}

TEST(Tarde, KeysAndTheirTexts) {
    // Members keep the order they were written in, "b" before "a", so the same overrides in
    // another order give another text.
    EXPECT_EQ(tarde::pecas_txt(Json::parse(R"({"b": 1, "a": "x:blue"})")),
              R"({"b":1,"a":"x:blue"})");
    EXPECT_EQ(tarde::pecas_txt(nullptr), "");
    EXPECT_EQ(tarde::pecas_txt(Json::array()), "");
    // The argument is a JSON string that happens to hold "{}", not an object, so it gives the
    // empty text like null and the array.
    EXPECT_EQ(tarde::pecas_txt("{}"), "");
    // A text that is not UTF-8 (built here, never read from outside) does not throw.
    EXPECT_EQ(tarde::pecas_txt(Json{{"a", std::string("\xff")}}), "{\"a\":\"\xEF\xBF\xBD\"}");

    // The indices 0, 2 and 5 leave gaps, so the lookup has to search by the stored index and not
    // by position in the map.
    const tarde::Indices m = {{{601001, 0, ""}, 0}, {{601001, 1, ""}, 2}, {{602002, 0, "{}"}, 5}};
    ASSERT_TRUE(tarde::chave_de(m, 2));
    EXPECT_EQ(*tarde::chave_de(m, 2), (tarde::Chave{601001, 1, ""}));
    EXPECT_EQ(*tarde::chave_de(m, 5), (tarde::Chave{602002, 0, "{}"}));
    // No key holds index 1, and the answer is a null pointer; callers must test it before they
    // dereference.
    EXPECT_EQ(tarde::chave_de(m, 1), nullptr);
}

// The default offset is (0.006, 0.139, -0.029), with y 0.088 for a female character. Arrays of two
// or four elements are ignored whole, while in one of three the bad elements alone fall back:
// [0.01, "x", -0.05] gives (0.01, 0.139, -0.05). An id missing from the catalog gets the male
// default.
TEST(Tarde, FirstPersonCameraOffset) {
    struct Caso {
        int64_t id;
        glm::vec3 cam;
    } casos[] = {
        {601001, {0.006f, 0.139f, -0.029f}},
        {602002, {0.006f, 0.088f, -0.029f}},
        {604004, {0.01f, 0.139f, -0.05f}},
        {605005, {0.006f, 0.088f, -0.029f}},
        // Three elements: each one that is no float keeps its default, also for y.
        {606006, {0.006f, 0.3f, -0.029f}},
        {607007, {0.006f, 0.088f, -0.029f}},
        {999999, {0.006f, 0.139f, -0.029f}},
        {7, {0.006f, 0.139f, -0.029f}},
    };
    const chara::Catalog cat = catalogo();
    // The vectors are compared exactly, so a catalog value such as 0.01 has to come out as the
    // same float as 0.01f.
    for (const auto& c : casos)
        EXPECT_EQ(chara::camera_1pv(cat, c.id), c.cam) << c.id;
}
