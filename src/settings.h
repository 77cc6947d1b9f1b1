// Values of the build that the game's servers and content decide, in one place. Change them
// here (or through the CMake cache where a line says so) for another deployment.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace qz::settings {

// Built-in web domains, in order of preference; the first is the fallback active domain.
// Lower-case host names. Neutral reserved names until a deployment sets its own.
inline constexpr std::array<std::string_view, 4> dominios = {
    "jogo-a.test", "jogo-b.test", "jogo-c.test", "jogo-d.test"};

// Download path of the Android package when the list does not give one.
inline constexpr std::string_view apk_padrao = "/baixar/QZMobile.apk";

// User agent of every HTTP request of the core.
inline constexpr std::string_view user_agent = "QZMobileNativo/0.1";

// HTTP client limits: connect time-out, a stall time-out (no byte for this long ends the
// request), redirects followed, and the largest body accepted (above the biggest model).
inline constexpr long http_connect_s = 30;
inline constexpr long http_stall_s = 30;
inline constexpr long http_max_redirects = 5;
inline constexpr size_t http_max_body = size_t{256} << 20;

} // namespace qz::settings
