// Saturating float-to-integer conversions for values that come from outside:
// NaN gives 0, values beyond the target's range give its nearest bound. Also the checked
// narrowing of an outside double to float.
#pragma once
#include <cmath>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>

namespace qz {

template <std::integral I, std::floating_point F> constexpr I sat(F v) {
    if (std::isnan(v)) return 0;
    // Compare in long double so the bounds of 64-bit integers are exact.
    const long double x = v;
    if (x <= static_cast<long double>(std::numeric_limits<I>::min()))
        return std::numeric_limits<I>::min();
    if (x >= static_cast<long double>(std::numeric_limits<I>::max()))
        return std::numeric_limits<I>::max();
    return static_cast<I>(v);
}

inline int32_t sat_i32(double v) {
    return sat<int32_t>(v);
}
inline uint32_t sat_u32(double v) {
    return sat<uint32_t>(v);
}
inline int64_t sat_i64(double v) {
    return sat<int64_t>(v);
}

// An outside double as a float, or nothing when it is NaN, infinite or finite but beyond the
// float range (a plain cast would give infinity there, which then spreads through every sum
// and product it enters). Callers treat nothing as they treat a missing value.
inline std::optional<float> f32(double v) {
    if (!std::isfinite(v) || std::fabs(v) > double{std::numeric_limits<float>::max()})
        return std::nullopt;
    return static_cast<float>(v);
}

// a - b and a + b within the range of uint32_t: past its ends, the nearest end.
constexpr uint32_t menos(uint32_t a, uint32_t b) {
    return a > b ? a - b : 0;
}
constexpr uint32_t mais(uint32_t a, uint32_t b) {
    return a > UINT32_MAX - b ? UINT32_MAX : a + b;
}

// Whether the signed index `i` names one of `n` elements.
constexpr bool dentro(int64_t i, size_t n) {
    return i >= 0 && static_cast<uint64_t>(i) < n;
}

} // namespace qz
