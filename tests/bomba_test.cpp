// The bomb sites of a map as the stage configuration gives them.
#include <gtest/gtest.h>

#include <vector>

#include "match/bomba.h"

using namespace qz;

namespace {

// The ByteView points into the caller's text and carries no copy, so doc has to stay alive for the
// call. The sites come back by value and may outlive it.
std::vector<glm::vec3> locais(std::string_view doc, std::string_view mapa) {
    return bomba::locais(ByteView(reinterpret_cast<const uint8_t*>(doc.data()), doc.size()), mapa);
}

} // namespace

// Site A comes before site B whatever the order of the keys. A site needs exactly three elements
// or it is dropped alone, as the row with two numbers still yields B. An element that is no
// number, or is too large for a float, counts as 0 and keeps its site.
TEST(BombaLocais, SitesOfTheMapsEntry) {
    struct Caso {
        const char* nome;
        const char* doc;
        std::vector<glm::vec3> sites;
    };
    const Caso casos[] = {
        {"both, A first",
         R"({"mapa03":{"bombB":[4,5,6],"bombA":[1,2,3]}})",
         {{1, 2, 3}, {4, 5, 6}}},
        {"only B", R"({"mapa03":{"bombB":[4,5,6]}})", {{4, 5, 6}}},
        {"the key in another case", R"({"MAPA03":{"bombA":[1,2,3]}})", {{1, 2, 3}}},
        {"the first key that matches",
         R"({"Mapa03":{"bombA":[1,1,1]},"mapa03":{"bombA":[2,2,2]}})",
         {{1, 1, 1}}},
        {"another map only", R"({"mapa04":{"bombA":[1,2,3]}})", {}},
        {"two numbers", R"({"mapa03":{"bombA":[1,2],"bombB":[4,5,6]}})", {{4, 5, 6}}},
        {"four numbers", R"({"mapa03":{"bombA":[1,2,3,4]}})", {}},
        {"non-numbers read as 0", R"({"mapa03":{"bombA":["1",null,2.5]}})", {{0, 0, 2.5f}}},
        {"beyond a float", R"({"mapa03":{"bombA":[1e39,-1e300,7]}})", {{0, 0, 7}}},
        {"an entry that is no object", R"({"mapa03":[1,2,3]})", {}},
        {"no object", R"([{"mapa03":{"bombA":[1,2,3]}}])", {}},
        {"not JSON", R"({"mapa03":{"bombA":[1,2,3])", {}},
        {"empty", "", {}},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        const std::vector<glm::vec3> r = locais(c.doc, "mapa03");
        // This has to stop the test on a mismatch, because the loop below indexes c.sites by the
        // size of r.
        ASSERT_EQ(r.size(), c.sites.size());
        for (size_t i = 0; i < r.size(); ++i)
            EXPECT_EQ(r[i], c.sites[i]) << i;
    }
}

TEST(BombaLocais, TheCaseRuleIsAsciiOnly) {
    // "É" and "é" are different bytes: no folding beyond A-Z.
    EXPECT_TRUE(locais(R"({"MAPÉ":{"bombA":[1,2,3]}})", "mapé").empty());
    // The ASCII letters still fold here, MAP against map, while the bytes of é are equal on both
    // sides.
    EXPECT_EQ(locais(R"({"MAPé":{"bombA":[1,2,3]}})", "mapé").size(), 1u);
}
