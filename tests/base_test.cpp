#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <thread>
#include <vector>

#include "base/chan.h"
#include "base/clock.h"
#include "base/res.h"
#include "base/sat.h"
#include "base/utf8.h"

using namespace qz;

TEST(Chan, DeliversInOrderFromManyProducers) {
    auto [tx, rx] = chan<int>();
    std::vector<std::thread> ts;
    for (int t = 0; t < 4; ++t)
        ts.emplace_back([tx, t] {
            for (int i = 0; i < 100; ++i)
                ASSERT_TRUE(tx.send(t * 1000 + i));
        });
    for (auto& t : ts)
        t.join();
    std::vector<int> last(4, -1);
    int n = 0;
    while (auto v = rx.try_recv()) {
        int t = *v / 1000, i = *v % 1000;
        EXPECT_GT(i, last[t]) << "values of one producer arrive in order";
        last[t] = i;
        ++n;
    }
    EXPECT_EQ(n, 400);
}

TEST(Chan, SendFailsOnceReceiverIsGone) {
    auto [tx, rx] = chan<std::string>();
    EXPECT_TRUE(tx.send("a"));
    rx.close();
    EXPECT_FALSE(tx.send("b"));
}

TEST(Chan, RecvTimeoutWaitsForValueOrSenders) {
    auto [tx, rx] = chan<int>();
    EXPECT_FALSE(rx.recv_timeout(std::chrono::milliseconds(10)).has_value());
    std::thread t([tx = std::move(tx)] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        tx.send(7);
    });
    auto v = rx.recv_timeout(std::chrono::seconds(5));
    t.join();
    ASSERT_TRUE(v);
    EXPECT_EQ(*v, 7);
    // Every sender gone: recv returns at once with nothing.
    EXPECT_TRUE(rx.disconnected());
    EXPECT_FALSE(rx.recv().has_value());
}

TEST(Sat, FloatToIntSaturates) {
    struct Case {
        double in;
        int32_t i32;
        uint32_t u32;
    };
    const double inf = std::numeric_limits<double>::infinity();
    for (auto c : std::vector<Case>{{std::nan(""), 0, 0},
                                    {inf, INT32_MAX, UINT32_MAX},
                                    {-inf, INT32_MIN, 0},
                                    {3.9, 3, 3},
                                    {-3.9, -3, 0},
                                    {1e300, INT32_MAX, UINT32_MAX},
                                    {4294967295.5, INT32_MAX, UINT32_MAX}}) {
        EXPECT_EQ(sat_i32(c.in), c.i32) << c.in;
        EXPECT_EQ(sat_u32(c.in), c.u32) << c.in;
    }
    EXPECT_EQ(sat_i64(1e30), INT64_MAX);
}

TEST(Sat, DoubleToFloatOnlyWithinRange) {
    const double inf = std::numeric_limits<double>::infinity();
    const double fmax = std::numeric_limits<float>::max();
    struct Case {
        double in;
        std::optional<float> out;
    };
    for (auto c : std::vector<Case>{{0.05, 0.05f},
                                    {-2.5, -2.5f},
                                    {fmax, std::numeric_limits<float>::max()},
                                    {-fmax, std::numeric_limits<float>::lowest()},
                                    {1e-50, 0.0f}, // below the smallest float: rounds to 0
                                    {1e39, std::nullopt},
                                    {-1e39, std::nullopt},
                                    {std::nextafter(fmax, inf), std::nullopt},
                                    {1e300, std::nullopt},
                                    {inf, std::nullopt},
                                    {-inf, std::nullopt},
                                    {std::nan(""), std::nullopt}})
        EXPECT_EQ(f32(c.in), c.out) << c.in;
}

TEST(Clock, SeamsReplaceAndRestore) {
    clock::set_mono([] { return 42.5; });
    clock::set_wall([] { return 1000.0; });
    EXPECT_EQ(clock::mono(), 42.5);
    EXPECT_EQ(clock::wall(), 1000.0);
    clock::set_mono({});
    clock::set_wall({});
    EXPECT_NE(clock::wall(), 1000.0);
    clock::seed(9);
    auto a = clock::rand_u64();
    clock::seed(9);
    EXPECT_EQ(a, clock::rand_u64());
    for (int i = 0; i < 1000; ++i) {
        float f = clock::rand_range(-2.f, 3.f);
        ASSERT_GE(f, -2.f);
        ASSERT_LT(f, 3.f);
    }
}

TEST(Res, ErrFormats) {
    Res<int> r = err("{}: {}", "x", 404);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "x: 404");
}

TEST(Utf8, LowerCase) {
    struct {
        const char* in;
        const char* out;
    } casos[] = {
        {"Sound/Weapon/AK.WAV", "sound/weapon/ak.wav"},
        {"ÀÉÎÕÜ Ç", "àéîõü ç"},
        {"\u212A", "k"},                // the Kelvin sign
        {"İstanbul", "i\u0307stanbul"}, // full mapping: i and a combining dot above
        {"ΟΔΟΣ", "οδος"},               // a capital sigma that ends a word takes the final form
        {"ΣΑΣ ΣΑ", "σας σα"},
        {"Σ", "σ"},                   // no letter before it: not final
        {"ΑΣ.", "ας."},               // a dot may follow a word's end
        {"ΑΣ'Β", "ασ'β"},             // an apostrophe inside a word does not end it
        {"Α\u0301Σ", "α\u0301ς"},     // a combining mark before it is skipped
        {"A\xFF\xC3Z", "a\xFF\xC3z"}, // malformed bytes are kept as they are
        {"", ""},
    };
    for (const auto& c : casos)
        EXPECT_EQ(utf8_lower(c.in), c.out) << c.in;
    EXPECT_EQ(minuscula(0x130), (Minuscula{{U'i', 0x307}, 2}));
    EXPECT_EQ(minuscula(U'Σ'), (Minuscula{{U'σ', 0}, 1})); // one character alone has no context
    EXPECT_EQ(minuscula(U'é'), (Minuscula{{U'é', 0}, 1}));
    EXPECT_EQ(minuscula(0x110041), (Minuscula{{0x110041, 0}, 1})); // beyond Unicode: itself
}
