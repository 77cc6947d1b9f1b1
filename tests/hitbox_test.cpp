/*
 * Pins down the ray tests against a character's hit volumes with distances worked out by hand.
 * Posed skeletons go through caps, which turns pairs of bones into capsules. Rays are then cast at
 * hand-written capsules behind a coarse cylinder, and at a plain cylinder where the height of the
 * hit decides the part. The last test covers how six damage rates are read from JSON.
 */
#include <cmath>

#include <glm/gtc/matrix_transform.hpp>
#include <gtest/gtest.h>

#include "base/json.h"
#include "content/anim.h"
#include "sim/hitbox.h"

using namespace qz;
using namespace qz::hitbox;

namespace {

// A skeleton with the given bones, all roots; the pose puts bone i at positions[i].
struct Posed {
    anim::Skeleton skel;
    std::vector<glm::mat4> mats;
};

Posed posed(std::initializer_list<std::pair<const char*, glm::vec3>> bones) {
    Posed p;
    for (const auto& [name, at] : bones) {
        // A refused bone would still get a matrix on the next line and shift the later ones, so
        // the result of add is checked.
        EXPECT_TRUE(p.skel.add(name, -1, glm::mat4(1.f), glm::mat4(1.f)));
        p.mats.push_back(glm::translate(glm::mat4(1.f), at));
    }
    return p;
}

} // namespace

TEST(HitboxCaps, TableRowsNeedBothBones) {
    Posed p = posed({{"Head", {0, 1.7f, 0}},
                     {"Bone_HeadGearAttach", {0, 1.9f, 0}},
                     {"L Clavicle", {0.1f, 1.4f, 0}}, // normalised to L_Clavicle
                     {"L_UpperArm", {0.2f, 1.4f, 0}},
                     {"Pelvis", {0, 1, 0}}});
    // Three stale entries go in and two come out, which shows that caps replaces the old contents
    // instead of appending.
    std::vector<Capsule> out(3);
    caps(p.skel, p.mats, {}, out);
    ASSERT_EQ(out.size(), 2u); // head, left shoulder; Pelvis has no Spine3
    EXPECT_EQ(out[0].part, kHead);
    EXPECT_FLOAT_EQ(out[0].radius, 0.11f);
    EXPECT_EQ(out[0].a, glm::vec3(0, 1.7f, 0));
    EXPECT_EQ(out[0].b, glm::vec3(0, 1.9f, 0));
    EXPECT_EQ(out[1].part, kBody); // shoulders count as body
    EXPECT_FLOAT_EQ(out[1].radius, 0.07f);

    caps(p.skel, p.mats, {.cabecao = true}, out);
    EXPECT_FLOAT_EQ(out[0].radius, 0.11f * 2.2f);
    EXPECT_FLOAT_EQ(out[1].radius, 0.07f);

    // Fewer matrices than bones: rows with a bone past the pose are skipped.
    caps(p.skel, std::span(p.mats).first(1), {}, out);
    // Only Head has a matrix here, and the head row also needs the bone at index 1.
    EXPECT_TRUE(out.empty());
    caps(anim::Skeleton{}, p.mats, {}, out);
    EXPECT_TRUE(out.empty());
}

TEST(HitboxTest, NearestCapsuleAfterTheCoarseCylinder) {
    const glm::vec3 base(0, 0, 0);
    const Capsule head{kHead, {0, 1.6f, 0}, {0, 1.8f, 0}, 0.1f};
    const Capsule body{kBody, {0, 1.0f, 0.2f}, {0, 1.4f, 0.2f}, 0.2f};
    // Same shape as body but another part, so only the order in the list can decide between them.
    const Capsule twin{kArm, {0, 1.0f, 0.2f}, {0, 1.4f, 0.2f}, 0.2f};
    const std::vector<Capsule> cs = {head, body, twin};
    struct Row {
        const char* what;
        glm::vec3 o, d;
        float max;
        std::optional<Hit> want;
    };
    const glm::vec3 x(1, 0, 0);
    // The side rays cross the capsule axis, so the distance is 5 minus the radius: 4.9 for head,
    // 4.8 for body. A reach of 4.8 therefore just misses the head.
    const Row rows[] = {
        {"head from the side", {-5, 1.7f, 0}, x, 100, Hit{4.9f, kHead}},
        {"equal distance: the earlier capsule", {-5, 1.2f, 0.2f}, x, 100, Hit{4.8f, kBody}},
        {"out of reach", {-5, 1.7f, 0}, x, 4.8f, std::nullopt},
        {"straight down never hits", {0, 5, 0}, {0, -1, 0}, 100, std::nullopt},
        {"over the top of the coarse cylinder", {-5, 2.5f, 0}, x, 100, std::nullopt},
        {"inside a capsule: distance 0", {0, 1.7f, 0}, x, 100, Hit{0.f, kHead}},
        {"behind the origin", {1, 1.7f, 0}, x, 100, std::nullopt},
        {"non-finite origin", {NAN, 1.7f, 0}, x, 100, std::nullopt},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        const auto got = test(cs, base, r.o, r.d, r.max);
        ASSERT_EQ(got.has_value(), r.want.has_value());
        if (r.want) {
            EXPECT_NEAR(got->dist, r.want->dist, 1e-4f);
            EXPECT_EQ(got->part, r.want->part);
        }
    }
    // A ray entering only through the cylinder's top cap: side points both outside the band.
    const glm::vec3 steep = glm::normalize(glm::vec3(0.05f, -1, 0));
    EXPECT_FALSE(test(cs, base, {0, 3, 0}, steep, 100));
    // Starting inside the coarse cylinder is accepted through the exit point.
    EXPECT_TRUE(test(cs, base, {-0.5f, 1.7f, 0}, x, 100));
    // No capsules: never a hit.
    EXPECT_FALSE(test({}, base, {-5, 1.7f, 0}, x, 100));
}

TEST(HitboxTest, PlainCylinderPart) {
    const glm::vec3 x(1, 0, 0);
    struct Row {
        float y;
        uint64_t part;
    };
    // With a height of 1.8, a hit at 0.9, exactly half, still counts as leg.
    for (const Row r : {Row{1.6f, kHead}, Row{1.0f, kBody}, Row{0.9f, kLeg}}) {
        const auto h = cyl_part({0, 0, 0}, {-5, r.y, 0}, x, 1.8f, 100);
        ASSERT_TRUE(h) << r.y;
        EXPECT_NEAR(h->dist, 5 - 0.38f, 1e-4f);
        EXPECT_EQ(h->part, r.part) << r.y;
    }
    EXPECT_FALSE(cyl_part({0, 0, 0}, {0, 5, 0}, {0, -1, 0}, 1.8f, 100));
    EXPECT_FALSE(cyl_part({0, 0, 0}, {-5, 1.9f, 0}, x, 1.8f, 100));
    // From the axis the result is the way out, 0.38, whereas test answers 0 inside a capsule.
    const auto inside = cyl_part({0, 0, 0}, {0, 1.f, 0}, x, 1.8f, 100);
    ASSERT_TRUE(inside);
    EXPECT_NEAR(inside->dist, 0.38f, 1e-5f);
}

TEST(HitboxRates, FromDmgRate) {
    using A = std::array<float, 6>;
    const A defaults{6.f, 1.2f, 0.85f, 0.6f, 0.85f, 0.6f};
    EXPECT_EQ(rates_of(Json()), defaults);
    EXPECT_EQ(rates_of(Json(3)), defaults);
    EXPECT_EQ(rates_of(Json::parse(R"({"head":4})")), (A{4, 1, 1, 1, 1, 1}));
    EXPECT_EQ(rates_of(Json::parse(R"({"head":0})")), (A{1, 1, 1, 1, 1, 1}));
    // The string and 1e300, which no float can hold, fall back to 1.
    EXPECT_EQ(rates_of(Json::parse(R"({"head":"4","body":1.5,"foot":2,"leg":1e300})")),
              (A{1, 1.5f, 1, 1, 1, 2}));
}
