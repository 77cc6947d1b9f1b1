// The match load's pure rules: the automatic quality choice, the QZ_POSE reader, the default map.
#include <gtest/gtest.h>

#include "app/app.h"

using namespace qz;

// Each row pairs a device, given as optional RAM in GB, core count and GPU name, with the level
// expected for it. Neighbouring rows differ in little, so they pin the limits: Adreno 506 gives
// Leve and 530 Normal, and on the same GPU and cores 3.4 GB gives Leve, 3.5 Normal and 7.0 Alta.
TEST(Qualidade, Automatica) {
    struct Caso {
        app::Aparelho a;
        app::Qualidade nivel;
    } casos[] = {
        {{std::nullopt, 6, "Mali-G52 MC2"}, app::Qualidade::Normal},
        {{std::nullopt, 6, "Mali-G51"}, app::Qualidade::Leve},
        {{std::nullopt, 6, "Mali-G710"}, app::Qualidade::Normal},
        {{std::nullopt, 6, "Adreno (TM) 506"}, app::Qualidade::Leve},
        {{std::nullopt, 6, "Adreno (TM) 530"}, app::Qualidade::Normal},
        {{std::nullopt, 6, "llvmpipe (LLVM 15.0.6, 256 bits)"}, app::Qualidade::Leve},
        {{std::nullopt, 6, "PowerVR Rogue GE8320"}, app::Qualidade::Leve},
        {{std::nullopt, 4, "Apple GPU"}, app::Qualidade::Leve},
        {{3.4f, 8, "Apple GPU"}, app::Qualidade::Leve},
        {{3.5f, 8, "Apple GPU"}, app::Qualidade::Normal},
        {{7.0f, 8, "Apple GPU"}, app::Qualidade::Alta},
        {{std::nullopt, 8, ""}, app::Qualidade::Normal},
    };
    for (const auto& c : casos)
        EXPECT_EQ(app::qualidade_auto(c.a).first, c.nivel) << c.a.gpu << " " << c.a.nucleos;
    // Unknown RAM is reported as 0.0 GB in the text.
    EXPECT_EQ(app::qualidade_auto({std::nullopt, 6, "X"}).second,
              "auto: RAM 0.0 GB, 6 nucleos, GPU X");
    // RAM is rounded to one decimal, so 7.96 reads as 8.0.
    EXPECT_EQ(app::qualidade_auto({7.96f, 8, "Y"}).second, "auto: RAM 8.0 GB, 8 nucleos, GPU Y");
}

TEST(Qualidade, PoseList) {
    using P = std::vector<std::pair<std::string, std::string>>;
    // An entry without a colon takes the pose "idle", and the trailing comma adds no entry.
    EXPECT_EQ(app::pose_list("rifle,smg:run,"), (P{{"103004", "idle"}, {"104006", "run"}}));
    // The doubled comma is skipped. Names match by exact case, so "Rifle" is not turned into an id
    // and passes through as written. Only the first colon splits, which leaves "a:b" as the pose.
    EXPECT_EQ(app::pose_list("ak:run,,knife,Rifle:a:b"),
              (P{{"103015", "run"}, {"301001", "idle"}, {"Rifle", "a:b"}}));
    EXPECT_TRUE(app::pose_list("").empty());
}

TEST(Qualidade, MapaPadrao) {
    EXPECT_EQ(app::mapa_padrao(), 7u);
}
