// Saturating float-to-integer conversions for values that come from outside:
// NaN gives 0, values beyond the target's range give its nearest bound. Also the checked
// narrowing of an outside double to float.
#pragma once
#include <cmath>
#include <concepts>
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

} // namespace qz
