// The touch layout document: where each on-screen control sits, which are hidden and the touch
// options (stick, fire, aim drag, gyroscope, transparency). Read from and written to JSON that
// the lobby page, the host and the core exchange. Pure data; any thread. Does no file I/O.
#pragma once
#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <string>

#include "base/json.h"

namespace qz::toque {

enum class StickMode : uint8_t { Float, Fixed };
enum class FireMode : uint8_t { Hip, Ads };
enum class GyroMode : uint8_t { Off, Ads, On };
enum class FireAim : uint8_t { Both, Right, None };
enum class SniperMode : uint8_t { Release, Tap, Hip };

// A control's centre (fractions of the drawable width and height) and diameter (fraction of
// the drawable height).
struct Pos {
    float x = 0.5f, y = 0.5f, s = 0.1f;
    bool operator==(const Pos&) const = default;
};

// A document longer than this (bytes of its text) reads as the defaults; of "btn" and "hide"
// only the first entries up to the second count.
inline constexpr size_t documento_max = 64 * 1024;
inline constexpr size_t entradas_max = 64;

struct Lay {
    Json raw;                       // the document read (object or null); unknown keys survive
    std::map<std::string, Pos> btn; // overridden controls only
    std::set<std::string> hide;     // hidden in play
    float alpha = 0.55f;
    float gyroSens = 1.0f;
    float walkZone = 0.6f;
    bool leftFire = true;
    bool gyroInvX = false;
    bool gyroInvY = false;
    bool crouchStand = true;
    bool aimDrag = true;
    bool auto_ = false; // "auto"
    StickMode stickMode = StickMode::Float;
    FireMode fireMode = FireMode::Hip;
    GyroMode gyro = GyroMode::Off;
    FireAim fireAim = FireAim::Both;
    SniperMode sniperMode = SniperMode::Release;

    // An object, or a text holding one; anything else gives the defaults with `raw` null.
    static Lay of(const Json& doc);
    // The document: `raw` with the known keys replaced or appended in their fixed order.
    Json json() const;
    // Start-up counts a layout as brought by the page when it overrides or hides something.
    bool vazio() const { return btn.empty() && hide.empty(); }
};

} // namespace qz::toque
