/*
 * Checks skeletal animation from clip JSON to final bone matrices. Documents are parsed into
 * clips, clip tracks are matched to bones by normalised name, a layer cross-fades the clips it
 * plays, and mixing and posing turn weighted sources into one matrix per bone. Most poses run on
 * the same three-bone chain, short enough to work out the expected positions by hand. The order of
 * calls matters: a binding is built from a clip and a skeleton, and sources hold a plain pointer
 * to that binding, so it has to outlive them.
 */
#include <cmath>

#include <glm/gtc/matrix_transform.hpp>
#include <gtest/gtest.h>

#include "base/json.h"
#include "content/anim.h"

using namespace qz;
using namespace qz::anim;

namespace {

constexpr float kEps = 1e-5f;

void expect_vec(const glm::vec3& a, const glm::vec3& b, float eps = kEps) {
    EXPECT_NEAR(a.x, b.x, eps);
    EXPECT_NEAR(a.y, b.y, eps);
    EXPECT_NEAR(a.z, b.z, eps);
}

// Quaternions q and -q are the same rotation.
void expect_rot(const glm::quat& a, const glm::quat& b, float eps = 1e-4f) {
    // For unit quaternions the dot product is the cosine of half the angle between the rotations,
    // and abs folds q and -q together. A tolerance of 1e-4 therefore lets through about 0.028 rad,
    // or 1.6 degrees.
    EXPECT_NEAR(std::abs(glm::dot(a, b)), 1.f, eps)
        << a.w << " " << a.x << " " << a.y << " " << a.z;
}

glm::quat about_z(float rad) {
    return glm::angleAxis(rad, glm::vec3(0, 0, 1));
}

// Three bones in a chain: Root (lower body) -> Spine -> Head, each 1 up its parent's y.
Skeleton chain() {
    Skeleton s;
    const glm::mat4 up = glm::translate(glm::mat4(1.f), {0, 1, 0});
    // The index add returns is the parent given to the next bone, so the order of these calls
    // builds the chain. In model space the bones rest at heights 0, 1 and 2.
    EXPECT_EQ(s.add("Root", -1, glm::mat4(1.f), glm::mat4(1.f)).value(), 0);
    EXPECT_EQ(s.add("Spine", 0, up, glm::mat4(1.f)).value(), 1);
    EXPECT_EQ(s.add("Head", 1, up, glm::mat4(1.f)).value(), 2);
    return s;
}

// EXPECT_EQ only records a wrong count and goes on; at(0) then throws if the document gave no
// clip. The shared pointer also serves as the clip's identity, which the layer test compares.
ClipRef clip_of(const char* doc) {
    auto clips = parse_clips(Json::parse(doc));
    EXPECT_EQ(clips.size(), 1u);
    return std::make_shared<const Clip>(std::move(clips.at(0)));
}

} // namespace

// Parsing and sampling over a table of documents: each row samples the first track of the
// first clip at one time and compares with values worked out by hand.
TEST(AnimClips, ParseAndSampleTable) {
    // An empty optional means that the channel must be absent from the sample, not that it goes
    // unchecked.
    struct Row {
        const char* what;
        const char* doc;
        float at;
        float duration;
        std::optional<glm::vec3> t;
        std::optional<glm::quat> r;
        std::optional<glm::vec3> s;
    };
    // Rotations are x, y, z, w in the JSON but glm::quat takes w first, so [0,0,1,0] is
    // quat(0,0,0,1), a half turn about z. In the slerp row the keys normalise to no turn and a
    // half turn, so the middle is a quarter turn. Times 0,2,1,3 keep only 0 and 2: the duration is
    // 2, and time 2.5 holds the key at 2. Three rotations over five times hold the third at 3.5,
    // while the duration stays 4. Skipping "x" and null closes the gap, leaving times 0,1 and
    // values 1,0,0,3,0,0, which give 2 halfway.
    const Row rows[] = {
        {"single key holds everywhere",
         R"([{"name":"a","tracks":[{"bone":"B","times":[0.5],"t":[1,2,3]}]}])", 9.f, 0.5f,
         glm::vec3(1, 2, 3), std::nullopt, std::nullopt},
        {"before the first key",
         R"([{"name":"a","tracks":[{"bone":"B","times":[1,2],"t":[1,0,0,3,0,0]}]}])", 0.f, 2.f,
         glm::vec3(1, 0, 0), std::nullopt, std::nullopt},
        {"halfway lerps",
         R"([{"name":"a","tracks":[{"bone":"B","times":[1,2],"t":[1,0,0,3,0,0],"s":[1,1,1,3,3,3]}]}])",
         1.5f, 2.f, glm::vec3(2, 0, 0), std::nullopt, glm::vec3(2, 2, 2)},
        {"exactly at a key takes that key",
         R"([{"name":"a","tracks":[{"bone":"B","times":[0,1,2],"t":[0,0,0,5,0,0,9,0,0]}]}])", 1.f,
         2.f, glm::vec3(5, 0, 0), std::nullopt, std::nullopt},
        {"rotation slerps and is normalised at parse time",
         R"([{"name":"a","tracks":[{"bone":"B","times":[0,1],"r":[0,0,0,2, 0,0,2,0]}]}])", 0.5f,
         1.f, std::nullopt, about_z(glm::pi<float>() / 2), std::nullopt},
        {"trailing partial groups are dropped",
         R"([{"name":"a","tracks":[{"bone":"B","times":[0,1],"t":[1,2,3,4],"r":[0,0,0,1,0,0,1]}]}])",
         1.f, 1.f, glm::vec3(1, 2, 3), glm::quat(1, 0, 0, 0), std::nullopt},
        {"a channel uses only the keys it has",
         R"([{"name":"a","tracks":[{"bone":"B","times":[0,1,2,3,4],"r":[0,0,0,1, 0,0,0,1, 0,0,1,0]}]}])",
         3.5f, 4.f, std::nullopt, glm::quat(0, 0, 0, 1), std::nullopt},
        {"keys 1e-7 apart sample as the lower",
         R"([{"name":"a","tracks":[{"bone":"B","times":[0,0.0000001],"t":[1,0,0,2,0,0]}]}])",
         0.00000005f, 0.0000001f, glm::vec3(1, 0, 0), std::nullopt, std::nullopt},
        {"keys out of order stop at the first that goes back",
         R"([{"name":"a","tracks":[{"bone":"B","times":[0,2,1,3],"t":[0,0,0,2,0,0,7,0,0,9,0,0]}]}])",
         2.5f, 2.f, glm::vec3(2, 0, 0), std::nullopt, std::nullopt},
        {"zero quaternion becomes the identity",
         R"([{"name":"a","tracks":[{"bone":"B","times":[0,1],"r":[0,0,0,0, 0,0,0,0]}]}])", 0.5f,
         1.f, std::nullopt, glm::quat(1, 0, 0, 0), std::nullopt},
        {"overflowing numbers do not poison the pose",
         R"([{"name":"a","tracks":[{"bone":"B","times":[0],"t":[1e39,0,0],"r":[1e39,0,0,1],"s":[1e39,2,2]}]}])",
         0.f, 0.f, glm::vec3(0, 0, 0), glm::quat(1, 0, 0, 0), glm::vec3(1, 2, 2)},
        {"missing channels are absent", R"([{"name":"a","tracks":[{"bone":"B","times":[0,1]}]}])",
         0.5f, 1.f, std::nullopt, std::nullopt, std::nullopt},
        {"no times: every channel absent, duration 0",
         R"([{"name":"a","tracks":[{"bone":"B","t":[1,2,3]}]}])", 0.f, 0.f, std::nullopt,
         std::nullopt, std::nullopt},
        {"non-numbers in arrays are skipped",
         R"([{"name":"a","tracks":[{"bone":"B","times":[0,"x",1],"t":[1,null,0,0,3,0,0]}]}])", 0.5f,
         1.f, glm::vec3(2, 0, 0), std::nullopt, std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const auto clips = parse_clips(Json::parse(row.doc));
        ASSERT_EQ(clips.size(), 1u);
        EXPECT_EQ(clips[0].name, "a");
        EXPECT_FLOAT_EQ(clips[0].duration, row.duration);
        ASSERT_EQ(clips[0].tracks.size(), 1u);
        EXPECT_EQ(clips[0].tracks[0].bone, "B");
        const Track::Sample s = clips[0].tracks[0].sample(row.at);
        // Presence must match before the values are read: ASSERT ends the test here, so the
        // dereferences below never meet an empty optional.
        ASSERT_EQ(s.t.has_value(), row.t.has_value());
        ASSERT_EQ(s.r.has_value(), row.r.has_value());
        ASSERT_EQ(s.s.has_value(), row.s.has_value());
        if (row.t) expect_vec(*s.t, *row.t);
        if (row.r) expect_rot(*s.r, *row.r);
        if (row.s) expect_vec(*s.s, *row.s);
    }
}

TEST(AnimClips, MalformedDocumentsDegrade) {
    EXPECT_TRUE(parse_clips(Json::parse(R"({"name":"a"})")).empty());
    EXPECT_TRUE(parse_clips(Json()).empty());
    // Each array element yields a clip, even the bare number 5, so clip indices still line up with
    // the document. The same holds for tracks: the 3 becomes one track with no name and no times.
    const auto clips = parse_clips(Json::parse(R"([5, {"name":7,"tracks":{}}, {"tracks":[3]}])"));
    ASSERT_EQ(clips.size(), 3u);
    EXPECT_EQ(clips[0].name, "");
    EXPECT_TRUE(clips[1].tracks.empty());
    ASSERT_EQ(clips[2].tracks.size(), 1u);
    EXPECT_EQ(clips[2].tracks[0].bone, "");
    EXPECT_TRUE(clips[2].tracks[0].times.empty());
    // Only real JSON numbers are kept; the string "3", true and null are dropped rather than
    // converted.
    EXPECT_EQ(floats(Json::parse(R"([1, -2, 2.5, "3", true, null])")),
              (std::vector<float>{1.f, -2.f, 2.5f}));
    EXPECT_TRUE(floats(Json(4)).empty());
}

TEST(AnimNames, Normalisation) {
    // Brackets, colons, dots and slashes vanish while white space becomes an underscore. Binding
    // relies on this to match names that differ only in such marks.
    EXPECT_EQ(san("[Bip01] Spine:"), "Bip01_Spine");
    EXPECT_EQ(san("L Thigh."), "L_Thigh");
    EXPECT_EQ(san("a/b\tc\nd"), "ab_c_d");
    EXPECT_EQ(san("a\u00a0b\u3000c\u2003d"), "a_b_c_d");
    EXPECT_EQ(san("\xe2\x80"), "\xe2\x80"); // a cut sequence is kept as it is
    EXPECT_EQ(san("Ação"), "Ação");
}

TEST(AnimSkeleton, AddDecomposesAndFlagsLowerBody) {
    Skeleton s;
    const glm::quat q = about_z(0.7f);
    // Scale applies first, then rotation, then translation; add has to split the product back into
    // these three parts.
    const glm::mat4 local = glm::translate(glm::mat4(1.f), {1, 2, 3}) * glm::mat4_cast(q) *
                            glm::scale(glm::mat4(1.f), {2, 2, 2});
    ASSERT_EQ(s.add("Root", -1, local, glm::mat4(2.f)).value(), 0);
    ASSERT_EQ(s.add("root", 0, glm::mat4(1.f), glm::mat4(1.f)).value(), 1);
    ASSERT_EQ(s.add("L Thigh", -5, glm::mat4(1.f), glm::mat4(1.f)).value(), 2);
    expect_vec(s.rest[0].t, {1, 2, 3});
    expect_rot(s.rest[0].r, q);
    expect_vec(s.rest[0].s, {2, 2, 2});
    EXPECT_EQ(s.inv_binds[0], glm::mat4(2.f));
    // The flag comes from the bone's own name and is case-sensitive: "root" stays 0 although its
    // parent "Root" is 1.
    EXPECT_EQ(s.lower, (std::vector<uint8_t>{1, 0, 1}));
    // The parent -5 is stored as -1, so a negative parent makes a root.
    EXPECT_EQ(s.parents, (std::vector<int32_t>{-1, 0, -1}));
    // Lookup accepts the normalised spelling as well as the one the bone was added with.
    EXPECT_EQ(s.find("L_Thigh"), 2);
    EXPECT_EQ(s.find("L Thigh"), 2);

    // A degenerate matrix keeps its translation and an identity rotation: no NaN.
    glm::mat4 flat(0.f);
    // glm matrices are column-major, so column 3 is the translation. The three axis columns stay
    // zero, and with no length they cannot be normalised into a rotation.
    flat[3] = {4, 5, 6, 1};
    ASSERT_TRUE(s.add("Flat", -1, flat, glm::mat4(1.f)));
    expect_vec(s.rest[3].t, {4, 5, 6});
    expect_rot(s.rest[3].r, glm::quat(1, 0, 0, 0));

    Skeleton copy = s.clone();
    copy.names[0] = "x";
    EXPECT_EQ(s.names[0], "Root");
}

TEST(AnimSkeleton, RefusesParentsOutsideTheSkeleton) {
    Skeleton s;
    // This tests that add returned a value, not the value itself; index 0 passes.
    ASSERT_TRUE(s.add("A", -1, glm::mat4(1.f), glm::mat4(1.f)));
    // Its own index or a later bone would break the parents-first order (and could loop).
    EXPECT_FALSE(s.add("B", 1, glm::mat4(1.f), glm::mat4(1.f)));
    EXPECT_FALSE(s.add("B", 7, glm::mat4(1.f), glm::mat4(1.f)));
    // A refused bone must leave no trace in the parallel arrays, which share one index per bone
    // and have to keep equal lengths.
    EXPECT_EQ(s.size(), 1u);
    EXPECT_EQ(s.rest.size(), 1u);
    EXPECT_EQ(s.lower.size(), 1u);
}

TEST(AnimLayer, CrossFadeWeightsSumToOne) {
    const Skeleton sk = chain();
    // Tracks with times but no channels give the clip a duration of 1 and nothing to pose, which
    // is enough for checking weights.
    const ClipRef a = clip_of(R"([{"name":"a","tracks":[{"bone":"Spine","times":[0,1]}]}])");
    const ClipRef b = clip_of(R"([{"name":"b","tracks":[{"bone":"Spine","times":[0,1]}]}])");
    Layer l;
    l.play("a", Bound(a, sk), false, 0.15f, 1.f);
    ASSERT_EQ(l.srcs().size(), 1u);
    // The 0.15 fade has no effect here: with no earlier clip to fade from, the first one starts at
    // full weight.
    EXPECT_EQ(l.srcs().v[0].weight, 1.f);
    l.advance(0.3f);
    l.play("b", Bound(b, sk), false, 0.15f, 1.f);
    for (int step = 0; step < 15; ++step) {
        const Srcs s = l.srcs();
        if (step * 0.01f < 0.15f - 1e-4f) {
            ASSERT_EQ(s.size(), 2u) << step;
            EXPECT_EQ(s.v[0].bound->clip, a); // the fading clip comes first
            EXPECT_EQ(s.v[1].bound->clip, b);
            EXPECT_NEAR(s.v[0].weight + s.v[1].weight, 1.f, 1e-6f);
            // The new clip's weight grows linearly with the time since play. At step 5 it is 0.05
            // / 0.15, about 0.333, leaving 0.667 for the old clip.
            EXPECT_NEAR(s.v[1].weight, step * 0.01f / 0.15f, 1e-4f);
        }
        l.advance(0.01f);
    }
    // Fifteen float additions of 0.01 need not land exactly on 0.15, so one more step carries the
    // fade past its end before the old clip is expected gone.
    l.advance(0.01f);
    ASSERT_EQ(l.srcs().size(), 1u);
    EXPECT_EQ(l.srcs().v[0].bound->clip, b);
    EXPECT_EQ(l.srcs().v[0].weight, 1.f);

    // No fade: the old clip goes at once. The same name again restarts at 0.
    l.advance(0.4f);
    l.play("a", Bound(a, sk), false, 0.f, 1.f);
    EXPECT_EQ(l.srcs().size(), 1u);
    l.advance(0.5f);
    // Replaying the current name does not cross-fade with itself, even with a fade time given: one
    // source remains and its time goes back to 0.
    l.play("a", Bound(a, sk), false, 0.15f, 1.f);
    EXPECT_EQ(l.srcs().size(), 1u);
    EXPECT_EQ(l.current->time, 0.f);
    l.stop();
    EXPECT_TRUE(l.srcs().empty());
}

TEST(AnimLayer, SampleTimeHoldsOrWraps) {
    struct Row {
        bool once;
        float time, dur, want;
    };
    // With once set, time is clamped to the clip: 1.7 gives 1 and -0.25 gives 0. Otherwise it
    // wraps, so 1.7 gives 0.7 and -0.25 gives 0.75. A zero duration or an infinite time has no
    // meaningful remainder, and both give 0.
    const Row rows[] = {{true, 1.7f, 1.f, 1.f},      {false, 1.7f, 1.f, 0.7f},
                        {false, -0.25f, 1.f, 0.75f}, {true, -0.25f, 1.f, 0.f},
                        {false, 3.f, 0.f, 0.f},      {false, INFINITY, 1.f, 0.f}};
    for (const Row& r : rows) {
        Playing p;
        p.once = r.once;
        p.time = r.time;
        p.duration = r.dur;
        EXPECT_NEAR(p.sample_time(), r.want, 1e-5f) << r.once << " " << r.time;
    }
}

TEST(AnimPose, MixLeavesRestWhereNoTrackAndBlendsWeights) {
    const Skeleton sk = chain();
    const ClipRef c = clip_of(
        R"([{"name":"c","tracks":[{"bone":"Spine","times":[0],"t":[0,3,0],"r":[0,0,0.7071068,0.7071068]}]}])");
    const Bound b(c, sk);
    // Two sources of 0.3 each leave 0.4 of the rest pose.
    const Source two[] = {{&b, 0.f, 0.3f}, {&b, 0.f, 0.3f}};
    const TRS m = mix(sk.rest, 1, two);
    // The weights 0.3 + 0.3 pull y from the rest value 1 towards 3, giving 1.8 + 0.4 = 2.2.
    expect_vec(m.t, {0, 0.6f * 3 + 0.4f * 1, 0});
    // The same 0.6 turns the bone 54 of the 90 degrees.
    expect_rot(m.r, glm::slerp(glm::quat(1, 0, 0, 0), about_z(glm::pi<float>() / 2), 0.6f));
    // The track has no scale channel, so scale keeps its rest value even though the other two
    // channels move.
    expect_vec(m.s, {1, 1, 1});
    // Head has no track: rest pose whatever the weights.
    const TRS head = mix(sk.rest, 2, two);
    expect_vec(head.t, {0, 1, 0});
    expect_rot(head.r, glm::quat(1, 0, 0, 0));
    // Weights above one are normalised; weight 0 is skipped; none at all gives the rest.
    const Source heavy[] = {{&b, 0.f, 2.f}, {nullptr, 0.f, 0.f}};
    // A total weight of 2 is scaled down to 1, so y is 3 with no rest pose left in. The second
    // source has a null binding, so its zero weight must be checked before the binding is used.
    expect_vec(mix(sk.rest, 1, heavy).t, {0, 3, 0});
    expect_vec(mix(sk.rest, 1, {}).t, {0, 1, 0});
}

TEST(AnimPose, ParentsFirstAndUpperOverLower) {
    Skeleton sk = chain();
    const ClipRef low = clip_of(
        R"([{"name":"low","tracks":[{"bone":"Root","times":[0],"t":[5,0,0]},{"bone":"Spine","times":[0],"t":[0,9,0]}]}])");
    const ClipRef up = clip_of(
        R"([{"name":"up","tracks":[{"bone":"Root","times":[0],"t":[7,0,0]},{"bone":"Spine","times":[0],"t":[0,2,0]}]}])");
    const Bound bl(low, sk), bu(up, sk);
    const Source ls[] = {{&bl, 0.f, 1.f}}, us[] = {{&bu, 0.f, 1.f}};
    // Longer than the skeleton and filled with junk, so the size check below proves that the
    // output is resized to one matrix per bone.
    std::vector<glm::mat4> out(17, glm::mat4(3.f)); // stale contents must go
    pose_mix(sk, glm::mat4(1.f), ls, us, {}, out);
    ASSERT_EQ(out.size(), 3u);
    // Root is lower body: from the lower clip. Spine and Head follow the upper clip.
    expect_vec(glm::vec3(out[0][3]), {5, 0, 0});
    // The lower clip's Root at x 5 plus the upper clip's Spine offset of 2. Head has no track and
    // adds its rest offset of 1, reaching y 3.
    expect_vec(glm::vec3(out[1][3]), {5, 2, 0});
    expect_vec(glm::vec3(out[2][3]), {5, 3, 0});
    // Either list stands in for the other when empty.
    pose_mix(sk, glm::mat4(1.f), ls, {}, {}, out);
    expect_vec(glm::vec3(out[1][3]), {5, 9, 0});
    pose_mix(sk, glm::mat4(1.f), {}, us, {}, out);
    expect_vec(glm::vec3(out[0][3]), {7, 0, 0});

    // A twist turns the bone about its own position and its children follow.
    const Twist tw[] = {{1, about_z(glm::pi<float>() / 2)}, {1, about_z(1.f)}, {99, {}}};
    // The quarter turn takes Head's offset (0,1,0) to (-1,0,0), so Head moves to (5,2,0) +
    // (-1,0,0) = (4,2,0). That result also shows that the first twist for a bone wins, since the
    // later 1 rad one adds nothing, and that index 99, beyond the skeleton, is ignored.
    pose_mix(sk, glm::mat4(1.f), ls, us, tw, out);
    expect_vec(glm::vec3(out[1][3]), {5, 2, 0});
    expect_vec(glm::vec3(out[2][3]), {4, 2, 0});

    // Single-clip pose with a model matrix; a bone whose parent is not earlier is a root.
    sk.parents[2] = 2;
    const glm::mat4 model = glm::translate(glm::mat4(1.f), {0, 0, 10});
    pose(sk, model, &bl, 0.f, out);
    expect_vec(glm::vec3(out[1][3]), {5, 9, 10});
    // Head now names itself as parent, so only the model matrix is applied to its rest offset: y
    // is 1 rather than 10.
    expect_vec(glm::vec3(out[2][3]), {0, 1, 10});
    // A null binding poses the skeleton at rest, still under the model matrix.
    pose(sk, model, nullptr, 0.f, out);
    expect_vec(glm::vec3(out[1][3]), {0, 1, 10});
}

TEST(AnimPose, BindingFollowsNormalisedNamesAndLaterTracks) {
    Skeleton sk;
    ASSERT_TRUE(sk.add("L Thigh", -1, glm::mat4(1.f), glm::mat4(1.f)));
    const ClipRef c = clip_of(
        R"([{"name":"c","tracks":[{"bone":"L_Thigh.","times":[0],"t":[1,0,0]},{"bone":"[L Thigh]","times":[0],"t":[2,0,0]},{"bone":"nope","times":[0]}]}])");
    const Bound b(c, sk);
    ASSERT_EQ(b.track_of.size(), 1u);
    // Both "L_Thigh." and "[L Thigh]" normalise to L_Thigh, and the later track, index 1, takes
    // the bone. The track "nope" matches no bone and is left out.
    EXPECT_EQ(b.track_of[0], 1);
    // A bone index beyond the binding gives a null track instead of reading past track_of.
    EXPECT_EQ(b.track(5), nullptr);
    // A binding made for a bigger skeleton never reads past the one it is used with.
    Skeleton big = chain();
    // This binding is made for three bones but used below with a skeleton of one; the skeleton
    // given to pose decides how many matrices come out.
    const Bound wide(c, big);
    std::vector<glm::mat4> out;
    pose(sk, glm::mat4(1.f), &wide, 0.f, out);
    EXPECT_EQ(out.size(), 1u);
}
