// The touch input: which control a finger lands on, the stick, the drags, the buttons' actions
// and the fire rule. Screen 1000 x 500 pixels, scale 1, unless a case says otherwise.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "base/clock.h"
#include "ui/input.h"

using namespace qz;
using input::Input;
using input::Kind;

namespace {

// Starts each case from an Input with nothing held and no flag set. The 1000 x 500 screen turns
// the layout's fractions into round pixels: an x of 0.86 is 860 and a y of 0.62 is 310. Changes to
// the layout or the flags come after this call and before the first touch.
Input novo(toque::StickMode modo = toque::StickMode::Float) {
    Input in;
    in.screen = {1000, 500};
    in.lay.stickMode = modo;
    return in;
}

// The centre of a control in pixels as it is listed now.
glm::vec2 centro(const Input& in, const std::string& nome) {
    // Searches the controls as listed at this moment, so the flags that bring a control in, such
    // as show_aim for "aim", must be set before asking, and a layout override is already reflected
    // in the result.
    for (const auto& b : in.buttons())
        if (b.name == nome) return {b.x, b.y};
    // ADD_FAILURE records the failure and lets the function go on to return a value; the ASSERT
    // macros return without one and do not compile in a function that returns something.
    ADD_FAILURE() << nome << " is not listed";
    return {-1, -1};
}

// Keeps the listing order, which the callers compare as well as the names. It is also the stacking
// order: where two controls overlap, the later one takes the finger.
std::vector<std::string> nomes(const Input& in) {
    std::vector<std::string> r;
    for (const auto& b : in.buttons())
        r.push_back(b.name);
    return r;
}

// A hand-driven monotonic clock for the length of a scope: a test writes `t` and the input code
// reads it. The installed function holds this object's address, so the object must stay where it
// was built and not be copied.
struct Monotonico {
    double t = 50;
    Monotonico() {
        clock::set_mono([this] { return t; });
    }
    // The clock gets an empty function back before `t` goes away; otherwise the next reading would
    // go through a pointer to a dead object.
    ~Monotonico() { clock::set_mono({}); }
};

} // namespace

// Where a finger lands decides what it does: a stick, a look drag or a control; what is already
// held, the stick mode and the screen's left share decide between stick and look.
TEST(Input, WhatATouchBecomes) {
    // One finger of a case and the record it must leave. The name stays empty for a stick or a
    // look drag, and that emptiness is checked too.
    struct Dedo {
        float x, y;
        std::optional<Kind> kind; // none: no record made
        std::string name = {};
    };
    struct Caso {
        const char* nome;
        // Runs on the fresh Input before the first finger comes down.
        std::function<void(Input&)> prepara;
        std::vector<Dedo> dedos; // each comes down in turn and stays
    };
    const float inf = std::numeric_limits<float>::infinity();
    // The numbers come from the 1000 x 500 screen. 45 % of the width is 450, so x = 449 still
    // walks and 450 looks. "jump" is centred on (950, 360) with size 0.14 x 500 = 70, hence radius
    // 35: x = 985 hits and 985.5 misses. The fixed stick is centred on (150, 360), and a second
    // finger on it looks because one finger is already walking.
    const Caso casos[] = {
        {"floating: the first free finger on the left walks, a second one looks",
         [](Input&) {},
         {{100, 250, Kind::Stick}, {200, 300, Kind::Look}, {700, 100, Kind::Look}}},
        {"floating: the left share ends before 45 %",
         [](Input&) {},
         {{449, 250, Kind::Stick}, {449, 260, Kind::Look}}},
        {"floating: a finger at 45 % looks", [](Input&) {}, {{450, 250, Kind::Look}}},
        {"fixed: free fingers look on either side; the stick control walks once",
         [](Input& in) { in.lay.stickMode = toque::StickMode::Fixed; },
         {{100, 250, Kind::Look}, {150, 360, Kind::Stick}, {160, 360, Kind::Look}}},
        {"fixed: the stick control hidden still walks",
         [](Input& in) {
             // Hiding "stk" does not take the fixed stick away: without it there would be no way
             // to walk in this mode, since free fingers on the left look.
             in.lay.stickMode = toque::StickMode::Fixed;
             in.lay.hide.insert("stk");
         },
         {{150, 360, Kind::Stick}}},
        {"floating: no stick control to land on",
         [](Input&) {},
         {{150, 360, Kind::Stick}, {800, 100, Kind::Look}}},
        {"a control", [](Input&) {}, {{950, 360, Kind::Button, "jump"}}},
        {"a hidden control is not there",
         [](Input& in) { in.lay.hide.insert("jump"); },
         {{950, 360, Kind::Look}}},
        {"the left fire control turned off leaves the stick",
         [](Input& in) { in.lay.leftFire = false; },
         {{100, 170, Kind::Stick}}},
        {"the left fire control", [](Input&) {}, {{100, 170, Kind::Button, "fireL"}}},
        {"the bomb control needs a bomb", [](Input&) {}, {{560, 210, Kind::Look}}},
        {"the bomb control with one",
         [](Input& in) { in.has_c4 = true; },
         {{560, 210, Kind::Button, "c4"}}},
        {"the edge of a control's circle hits it",
         [](Input&) {},
         {{950 + 35, 360, Kind::Button, "jump"}, {950 + 35.5f, 360, Kind::Look}}},
        {"later controls lie on top",
         [](Input& in) { in.lay.btn["jump"] = in.cur("fire"); },
         {{860, 310, Kind::Button, "jump"}}},
        {"blocked", [](Input& in) { in.blocked = true; }, {{950, 360, std::nullopt}}},
        {"the editor is open", [](Input& in) { in.editing = true; }, {{100, 250, std::nullopt}}},
        {"a reserved rectangle, edges included",
         [](Input& in) {
             // The rectangle spans x 900 to 950 and y 300 to 360, so its corner is exactly the
             // centre of "jump". The finger on the corner is swallowed, and one pixel further
             // right it reaches the control.
             in.blockers.push_back({900, 300, 50, 60});
         },
         {{950, 360, std::nullopt}, {951, 360, Kind::Button, "jump"}}},
        {"not a number", [](Input&) {}, {{NAN, 250, std::nullopt}, {100, inf, std::nullopt}}},
        // Off the screen's left edge a finger may take the stick, which has no size to move.
        {"no drawable yet: nothing is a control",
         [](Input& in) {
             // With a zero width the 45 % limit is 0 too: x = 0 is not below it and looks, while x
             // = -5 is and takes the stick.
             in.screen = {0, 0};
         },
         {{0, 0, Kind::Look}, {-5, 10, Kind::Stick}}},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        Input in = novo();
        c.prepara(in);
        // The ids go up and no finger is lifted, so each finger meets the state left by the ones
        // before it. That is how a second finger on the left turns into a look drag.
        uint64_t id = 1;
        for (const auto& d : c.dedos) {
            SCOPED_TRACE(testing::Message() << d.x << "," << d.y);
            in.touch_start(id, d.x, d.y);
            auto it = in.touches.find(id);
            // Fatal on purpose: the iterator is dereferenced just below whenever a record is
            // expected.
            ASSERT_EQ(it != in.touches.end(), d.kind.has_value());
            if (d.kind) {
                EXPECT_EQ(it->second.kind, *d.kind);
                EXPECT_EQ(it->second.name, d.name);
            }
            ++id;
        }
        // A stick touch moves the stick at once, others never do; no drag is made by landing.
        EXPECT_EQ(in.look, glm::vec2(0.0f));
        EXPECT_EQ(in.control_d, glm::vec2(0.0f));
        // The cases with NAN and infinite coordinates must leave no trace in the stick, because a
        // NaN there would carry on into whatever is computed from it.
        EXPECT_TRUE(std::isfinite(in.stick.x) && std::isfinite(in.stick.y));
        // The stick's radius is a fraction of the screen, so here it is 0, and dividing the
        // finger's offset by it would give NaN. The stick must read exactly zero instead.
        if (in.screen.y == 0) {
            EXPECT_EQ(in.stick, glm::vec2(0.0f));
        }
    }
}

// Compares the complete list from buttons(), order included, for play and for the editor. In play
// a control appears when its condition holds and it is not hidden; the editor ignores both
// conditions and marks the hidden ones instead.
TEST(Input, ControlsOffered) {
    // What remains with every flag off and the left fire control turned off. The cases below add
    // to or take from these ten names.
    const std::vector<std::string> sempre = {"fire",  "jump", "crouch", "reload", "swap",
                                             "board", "hand", "menu",   "run",    "arms"};
    struct Caso {
        const char* nome;
        std::function<void(Input&)> prepara;
        std::vector<std::string> lista;
        std::vector<std::string> ocultos = {}; // listed and flagged hidden
    };
    const Caso casos[] = {
        {"nothing applies", [](Input& in) { in.lay.leftFire = false; }, sempre},
        {"everything applies",
         [](Input& in) {
             // Nine flags bring in ten controls, since chat_ok brings both "chat" and "radio".
             // With the ten constant ones and "fireL" that makes 21 names.
             in.has_knife = in.has_nade = in.has_kit = in.has_c4 = in.can_drop = in.can_use =
                 in.has_ext = in.chat_ok = in.show_aim = true;
         },
         {"fire", "fireL", "aim",  "jump",  "crouch", "reload", "nade",
          "kit",  "knife", "swap", "c4",    "use",    "board",  "hand",
          "menu", "chat",  "run",  "radio", "ext",    "arms",   "drop"}},
        {"hidden in play, also when it applies",
         [](Input& in) {
             // "zzz" is no control's name and hiding it changes nothing. Ten names less "fire" and
             // "menu", plus "chat" and "radio" from chat_ok, gives the ten expected.
             in.lay.hide = {"fire", "menu", "zzz"};
             in.lay.leftFire = false;
             in.chat_ok = true;
         },
         {"jump", "crouch", "reload", "swap", "board", "hand", "chat", "run", "radio", "arms"}},
        {"the fixed stick is listed, hidden or not",
         [](Input& in) {
             // In fixed mode "stk" takes its place between "board" and "hand" even when hidden, in
             // keeping with the touch side, where a hidden fixed stick still walks.
             in.lay.stickMode = toque::StickMode::Fixed;
             in.lay.hide = {"stk"};
             in.lay.leftFire = false;
         },
         {"fire", "jump", "crouch", "reload", "swap", "board", "stk", "hand", "menu", "run",
          "arms"}},
        {"the editor lists all but the floating stick, flagging the hidden",
         [](Input& in) {
             // No availability flag is set here, yet all 21 names are listed, so the player can
             // place controls that do not apply at the moment. "stk" stays out because the
             // floating stick has no position of its own to edit.
             in.editing = true;
             in.lay.hide = {"fire", "stk"};
         },
         {"fire", "fireL", "aim",  "jump",  "crouch", "reload", "nade",
          "kit",  "knife", "swap", "c4",    "use",    "board",  "hand",
          "menu", "chat",  "run",  "radio", "ext",    "arms",   "drop"},
         {"fire"}},
        {"the editor with the fixed stick hidden lists it, not flagged",
         [](Input& in) {
             // The same 21 names plus "stk". Its entry in `hide` has no effect, so it must not be
             // flagged either, and the expected set of hidden names stays empty.
             in.editing = true;
             in.lay.stickMode = toque::StickMode::Fixed;
             in.lay.hide = {"stk"};
         },
         {"fire",  "fireL", "aim",   "jump", "crouch", "reload", "nade", "kit",
          "knife", "swap",  "c4",    "use",  "board",  "stk",    "hand", "menu",
          "chat",  "run",   "radio", "ext",  "arms",   "drop"}},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        Input in = novo();
        c.prepara(in);
        EXPECT_EQ(nomes(in), c.lista);
        std::vector<std::string> ocultos;
        // Cases that name no hidden control expect an empty list, so this also checks that nothing
        // listed in play carries the flag.
        for (const auto& b : in.buttons())
            if (b.hidden) ocultos.push_back(b.name);
        EXPECT_EQ(ocultos, c.ocultos);
    }
}

// Covers where a control's position comes from, how fractions become pixels, what marks a control
// as pressed or on, and the limits on resizing in the editor.
TEST(Input, ButtonGeometryAndState) {
    Input in = novo();
    // A width four times the height tells the axes apart: x scales with 1000, y with 250, and the
    // size with 250 as well.
    in.screen = {1000, 250};
    in.lay.btn["zzz"] = {0.1f, 0.1f, 0.3f};  // a name no control has
    in.lay.btn["jump"] = {0.5f, 0.5f, 0.2f}; // an override
    struct Caso {
        const char* nome;
        toque::Pos pos;
    };
    // cur() takes the layout's override first, then the control's default, and for a name with
    // neither a centred position of size 0.1. "zzz" shows that an override is returned even for a
    // name no control has.
    const Caso casos[] = {
        {"fire", {0.86f, 0.62f, 0.24f}}, {"menu", {0.035f, 0.30f, 0.09f}},
        {"jump", {0.5f, 0.5f, 0.2f}},    {"zzz", {0.1f, 0.1f, 0.3f}},
        {"nada", {0.5f, 0.5f, 0.1f}},    {"", {0.5f, 0.5f, 0.1f}},
    };
    for (const auto& c : casos)
        EXPECT_EQ(in.cur(c.nome), c.pos) << c.nome;
    // An override by itself does not create a control: buttons() goes by its own set of names, so
    // a stray entry in a saved layout draws nothing.
    EXPECT_EQ(std::ranges::count(nomes(in), "zzz"), 0);

    in.touch_start(1, 30, 75);   // menu: (35, 75), 0.09 x 250 = 22.5 rounds to 23
    in.touch_start(2, 840, 225); // crouch
    for (const auto& b : in.buttons()) {
        SCOPED_TRACE(b.name);
        if (b.name == "menu") {
            EXPECT_FLOAT_EQ(b.x, 35);
            EXPECT_FLOAT_EQ(b.y, 75);
            EXPECT_EQ(b.size, 23);
        }
        // `pressed` follows the fingers that are down, while `on` shows a lasting state. "menu" is
        // held but has no such state; "crouch" is both, since landing on it switched crouching on.
        EXPECT_EQ(b.pressed, b.name == "menu" || b.name == "crouch");
        EXPECT_EQ(b.on, b.name == "crouch");
    }
    EXPECT_TRUE(in.req_menu);

    // The editor's size change needs a selection and stays in its range.
    in.edit_size(0.1f);
    // With nothing selected the call must not write an override for any control.
    EXPECT_FALSE(in.lay.btn.contains("fire"));
    in.selected = "fire";
    in.edit_size(0.5f);
    // 0.24 + 0.5 = 0.74 is cut to the upper limit of 0.34. The new override takes x and y from the
    // default position, so resizing does not move the control.
    EXPECT_EQ(in.lay.btn.at("fire"), (toque::Pos{0.86f, 0.62f, 0.34f}));
    in.edit_size(-1);
    // 0.34 - 1 is negative and stops at the lower limit of 0.06, which keeps the control large
    // enough to be picked again. A NaN step then leaves the size as it is.
    EXPECT_FLOAT_EQ(in.lay.btn.at("fire").s, 0.06f);
    in.edit_size(NAN);
    EXPECT_FLOAT_EQ(in.lay.btn.at("fire").s, 0.06f);
}

// Presses each control alone at its centre and checks that its own request or state changed and
// that nothing else did.
TEST(Input, ButtonActions) {
    struct Caso {
        const char* nome;
        std::function<bool(const Input&)> feito;
    };
    const Caso casos[] = {
        {"aim", [](const Input& in) { return in.req_aim; }},
        {"jump", [](const Input& in) { return in.req_jump; }},
        {"crouch", [](const Input& in) { return in.crouched; }},
        {"reload", [](const Input& in) { return in.req_reload; }},
        {"nade", [](const Input& in) { return in.req_slot == 4; }},
        {"kit", [](const Input& in) { return in.req_slot == 5; }},
        {"knife", [](const Input& in) { return in.req_slot == 3; }},
        {"c4", [](const Input& in) { return in.req_slot == 6; }},
        {"swap", [](const Input& in) { return in.req_swap; }},
        {"ext", [](const Input& in) { return in.req_ext; }},
        {"menu", [](const Input& in) { return in.req_menu; }},
        {"chat", [](const Input& in) { return in.req_chat; }},
        {"radio", [](const Input& in) { return in.req_radio; }},
        {"hand", [](const Input& in) { return in.req_hand; }},
        {"arms", [](const Input& in) { return in.req_arms; }},
        {"drop", [](const Input& in) { return in.req_drop; }},
        {"run", [](const Input& in) { return in.auto_run; }},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        Input in = novo();
        // All the optional controls must be on offer before centro() looks for them, or it would
        // fail for "aim", "kit" and the others.
        in.has_knife = in.has_nade = in.has_kit = in.has_c4 = in.can_drop = in.can_use =
            in.has_ext = in.chat_ok = in.show_aim = true;
        const glm::vec2 p = centro(in, c.nome);
        in.touch_start(1, p.x, p.y);
        EXPECT_TRUE(c.feito(in));
        // Exactly one thing happened.
        const Input limpo = novo();
        // Each comparison counts 1 for a field that differs from a fresh Input, so a control that
        // set off a second action would give 2 even though its own check passed. A new request
        // field has to be added to this sum to be covered.
        const int mudou = (in.req_aim != limpo.req_aim) + (in.req_jump != limpo.req_jump) +
                          (in.crouched != limpo.crouched) + (in.req_reload != limpo.req_reload) +
                          (in.req_slot != limpo.req_slot) + (in.req_swap != limpo.req_swap) +
                          (in.req_ext != limpo.req_ext) + (in.req_menu != limpo.req_menu) +
                          (in.req_chat != limpo.req_chat) + (in.req_radio != limpo.req_radio) +
                          (in.req_hand != limpo.req_hand) + (in.req_arms != limpo.req_arms) +
                          (in.req_drop != limpo.req_drop) + (in.auto_run != limpo.auto_run);
        EXPECT_EQ(mudou, 1);
        EXPECT_EQ(in.touches.at(1).name, c.nome);
        // Toggles flip back on a second press.
        in.touch_end(1);
        // The second press uses a new id after the first finger was lifted. For "crouch" the state
        // goes from true back to false. The requests are not compared here, because nobody has
        // consumed the first one.
        in.touch_start(2, p.x, p.y);
        // The name is a C string; without the string_view, == would compare two addresses instead
        // of the text.
        if (std::string_view(c.nome) == "crouch") {
            EXPECT_FALSE(in.crouched);
        }
        if (std::string_view(c.nome) == "run") {
            EXPECT_FALSE(in.auto_run);
        }
    }
    // "use" and "board" only hold.
    for (const char* n : {"use", "board"}) {
        // These two raise no request; whoever needs them looks for the name among the held
        // touches, so the record itself is what matters. "use" needs can_use to be listed, "board"
        // needs nothing.
        Input in = novo();
        in.can_use = true;
        const glm::vec2 p = centro(in, n);
        in.touch_start(1, p.x, p.y);
        EXPECT_EQ(in.touches.at(1).kind, Kind::Button) << n;
        EXPECT_EQ(in.touches.at(1).name, n);
    }
}

// Goes through what a press on a fire control decides from the weapon, the layout's modes and the
// aiming state. The four results tell apart firing while held, asking for the zoom, zooming and
// then shooting, and a zoom that ends with the finger.
TEST(Input, FireRule) {
    using toque::FireMode;
    using toque::SniperMode;
    struct Caso {
        const char* nome;
        bool sniper;
        SniperMode sm;
        FireMode fm;
        bool aiming, can_aim, show_aim;
        // The expected state right after the press, before any frame has acted on it.
        bool fire_held, req_aim, aim_then_fire, aim_by_fire;
    };
    const auto R = SniperMode::Release, T = SniperMode::Tap, H = SniperMode::Hip;
    const auto hip = FireMode::Hip, ads = FireMode::Ads;
    // With `sniper` set the fire mode is ignored and the zoom needs can_aim; without it the
    // aim-on-fire mode goes by show_aim instead. That is why "aim on fire" zooms with can_aim
    // false, and does nothing with can_aim true and show_aim false. In both groups a weapon
    // already zoomed makes no new aim request, which would undo the zoom.
    const Caso casos[] = {
        {"scope first, release: held, zooms", true, R, hip, false, true, true, true, true, false,
         false},
        {"scope first, release, zoomed: held only", true, R, hip, true, true, true, true, false,
         false, false},
        {"scope first, release, cannot aim", true, R, ads, false, false, true, true, false, false,
         false},
        {"scope first, tap: zooms, then shoots", true, T, hip, false, true, true, false, true, true,
         false},
        {"scope first, tap, zoomed: fires", true, T, ads, true, true, true, false, false, false,
         false},
        {"scope first, tap, cannot aim", true, T, ads, false, false, true, false, false, false,
         false},
        {"scope first, from the hip", true, H, ads, false, true, true, false, false, false, false},
        {"aim on fire", false, R, ads, false, false, true, false, true, false, true},
        {"aim on fire, aim not offered", false, R, ads, false, true, false, false, false, false,
         false},
        {"aim on fire, zoomed", false, R, ads, true, true, true, false, false, false, false},
        {"from the hip", false, T, hip, false, true, true, false, false, false, false},
    };
    for (const auto& c : casos)
        for (const char* controle : {"fire", "fireL"}) {
            SCOPED_TRACE(testing::Message() << c.nome << " / " << controle);
            Input in = novo();
            in.sniper = c.sniper;
            in.lay.sniperMode = c.sm;
            in.lay.fireMode = c.fm;
            in.aiming = c.aiming;
            in.can_aim = c.can_aim;
            in.show_aim = c.show_aim;
            const glm::vec2 p = centro(in, controle);
            in.touch_start(1, p.x, p.y);
            EXPECT_EQ(in.touches.at(1).name, controle);
            EXPECT_EQ(in.fire_held, c.fire_held);
            EXPECT_EQ(in.req_aim, c.req_aim);
            EXPECT_EQ(in.aim_then_fire, c.aim_then_fire);
            EXPECT_EQ(in.aim_by_fire, c.aim_by_fire);
        }
}

// Two fingers on the fire controls: only the last one lifted ends the held fire and the aim
// that fire began.
TEST(Input, LastFingerOffFireLetsGo) {
    Monotonico relogio;
    struct Caso {
        const char* nome;
        bool sniper, aiming;
        // Naming the same control twice puts two fingers on one spot; both are recorded under
        // their own ids.
        std::vector<const char*> dedos; // controls pressed, lifted in the same order
        bool req_aim_no_fim;
    };
    const Caso casos[] = {
        {"release style, fire and fire", true, false, {"fire", "fire"}, false},
        {"release style, fire and left fire", true, false, {"fire", "fireL"}, false},
        {"aim on fire, zoomed by then", false, true, {"fireL", "fire"}, true},
        {"aim on fire, zoom never took", false, false, {"fire", "fire"}, false},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        Input in = novo();
        in.sniper = c.sniper;
        in.lay.fireMode = toque::FireMode::Ads;
        in.can_aim = in.show_aim = true;
        uint64_t id = 1;
        for (const char* n : c.dedos) {
            const glm::vec2 p = centro(in, n);
            in.touch_start(id++, p.x, p.y);
        }
        const bool segura = in.fire_held, mira = in.aim_by_fire;
        // Exactly one of the two holds after the presses: fire_held for the rows with `sniper`,
        // aim_by_fire for the others. The checks below follow whichever it is.
        EXPECT_TRUE(segura != mira);
        // Stands for what the game does between press and lift: it has or has not zoomed, and it
        // has consumed the request. With req_aim cleared, a true value later can only come from
        // lifting a finger.
        in.aiming = c.aiming;
        in.req_aim = false;
        relogio.t = 51;
        in.touch_end(1);
        EXPECT_EQ(in.fire_held, segura);
        EXPECT_EQ(in.aim_by_fire, mira);
        // The release time stays empty after the first lift, because the second finger is still
        // firing. A time noted here would be 51 instead of the 52 expected at the end.
        EXPECT_FALSE(in.fire_released_at);
        EXPECT_FALSE(in.req_aim);
        EXPECT_TRUE(in.fire_touched());
        relogio.t = 52;
        in.touch_end(2);
        EXPECT_FALSE(in.fire_held || in.aim_by_fire);
        EXPECT_EQ(in.fire_released_at, segura ? std::optional<double>(52) : std::nullopt);
        // The aim request is a toggle, so the last lift sends it only if the zoom took effect. In
        // the row where it never did, a request would zoom in just as the player lets go.
        EXPECT_EQ(in.req_aim, c.req_aim_no_fim);
        EXPECT_FALSE(in.fire_touched());
    }
}

// The floating stick's radius is 0.13 x 500 = 65 pixels; the fixed one's is half the control's
// 0.30 x 500 = 150.
TEST(Input, StickFollowsTheFinger) {
    struct Caso {
        const char* nome;
        toque::StickMode modo;
        glm::vec2 inicio, para;
        glm::vec2 stick, origem;
    };
    const auto F = toque::StickMode::Float, X = toque::StickMode::Fixed;
    // Inside the radius: the offset (39, 52) / 65 = (0.6, 0.8). Far on the diagonal: the offset
    // (300, 400) has length 500 and direction (0.6, 0.8), and the centre trails 65 pixels behind
    // the finger, at (400 - 39, 700 - 52) = (361, 648). Fixed: (30, 40) / 75 = (0.4, 0.533), and
    // the centre stays put however far the finger goes.
    const Caso casos[] = {
        {"floating, inside", F, {100, 300}, {139, 352}, {0.6f, 0.8f}, {100, 300}},
        {"floating, far: the centre is dragged along",
         F,
         {100, 300},
         {400, 300},
         {1, 0},
         {335, 300}},
        {"floating, far on a diagonal", F, {100, 300}, {400, 700}, {0.6f, 0.8f}, {361, 648}},
        {"fixed, off centre at once", X, {180, 400}, {180, 400}, {0.4f, 40 / 75.0f}, {150, 360}},
        {"fixed, far: clamped to 1", X, {150, 360}, {450, 360}, {1, 0}, {150, 360}},
        {"fixed, far on a diagonal", X, {150, 360}, {-150, 760}, {-0.6f, 0.8f}, {150, 360}},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        Input in = novo(c.modo);
        in.touch_start(1, c.inicio.x, c.inicio.y);
        in.touch_move(1, c.para.x, c.para.y);
        const auto& t = in.touches.at(1);
        ASSERT_EQ(t.kind, Kind::Stick);
        EXPECT_NEAR(in.stick.x, c.stick.x, 1e-5);
        EXPECT_NEAR(in.stick.y, c.stick.y, 1e-5);
        EXPECT_NEAR(t.origin.x, c.origem.x, 1e-3);
        EXPECT_NEAR(t.origin.y, c.origem.y, 1e-3);
        // Walking must not turn the view, however far the stick finger travels.
        EXPECT_EQ(in.look, glm::vec2(0.0f));
        in.touch_end(1);
        EXPECT_EQ(in.stick, glm::vec2(0.0f));
        EXPECT_TRUE(in.touches.empty());
    }
}

// A push of more than 1.7 R straight up switches auto-run on, once per touch; R = 65.
TEST(Input, AutoRunOnAPushOncePerTouch) {
    struct Passo {
        // A tap on "run" takes an id of its own, so the stick finger stays down through it.
        int acao; // 0 down, 1 move, 2 up, 3 tap on "run"
        uint64_t id;
        float x, y;
        bool auto_run;
    };
    struct Caso {
        const char* nome;
        std::vector<Passo> passos;
    };
    // 1.7 x 65 = 110.5 pixels: going from y = 300 to 189.4 is 110.6 and switches it on, while
    // 190.5 is 109.5 and does not. In the long case finger 1 has already spent its one switch, so
    // after the control turns auto-run off a push of 200 does nothing; finger 3 is a new touch and
    // a push of 150 works again.
    const Caso casos[] = {
        {"just past 1.7 R", {{0, 1, 100, 300, false}, {1, 1, 100, 189.4f, true}}},
        {"1.7 R is not enough", {{0, 1, 100, 300, false}, {1, 1, 100, 190.5f, false}}},
        {"too far aside", {{0, 1, 100, 300, false}, {1, 1, 159, 150, false}}},
        {"down is not up", {{0, 1, 100, 300, false}, {1, 1, 100, 450, false}}},
        {"switched off by the control, the same push does not switch it on again",
         {{0, 1, 100, 300, false},
          {1, 1, 100, 180, true},
          {3, 2, 0, 0, false},
          {1, 1, 100, 300, false},
          {1, 1, 100, 100, false},
          {2, 1, 0, 0, false},
          {0, 3, 100, 300, false},
          {1, 3, 100, 150, true}}},
        {"a push begun before the control switched it off does not either",
         {{3, 2, 0, 0, true},
          {0, 1, 100, 300, true},
          {3, 4, 0, 0, false},
          {1, 1, 100, 100, false}}},
        {"on through the control, a push keeps it on",
         {{3, 2, 0, 0, true}, {0, 1, 100, 300, true}, {1, 1, 100, 100, true}}},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        Input in = novo();
        const glm::vec2 run = centro(in, "run");
        for (const auto& p : c.passos) {
            SCOPED_TRACE(testing::Message() << p.acao << " " << p.x << "," << p.y);
            if (p.acao == 0) in.touch_start(p.id, p.x, p.y);
            if (p.acao == 1) in.touch_move(p.id, p.x, p.y);
            if (p.acao == 2) in.touch_end(p.id);
            if (p.acao == 3) {
                in.touch_start(p.id, run.x, run.y);
                in.touch_end(p.id);
            }
            // Checked after every step and not just at the end, so a brief wrong switch in between
            // is caught too.
            EXPECT_EQ(in.auto_run, p.auto_run);
        }
    }
}

// Free look drags go to `look`; drags of a finger that came down on a control go to
// `control_d`, only for the controls that drag the view and only past 10 points.
TEST(Input, DragsOfControls) {
    using toque::FireAim;
    struct Caso {
        const char* controle;
        FireAim fire_aim;
        bool aim_drag;
        bool arrasta;
    };
    // fireAim decides for the two fire controls: Both lets either drag the view, Right only
    // "fire", None neither. aimDrag decides for "aim" alone, and "jump" does not drag under the
    // most permissive setting.
    const Caso casos[] = {
        {"fire", FireAim::Both, true, true},    {"fire", FireAim::Right, true, true},
        {"fire", FireAim::None, true, false},   {"fireL", FireAim::Both, true, true},
        {"fireL", FireAim::Right, true, false}, {"fireL", FireAim::None, true, false},
        {"aim", FireAim::None, true, true},     {"aim", FireAim::Both, false, false},
        {"jump", FireAim::Both, true, false},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(testing::Message()
                     << c.controle << " " << static_cast<int>(c.fire_aim) << " " << c.aim_drag);
        Input in = novo();
        in.show_aim = true;
        in.lay.fireAim = c.fire_aim;
        in.lay.aimDrag = c.aim_drag;
        const glm::vec2 p = centro(in, c.controle);
        in.touch_start(1, p.x, p.y);
        // The length of (6, 7) is the square root of 85, about 9.2, under the threshold of 10.
        in.touch_move(1, p.x + 6, p.y + 7); // 9.2 points: a trembling finger
        EXPECT_EQ(in.control_d, glm::vec2(0.0f));
        in.touch_move(1, p.x + 6, p.y + 8); // 10: from here on the whole travel counts
        in.touch_move(1, p.x + 30, p.y - 4);
        // The result is the full travel from the landing point, (30, -4), including the first 10
        // points that were held back. Dropping them would leave (24, -12).
        EXPECT_EQ(in.control_d, c.arrasta ? glm::vec2(30, -4) : glm::vec2(0.0f));
        EXPECT_EQ(in.look, glm::vec2(0.0f));
        // The button stays held far away from it.
        EXPECT_EQ(in.touches.at(1).kind, Kind::Button);
        // `moved` is set by the distance alone, also for the controls that do not drag the view.
        EXPECT_TRUE(in.touches.at(1).moved);
    }
    // The threshold follows the interface scale (never below 0.5); a NaN scale counts as 0.5.
    for (float escala : {2.0f, 0.1f, NAN}) {
        SCOPED_TRACE(escala);
        Input in = novo();
        in.scale = escala;
        const glm::vec2 p = centro(in, "fire");
        in.touch_start(1, p.x, p.y);
        in.touch_move(1, p.x + 6, p.y);
        // For a travel of 6: scale 2 gives a threshold of 20 and no drag; scale 0.1 is raised to
        // 0.5, giving 5, and the 6 points count; NaN also gives 5.
        const float limiar = std::isnan(escala) ? 5 : std::fmax(escala, 0.5f) * 10;
        EXPECT_EQ(in.control_d.x, 6 >= limiar ? 6 : 0);
    }
    // A free finger drags the look; coordinates at the ends of the float range drag nothing.
    Input in = novo();
    in.touch_start(1, 700, 100);
    in.touch_move(1, 710, 90);
    in.touch_move(1, 715, 95);
    // The steps add up until they are read: (10, -10) + (5, 5) = (15, -5).
    EXPECT_EQ(in.look, glm::vec2(15, -5));
    in.touch_move(1, -3e38f, 55);
    // The difference is 6e38, past the largest float of about 3.4e38, and becomes infinite. Added
    // to `look` it would stay there, since no later drag can bring an infinity back.
    in.touch_move(1, 3e38f, 55);
    EXPECT_TRUE(std::isfinite(in.look.x));
    in.touch_move(99, 800, 80); // unknown finger
    in.touch_end(99);
    EXPECT_EQ(in.control_d, glm::vec2(0.0f));
}

// One finger walks, one looks and one holds fire, so that solta() has something of each kind to
// clear while all three are still down.
TEST(Input, LettingGoForgetsEverythingHeld) {
    Input in = novo();
    in.touch_start(1, 100, 300);
    in.touch_move(1, 150, 300);
    in.touch_start(2, 700, 100);
    in.touch_move(2, 720, 100);
    const glm::vec2 f = centro(in, "fire");
    // Set before the finger lands, because the fire rule is decided at the press.
    in.sniper = true;
    in.touch_start(3, f.x, f.y);
    in.touch_move(3, f.x + 40, f.y);
    in.shot_at = 1.0;
    in.fire_released_at = 1.0;
    in.auto_run = true;
    in.solta();
    EXPECT_TRUE(in.touches.empty());
    EXPECT_EQ(in.stick, glm::vec2(0.0f));
    EXPECT_EQ(in.look, glm::vec2(0.0f));
    EXPECT_EQ(in.control_d, glm::vec2(0.0f));
    EXPECT_FALSE(in.fire_held || in.aim_by_fire || in.aim_then_fire || in.auto_run);
    // Lifting the last fire finger notes a release time, but letting go of everything must leave
    // none, or the interruption would look like a deliberate release.
    EXPECT_FALSE(in.shot_at || in.fire_released_at);
}

// With the editor open a touch selects a control and drags its position. The selection outlives
// the drag, since resizing works on the selected control.
TEST(Input, EditorTouchesSelectAndDragControls) {
    Input in = novo();
    in.editing = true;
    in.lay.hide.insert("jump");
    // A hidden control is listed in the editor and can be picked.
    const glm::vec2 j = centro(in, "jump");
    in.touch_start(1, j.x, j.y);
    EXPECT_EQ(in.selected, "jump");
    EXPECT_EQ(in.drag_id, 1u);
    // The editor's finger gets no play record, which keeps "jump" from acting while it is being
    // moved.
    EXPECT_TRUE(in.touches.empty());
    EXPECT_FALSE(in.req_jump);
    // Another finger's move does not drag it; its own does, kept off the edges.
    in.touch_move(2, 10, 10);
    EXPECT_FALSE(in.lay.btn.contains("jump"));
    in.touch_move(1, -50, 250);
    // x = -50 / 1000 = -0.05 is raised to 0.02, and y = 250 / 500 = 0.5 passes unchanged. The size
    // 0.14 comes from the default position.
    EXPECT_EQ(in.lay.btn.at("jump"), (toque::Pos{0.02f, 0.5f, 0.14f}));
    in.touch_move(1, 2000, 10000);
    EXPECT_EQ(in.lay.btn.at("jump"), (toque::Pos{0.98f, 0.98f, 0.14f}));
    in.touch_end(1);
    EXPECT_FALSE(in.dragged.has_value());
    EXPECT_EQ(in.selected, "jump");
    // The finger was lifted, so this late move belongs to no drag and must not shift the control,
    // although it is still selected.
    in.touch_move(1, 500, 250);
    EXPECT_EQ(in.lay.btn.at("jump").x, 0.98f);

    // A touch on no control keeps the selection and starts no drag.
    in.touch_start(3, 300, 200);
    EXPECT_EQ(in.selected, "jump");
    EXPECT_FALSE(in.drag_id.has_value());
    // Blocked, or inside a reserved rectangle, the editor takes nothing either.
    const glm::vec2 f = centro(in, "fire");
    // A 10 x 10 rectangle around the centre of "fire". The control reaches well beyond it, but it
    // is the finger's position that decides.
    in.blockers.push_back({f.x - 5, f.y - 5, 10, 10});
    in.touch_start(4, f.x, f.y);
    EXPECT_EQ(in.selected, "jump");
    in.blockers.clear();
    in.blocked = true;
    in.touch_start(4, f.x, f.y);
    EXPECT_EQ(in.selected, "jump");
    in.blocked = false;
    in.touch_start(4, f.x, f.y);
    EXPECT_EQ(in.selected, "fire");
    // Letting go of every touch ends the drag.
    in.solta();
    // Finger 4 is still down here; with the drag forgotten its further moves change nothing in the
    // layout.
    EXPECT_FALSE(in.dragged.has_value());
}
