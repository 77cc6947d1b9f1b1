// The escape points of a map's mission objects.
#include <gtest/gtest.h>

#include "base/json.h"
#include "sim/dino.h"

using namespace qz;

namespace {

TEST(DinoPontos, EscapeObjectsWithThreeNumbers) {
    struct Caso {
        const char* objetos;
        std::vector<glm::vec3> pontos;
    } casos[] = {
        {R"([{"type": "escape", "pos": [1, 2]}, {"type": "Escape", "pos": [1, 2, 3]},
             {"type": "escape", "pos": [1, 2, 3, 4]}])",
         {{1, 2, 3}}},
        {R"([{"type": "escape", "pos": [0.5, -2, 1e3]}, {"type": "spawn", "pos": [9, 9, 9]},
             {"type": "escape", "pos": [1, "2", 3]}, {"type": "escape", "pos": {"x": 1}},
             {"pos": [1, 2, 3]}, [1, 2, 3], {"type": "escape", "pos": [4, 5, 6]}])",
         {{0.5f, -2, 1000}, {4, 5, 6}}},
        // A coordinate no float can hold would put the point at infinity.
        {R"([{"type": "escape", "pos": [1e39, 0, 0]}, {"type": "escape", "pos": [7, 8, 9]}])",
         {{7, 8, 9}}},
        {R"({"type": "escape", "pos": [1, 2, 3]})", {}},
        {"null", {}},
    };
    for (const auto& c : casos)
        EXPECT_EQ(dino::pontos(Json::parse(c.objetos)), c.pontos) << c.objetos;
}

} // namespace
