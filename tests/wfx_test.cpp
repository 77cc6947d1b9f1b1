// Which characters' weapons show their skin's idle effect.
#include <gtest/gtest.h>

#include <cmath>

#include "media/wfx.h"

using namespace qz;

namespace {

TEST(WfxEscolhe, CandidatesThatShowTheirEffect) {
    // Skins by item: 1 and 2 have a known idle effect, 3 an empty one, 4 one the database lacks,
    // 5 none at all.
    const wfx::Busca ent = [](int64_t item) -> std::optional<wfx::Ent> {
        switch (item) {
        case 1:
            return wfx::Ent{.idle = "brilho", .kill = "estouro", .bone = "FXDummy"};
        case 2:
            return wfx::Ent{.idle = "fumaca"};
        case 3:
            return wfx::Ent{.kill = "estouro"};
        case 4:
            return wfx::Ent{.idle = "sumiu"};
        default:
            return std::nullopt;
        }
    };
    const wfx::Tem tem = [](std::string_view e) { return e == "brilho" || e == "fumaca"; };

    const std::vector<wfx::Cand> cands = {
        {.item = 1, .dist = 50, .local = true},
        {.item = 2, .dist = 19.9f},
        {.item = 1, .dist = 20},
        {.item = 3, .dist = 1},
        {.item = 4, .dist = 1},
        {.item = 5, .dist = 1},
        {.item = 1, .dist = NAN},
        {.item = 2, .dist = 0.5f, .local = true},
    };
    struct Caso {
        bool so_local;
        std::vector<std::pair<size_t, float>> esperado; // (position, score)
    } casos[] = {
        {false, {{0, -1}, {1, 19.9f}, {7, -1}}},
        {true, {{0, -1}, {7, -1}}},
    };
    for (const auto& c : casos) {
        std::vector<std::pair<size_t, float>> r;
        for (const auto& e : wfx::escolhe(cands, c.so_local, ent, tem))
            r.emplace_back(e.pos, e.score);
        EXPECT_EQ(r, c.esperado) << c.so_local;
    }
    const auto r = wfx::escolhe(cands, false, ent, tem);
    EXPECT_EQ(r[0].ent.bone, "FXDummy");
    EXPECT_EQ(r[1].ent.idle, "fumaca");
}

} // namespace
