// The frame's input step: the player's command built from the touch input, the sensitivities
// in force, the timed shots of scope-first weapons and automatic fire. The clocks are the
// test's; the drawable is 1000 x 500.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <numbers>

#include "app/app.h"
#include "support/sessao_falsa.h"
#include "support/tmpdir.h"

using namespace qz;

namespace {

// Fixture for both kinds of test here: the tables that rebuild the game state for each case, and
// the tests that keep one state over several frames. The app is never started; a test fills in its
// input, slots and options directly and then runs the input step alone.
class Comando : public testing::Test {
  protected:
    // The cache folder must exist before fresco hands its path to the new app.
    void SetUp() override {
        std::filesystem::create_directories(raiz / "cache");
        fresco();
    }
    // A new game state whose world arrived at monotonic 1000.
    void fresco() {
        // The old app is destroyed before its successor is built, so two apps never hold the same
        // cache folder at once. Only the app is replaced here: the clocks keep whatever the
        // previous case left in them.
        a.reset();
        a = app::App::novo(raiz / "cache", "m");
        // Has to agree with the 1000 that quadro adds, so that a time such as 5.22 in a case means
        // seconds since the world arrived.
        a->match.t0 = 1000;
    }
    // Members are destroyed in reverse order, so the app goes first, while its folder and these
    // clocks still exist. Keep the app declared last.
    test::Relogios relogio;
    test::TmpDir raiz;
    std::unique_ptr<app::App> a;
};

// One frame's input step at monotonic `t` (seconds after the world arrived at 1000).
const app::Comando& quadro(app::App& a, test::Relogios& r, double t) {
    // Sets the monotonic clock only; the wall clock stays as the case left it. The frame length
    // passed below is fixed at 1/60 s even when a case jumps by 0.25 s or more, so the expected
    // moments of the shots follow the clock and not the sum of frame lengths.
    r.mono = 1000 + t;
    a.input_tick(1000, 500, 1.0f / 60);
    // This refers to the app's own command, which the next frame overwrites. Cases that look at a
    // result after another call copy it with auto.
    return a.cmd;
}

// A finger comes down on the centre of control `nome`.
void toca(app::App& a, uint64_t id, const std::string& nome) {
    // Looks the control up in the current list of buttons, so the cases run one frame before their
    // first touch. The first button with the name takes the finger and ends the function.
    for (const auto& b : a.input.buttons())
        if (b.name == nome) return a.input.touch_start(id, b.x, b.y);
    // Reached only when no button had the name. The failure is not fatal: the case goes on without
    // that finger down, so later expectations may fail as a consequence.
    ADD_FAILURE() << nome << " is not offered";
}

// Starts from the fixed m4a1 entry and changes just what the input step is tested on. A weapon
// that is not automatic also becomes a handgun, so the flag and the class change together.
weapon::WStats arma(bool automatica, int64_t item = 103060) {
    weapon::WStats w = *weapon::fixed("m4a1");
    w.auto_ = automatica;
    w.item = item;
    if (!automatica) w.class_ = "handgun";
    return w;
}

} // namespace

// Each row gets a new app but shares the clocks. Since quadro sets the monotonic time on each
// call, rows may start again at 0; a wall time set by one row remains for those after it, which
// matters when rows that depend on the wait are moved.
TEST_F(Comando, EdgeCases) {
    struct Caso {
        const char* nome;
        std::function<void(app::App&, test::Relogios&)> roda;
    };
    const Caso casos[] = {
        {"a stick at 0.21 is idle, at 0.22 it moves",
         [](app::App& a, test::Relogios& r) {
             // Forward is the negative y of the stick. The dead zone ends between the two values,
             // and past it the deflection is passed on as it is: 0.22 gives 0.22, not a value
             // stretched from zero.
             a.input.stick = {0, -0.21f};
             auto c = quadro(a, r, 0);
             EXPECT_EQ(c.forward, 0);
             EXPECT_FALSE(a.input.stick_active);
             a.input.stick = {0, -0.22f};
             c = quadro(a, r, 0.02);
             EXPECT_FLOAT_EQ(c.forward, 0.22f);
             EXPECT_EQ(c.strafe, 0);
             EXPECT_TRUE(c.walk); // below the layout's walk zone of 0.6
             EXPECT_TRUE(a.input.stick_active);
         }},
        {"a diagonal of 1.4 gives at most 1 on each axis",
         [](app::App& a, test::Relogios& r) {
             // The length is 0.98995 x 1.4142 = 1.4, so the vector is shortened to length 1, or
             // 0.7071 on each axis. That full length is also beyond the walk zone, hence no
             // walking.
             a.input.stick = {0.98995f, -0.98995f};
             auto c = quadro(a, r, 0);
             EXPECT_NEAR(c.forward, std::sqrt(0.5f), 1e-4);
             EXPECT_NEAR(c.strafe, std::sqrt(0.5f), 1e-4);
             EXPECT_FALSE(c.walk);
             a.input.stick = {3, 0};
             c = quadro(a, r, 0.02);
             EXPECT_FLOAT_EQ(c.strafe, 1);
         }},
        {"auto-run runs with the stick idle; pulling back past 0.35 ends it",
         [](app::App& a, test::Relogios& r) {
             a.input.auto_run = true;
             EXPECT_FLOAT_EQ(quadro(a, r, 0).forward, 1);
             // The limit itself still counts as inside: at 0.35 the stick already steers backwards
             // but auto-run stays armed, and 0.36 ends it. The idle frame that follows shows it
             // does not come back by itself.
             a.input.stick = {0, 0.35f};
             EXPECT_FLOAT_EQ(quadro(a, r, 0.02).forward, -0.35f);
             EXPECT_TRUE(a.input.auto_run);
             a.input.stick = {0, 0.36f};
             EXPECT_FLOAT_EQ(quadro(a, r, 0.04).forward, -0.36f);
             EXPECT_FALSE(a.input.auto_run);
             a.input.stick = {0, 0};
             EXPECT_EQ(quadro(a, r, 0.06).forward, 0);
         }},
        {"starting to move stands a crouch up, once",
         [](app::App& a, test::Relogios& r) {
             a.input.crouched = true;
             a.input.stick = {0, -1};
             EXPECT_FALSE(quadro(a, r, 0).crouch);
             // The stick was active in the frame before, so this is no longer a start of movement
             // and the crouch is kept.
             a.input.crouched = true; // crouched again while moving
             EXPECT_TRUE(quadro(a, r, 0.02).crouch);
             // With the layout's setting off the player stays crouched. The idle frame in between
             // is needed so that the next push counts as starting to move again.
             a.input.lay.crouchStand = false;
             a.input.stick = {0, 0};
             quadro(a, r, 0.04);
             a.input.stick = {0, -1};
             EXPECT_TRUE(quadro(a, r, 0.06).crouch);
         }},
        {"with the options' field of view in force, base = sens x the document's sens",
         [](app::App& a, test::Relogios& r) {
             // The two sensitivities multiply: 1.5 x 2 x 0.005 = 0.015 radians per pixel for look
             // drags and 0.0255 for control drags. At a field of view of 30 the factor 30 / 60
             // halves the first to 0.0075.
             a.opcoes.web = Json{{"sens", 1.5}, {"fov", 60}};
             a.opcoes.sens = 2;
             a.fov_current = 60;
             quadro(a, r, 0);
             EXPECT_FLOAT_EQ(a.input.look_scale, 1.5f * 2 * 0.005f);
             EXPECT_FLOAT_EQ(a.input.aim_scale, 1.5f * 2 * 0.0085f);
             a.fov_current = 30; // zoomed in: half the turn per pixel
             quadro(a, r, 0.02);
             EXPECT_FLOAT_EQ(a.input.look_scale, 1.5f * 0.5f * 2 * 0.005f);
         }},
        {"zoomed in, control drags take the scope's or the aim's sensitivity",
         [](app::App& a, test::Relogios& r) {
             a.opcoes.toque = Json{{"sens", 0.5}, {"adsSens", 2}, {"scopeSens", 3}};
             const float base = 0.5f * 0.0085f; // options' sens 0.5 at 70 degrees, times 1
             // Slot 0 holds the weapon expected to use adsSens when zoomed, slot 1 the one
             // expected to use scopeSens. They differ in automatic flag, class and item number.
             a.slots = {arma(true), arma(false, 105003)};
             struct Linha {
                 int32_t slot;
                 uint32_t zoom;
                 float m;
             };
             // Without zoom both weapons fall back to the plain 0.5. Slot 7 holds no weapon, so a
             // zoom there also keeps 0.5, although the input still counts as aiming.
             for (const Linha l : {Linha{0, 0, 0.5f}, Linha{0, 1, 2}, Linha{1, 1, 3},
                                   Linha{1, 2, 3}, Linha{1, 0, 0.5f}, Linha{7, 1, 0.5f}}) {
                 a.slot = l.slot;
                 a.mira.scope_level = l.zoom;
                 quadro(a, r, 0);
                 EXPECT_FLOAT_EQ(a.input.aim_scale, l.m * base) << l.slot << " " << l.zoom;
                 EXPECT_EQ(a.input.aiming, l.zoom != 0);
             }
         }},
        {"tap style: zoom, then 0.2 s later a pulse of at least 0.07 s",
         [](app::App& a, test::Relogios& r) {
             auto& in = a.input;
             in.lay.sniperMode = toque::SniperMode::Tap;
             in.sniper = in.can_aim = in.mag_loaded = true;
             quadro(a, r, 0);
             toca(a, 1, "fire");
             auto c = quadro(a, r, 1);
             EXPECT_TRUE(c.aim);
             EXPECT_FALSE(c.fire);
             // Only the input step runs here, so the test raises the zoom itself. Without this the
             // shot would never be scheduled.
             a.mira.scope_level = 1; // what the weapon keys do with the aim request
             c = quadro(a, r, 1.02); // zoomed: the shot is scheduled
             EXPECT_FALSE(c.fire || c.aim);
             EXPECT_FALSE(quadro(a, r, 1.21).fire) << "the finger on fire waits for the shot";
             // The zoom was seen at 1.02, so the shot is due at 1.22: not yet at 1.21, but at
             // 1.23.
             EXPECT_TRUE(quadro(a, r, 1.23).fire);
             // Lifting the finger must not cut the pulse short. It began at 1.23, so at 1.28 only
             // 0.05 s have passed and the trigger is still held.
             a.input.touch_end(1);
             EXPECT_TRUE(quadro(a, r, 1.28).fire);
             EXPECT_TRUE(quadro(a, r, 1.301).fire); // 0.071 s: the pulse's last frame
             EXPECT_FALSE(quadro(a, r, 1.32).fire);
         }},
        {"release style: holding asks for the zoom until it takes; the shot comes on release",
         [](app::App& a, test::Relogios& r) {
             // The layout's sniper mode is left untouched, so this row also relies on release
             // being the default.
             auto& in = a.input;
             in.sniper = in.can_aim = in.mag_loaded = true;
             quadro(a, r, 0);
             toca(a, 1, "fire");
             EXPECT_TRUE(quadro(a, r, 1).aim);
             auto c = quadro(a, r, 1.02); // the zoom did not take (view busy): asked again
             EXPECT_TRUE(c.aim);
             EXPECT_FALSE(c.fire);
             a.mira.scope_level = 1;
             c = quadro(a, r, 1.04);
             EXPECT_FALSE(c.aim || c.fire);
             // The clock still reads 1.04 when the finger lifts, and the pulse length noted below
             // is counted from there: 1.12 - 1.04 = 0.08 s.
             in.touch_end(1);
             EXPECT_TRUE(quadro(a, r, 1.06).fire);
             EXPECT_TRUE(quadro(a, r, 1.12).fire); // 0.08 s: the pulse's last frame
             EXPECT_FALSE(quadro(a, r, 1.14).fire);
         }},
        {"a finger on fire fires; on use and board they are held",
         [](app::App& a, test::Relogios& r) {
             a.input.can_use = true;
             quadro(a, r, 0);
             // Three different ids make three fingers that are down together, each holding its own
             // control, and a single command must carry all of them.
             toca(a, 1, "fireL");
             toca(a, 2, "use");
             toca(a, 3, "board");
             const auto c = quadro(a, r, 0.02);
             EXPECT_TRUE(c.fire && c.use && c.board);
         }},
        {"staff: automatic fire in the frame the enemy enters",
         [](app::App& a, test::Relogios& r) {
             a.input.lay.auto_ = true;
             a.account_json = Json{{"staff", true}};
             EXPECT_FALSE(quadro(a, r, 5).fire);
             a.input.enemy_in_ray = true;
             EXPECT_TRUE(quadro(a, r, 5.02).fire);
             EXPECT_TRUE(a.input.auto_active);
             EXPECT_FALSE(a.input.reduced_damage);
             EXPECT_TRUE(quadro(a, r, 5.04).fire) << "an automatic weapon keeps the trigger";
             a.input.enemy_in_ray = false;
             EXPECT_FALSE(quadro(a, r, 5.06).fire);
         }},
        {"others: 0.22 s plus the wall clock's nanoseconds mod 1000 in tenths of a microsecond",
         [](app::App& a, test::Relogios& r) {
             a.input.lay.auto_ = true;
             a.account_json = Json{{"staff", false}, {"nick", "x"}};
             // The remainder is 500, worth 0.0001 s each, which adds 0.05 s. The enemy is first
             // seen at 5, so the shot is due at 5.27, between the two frames checked below.
             r.wall = 1000.0000005; // 500 ns: 0.22 + 0.05 s
             a.input.enemy_in_ray = true;
             EXPECT_FALSE(quadro(a, r, 5).fire);
             EXPECT_FALSE(quadro(a, r, 5.269).fire);
             EXPECT_TRUE(quadro(a, r, 5.271).fire);
             EXPECT_FALSE(a.input.reduced_damage);
         }},
        {"others: the shortest and longest waits",
         [](app::App& a, test::Relogios& r) {
             a.input.lay.auto_ = true;
             a.account_json = Json::array(); // not an object: not staff
             r.wall = 1000.000000999;
             a.input.enemy_in_ray = true;
             quadro(a, r, 5);
             // A remainder of 999 adds 0.0999 s, the most there can be, and a remainder of 0 adds
             // nothing. The planned moment is kept in seconds since the world arrived.
             EXPECT_NEAR(a.input.auto_fire_at, 5 + 0.22f + 0.0999f, 1e-4);
             // The enemy has to leave for a frame, so that the next entry plans a new wait instead
             // of keeping the one from 5.
             a.input.enemy_in_ray = false;
             r.wall = 1000;
             quadro(a, r, 6);
             a.input.enemy_in_ray = true;
             quadro(a, r, 7);
             EXPECT_NEAR(a.input.auto_fire_at, 7.22f, 1e-4);
         }},
        {"scope first: 0.45 s, then shots at 70 % damage",
         [](app::App& a, test::Relogios& r) {
             a.input.lay.auto_ = true;
             a.input.sniper = true;
             a.input.enemy_in_ray = true;
             quadro(a, r, 5);
             // The wait ends at 5.45. The damage is marked as reduced only once the shot comes,
             // not while waiting.
             EXPECT_FALSE(quadro(a, r, 5.449).fire);
             EXPECT_FALSE(a.input.reduced_damage);
             EXPECT_TRUE(quadro(a, r, 5.451).fire);
             EXPECT_TRUE(a.input.reduced_damage);
         }},
        {"scope first, staff: at once and at full damage",
         [](app::App& a, test::Relogios& r) {
             a.input.lay.auto_ = true;
             a.input.sniper = true;
             // The staff mark need not be a boolean: a non-empty text here and the number 1 in the
             // next row count as well.
             a.account_json = Json{{"staff", "sim"}};
             a.input.enemy_in_ray = true;
             EXPECT_TRUE(quadro(a, r, 5).fire);
             EXPECT_FALSE(a.input.reduced_damage);
         }},
        {"a pistol without the automatic flag presses every second frame",
         [](app::App& a, test::Relogios& r) {
             a.input.lay.auto_ = true;
             a.account_json = Json{{"staff", 1}};
             a.slots = {arma(false)};
             a.slot = 0;
             a.input.enemy_in_ray = true;
             // Records the trigger over five frames, 5.00 to 5.08. The alternation has to begin
             // with a press, and it is cleared when the enemy leaves, so the next encounter begins
             // with a press too.
             std::vector<bool> tiros;
             for (int i = 0; i < 5; ++i)
                 tiros.push_back(quadro(a, r, 5 + i * 0.02).fire);
             EXPECT_EQ(tiros, (std::vector<bool>{true, false, true, false, true}));
             a.input.enemy_in_ray = false;
             EXPECT_FALSE(quadro(a, r, 5.2).fire);
             EXPECT_FALSE(a.input.auto_toggle);
         }},
        {"a finger on fire leaves automatic fire as it was",
         [](app::App& a, test::Relogios& r) {
             a.input.lay.auto_ = true;
             // Hip style lets the finger fire a scope-first weapon directly, without asking for
             // the zoom, so the trigger at 5.52 can come from the finger alone.
             a.input.lay.sniperMode = toque::SniperMode::Hip;
             a.input.sniper = true;
             a.input.enemy_in_ray = true;
             quadro(a, r, 5);
             quadro(a, r, 5.5);
             ASSERT_TRUE(a.input.auto_active && a.input.reduced_damage);
             toca(a, 1, "fire");
             // The enemy is gone but the finger holds the trigger, so the automatic state is
             // frozen. It is cleared in the first frame without the finger, at 5.54.
             a.input.enemy_in_ray = false;
             EXPECT_TRUE(quadro(a, r, 5.52).fire); // the finger's own
             EXPECT_TRUE(a.input.auto_active && a.input.reduced_damage);
             a.input.touch_end(1);
             EXPECT_FALSE(quadro(a, r, 5.54).fire);
             EXPECT_FALSE(a.input.auto_active || a.input.reduced_damage);
         }},
        {"no automatic fire with a knife, a bomb, a grenade, a menu open or the setting off",
         [](app::App& a, test::Relogios& r) {
             a.input.enemy_in_ray = true;
             // A staff account has no wait, so a missing shot can only come from the weapon, the
             // menu or the setting.
             a.account_json = Json{{"staff", true}};
             weapon::WStats faca = arma(true), bomba = arma(true), granada = arma(true);
             faca.melee = true;
             bomba.class_ = "c4";
             granada.class_ = "throw";
             a.slots = {faca, bomba, granada, arma(true)};
             struct Linha {
                 int32_t slot;
                 bool liga, bloqueado;
             };
             // The first three rows are ruled out by the weapon. The last two use an ordinary
             // rifle, once with the menu open and once with the setting off.
             for (const Linha l :
                  {Linha{0, true, false}, Linha{1, true, false}, Linha{2, true, false},
                   Linha{3, true, true}, Linha{3, false, false}}) {
                 a.slot = l.slot;
                 a.input.lay.auto_ = l.liga;
                 a.input.blocked = l.bloqueado;
                 // Set beforehand so that the row proves the step clears these flags, rather than
                 // finding them still false.
                 a.input.auto_active = a.input.auto_seen = a.input.reduced_damage = true;
                 EXPECT_FALSE(quadro(a, r, 5).fire) << l.slot;
                 EXPECT_FALSE(a.input.auto_active || a.input.auto_seen || a.input.reduced_damage);
             }
         }},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        fresco();
        c.roda(*a, relogio);
    }
}

// The look change: look drags and control drags at their own sensitivities, over the interface
// scale, plus the gyroscope's turn.
TEST_F(Comando, LookChange) {
    // The document's field of view equals the current one, so the zoom factor is 1 and the
    // expected turns need only the two scales below.
    a->opcoes.web = Json{{"sens", 1}, {"fov", 70}};
    const float ls = 1 * 0.005f, as = 1 * 0.0085f; // touch sens 1, fov_current 70
    struct Caso {
        const char* nome;
        glm::vec2 look, control;
        float scale, gyro_yaw, gyro_pitch;
        bool invert, turn;
        float yaw, pitch;
        bool looked;
    };
    const float pi = std::numbers::pi_v<float>;
    // With scale 2 the drags give (0.5 + 0.085) / 2 = 0.2925. A scale of 0.1 is raised to 0.5, so
    // 10 pixels turn like 20. Only a horizontal drag sets looked: vertical drags, the gyroscope
    // and turning around do not.
    const Caso casos[] = {
        {"look drag", {100, 50}, {0, 0}, 1, 0, 0, false, false, 100 * ls, 50 * ls, true},
        {"control drag", {0, 0}, {10, -20}, 1, 0, 0, false, false, 10 * as, -20 * as, true},
        {"both over scale 2",
         {100, 0},
         {10, 0},
         2,
         0,
         0,
         false,
         false,
         (100 * ls + 10 * as) / 2,
         0,
         true},
        {"scale below 0.5 counts as 0.5",
         {10, 0},
         {0, 0},
         0.1f,
         0,
         0,
         false,
         false,
         20 * ls,
         0,
         true},
        {"a NaN scale counts as 0.5", {10, 0}, {0, 0}, NAN, 0, 0, false, false, 20 * ls, 0, true},
        {"gyroscope", {0, 0}, {0, 0}, 1, 0.1f, -0.2f, false, false, 0.1f, -0.2f, false},
        {"only vertical: not looked", {0, 30}, {0, 0}, 1, 0, 0, false, false, 0, 30 * ls, false},
        {"inverted pitch, gyroscope too",
         {0, 30},
         {0, 0},
         1,
         0,
         0.2f,
         true,
         false,
         0,
         -(30 * ls + 0.2f),
         false},
        {"turn around", {0, 0}, {0, 0}, 1, 0, 0, false, true, -pi, 0, false},
        {"a NaN gyroscope turns nothing", {0, 0}, {0, 0}, 1, NAN, 0, false, false, 0, 0, false},
    };
    // One app serves the whole table, so time keeps moving forward and each row writes all the
    // input fields it depends on.
    double t = 0;
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        auto& in = a->input;
        in.look = c.look;
        in.control_d = c.control;
        in.scale = c.scale;
        in.gyro_yaw = c.gyro_yaw;
        in.gyro_pitch = c.gyro_pitch;
        in.turn_around = c.turn;
        a->opcoes.web["invert"] = c.invert;
        a->web_opt_.reset(); // the options changed under the game, as saving them does
        const auto cmd = quadro(*a, relogio, t += 0.02);
        EXPECT_NEAR(cmd.yaw_d, c.yaw, 1e-6);
        EXPECT_NEAR(cmd.pitch_d, c.pitch, 1e-6);
        EXPECT_EQ(cmd.looked, c.looked);
        // Taken: the next frame turns nothing.
        const auto depois = quadro(*a, relogio, t += 0.02);
        // Drags, gyroscope and the half turn are all used up by one frame. If any stayed, the view
        // would go on turning after the finger stopped.
        EXPECT_EQ(depois.yaw_d, 0);
        EXPECT_EQ(depois.pitch_d, 0);
    }
}

// One-shot requests reach one command; what the frame's later steps take stays for them.
TEST_F(Comando, RequestsLastOneFrame) {
    auto& in = a->input;
    in.req_jump = in.req_swap = in.req_aim = in.req_reload = in.req_ext = in.req_menu =
        in.req_chat = in.req_radio = in.req_hand = in.last_weapon = true;
    // A requested slot reaches the command as kind_b, while kind_a and step keep their names.
    in.req_slot = 4;
    in.kind_a = 2;
    in.step = -1;
    // These two are not part of the command. The input step must leave them set, or the later
    // steps that take them would never see them.
    in.req_arms = in.req_drop = true;
    // These are states, not requests, so they survive the second frame. The stick is idle
    // throughout, so nothing stands the crouch up.
    in.fly = in.crouched = true;
    auto c = quadro(*a, relogio, 0);
    EXPECT_TRUE(c.jump && c.swap && c.aim && c.reload && c.ext && c.menu && c.chat && c.radio &&
                c.hand && c.last_weapon && c.fly && c.crouch);
    EXPECT_EQ(c.kind_b, 4);
    EXPECT_EQ(c.kind_a, 2);
    EXPECT_EQ(c.step, -1);
    c = quadro(*a, relogio, 0.02);
    EXPECT_FALSE(c.jump || c.swap || c.aim || c.reload || c.ext || c.menu || c.chat || c.radio ||
                 c.hand || c.last_weapon);
    EXPECT_EQ(c.kind_a + c.kind_b + c.step, 0);
    EXPECT_TRUE(c.fly && c.crouch) << "held flags and toggles stay";
    EXPECT_TRUE(in.req_arms && in.req_drop);
    // The input step also passes the drawable's size on, to the touch input and to the view.
    EXPECT_EQ(in.screen, glm::vec2(1000, 500));
    EXPECT_EQ(a->view.screen_w, 1000);
}
