#include <gtest/gtest.h>

#include "base/json.h"
#include "toque.h"

using namespace qz;
using toque::Lay;

TEST(Lay, ReadsDocuments) {
    struct Caso {
        const char* doc;
        std::function<void(const Lay&)> espera;
    };
    const Caso casos[] = {
        {R"({"btn":{"fire":{"x":1.5,"y":-1,"s":0.9}}})",
         [](const Lay& l) { EXPECT_EQ(l.btn.at("fire"), (toque::Pos{1, 0, 0.5f})); }},
        {R"({"btn":{"fire":{"x":0.5,"y":0.5}}})", [](const Lay& l) { EXPECT_TRUE(l.btn.empty()); }},
        {R"({"hide":{"chat":true,"radio":false}})",
         [](const Lay& l) { EXPECT_EQ(l.hide, (std::set<std::string>{"chat"})); }},
        {R"({"fireMode":"ads","adsFire":false})", [](const Lay& l) { EXPECT_EQ(l.fireMode, toque::FireMode::Ads); }},
        {R"({"adsFire":true})", [](const Lay& l) { EXPECT_EQ(l.fireMode, toque::FireMode::Ads); }},
        {R"({"fireMode":1,"adsFire":true})", [](const Lay& l) { EXPECT_EQ(l.fireMode, toque::FireMode::Ads); }},
        {R"({"fireAim":false})", [](const Lay& l) { EXPECT_EQ(l.fireAim, toque::FireAim::None); }},
        {R"({"fireAim":"left"})", [](const Lay& l) { EXPECT_EQ(l.fireAim, toque::FireAim::Both); }},
        {R"({"gyroSens":0})", [](const Lay& l) { EXPECT_FLOAT_EQ(l.gyroSens, 1.0f); }},
        {R"({"gyroSens":50})", [](const Lay& l) { EXPECT_FLOAT_EQ(l.gyroSens, 10.0f); }},
        {R"({"gyro":"ads","alpha":0.1,"walkZone":2})",
         [](const Lay& l) {
             EXPECT_EQ(l.gyro, toque::GyroMode::Ads);
             EXPECT_FLOAT_EQ(l.alpha, 0.2f);
             EXPECT_FLOAT_EQ(l.walkZone, 0.9f);
         }},
        {R"("{\"gyro\":\"on\"}")", [](const Lay& l) { EXPECT_EQ(l.gyro, toque::GyroMode::On); }},
        {R"("[]")",
         [](const Lay& l) {
             EXPECT_TRUE(l.raw.is_null());
             EXPECT_FLOAT_EQ(l.alpha, 0.55f);
         }},
        {"[1]", [](const Lay& l) { EXPECT_TRUE(l.raw.is_null()); }},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.doc);
        c.espera(Lay::of(Json::parse(c.doc)));
    }
}

TEST(Lay, WriteKeepsUnknownKeysAndOrder) {
    Json doc = Json::parse(R"({"z":1,"gyro":"on","btn":{"chat":{"x":0.1,"y":0.2,"s":0.3,"k":1}},"velho":true})");
    Lay l = Lay::of(doc);
    l.btn.erase("chat");
    l.btn["fire"] = {0.5f, 0.5f, 0.25f};
    Json j = l.json();
    std::vector<std::string> chaves;
    for (auto& [k, v] : j.items()) chaves.push_back(k);
    EXPECT_EQ(chaves, (std::vector<std::string>{"z", "gyro", "btn", "velho", "hide", "alpha", "leftFire", "gyroSens",
                                                "gyroInvX", "gyroInvY", "stickMode", "walkZone", "crouchStand",
                                                "fireAim", "aimDrag", "fireMode", "sniperMode", "auto"}));
    // A raw entry without an override in memory is written back unchanged.
    EXPECT_EQ(j["btn"]["chat"], doc["btn"]["chat"]);
    EXPECT_EQ(j["btn"]["fire"], Json::parse(R"({"x":0.5,"y":0.5,"s":0.25})"));
    EXPECT_EQ(j["alpha"].get<double>(), static_cast<double>(0.55f));
    // Once written, a document reads and writes back the same.
    Json k = Lay::of(j).json();
    EXPECT_EQ(Lay::of(k).json(), k);
}
