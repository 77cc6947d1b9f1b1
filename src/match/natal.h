// The seasonal gift-delivery event: the map rule (the event's map is played on its base map's
// geometry; any thread) and the event's state kept in the session (main thread; empty until the
// event itself is built).
#pragma once
#include <string>
#include <string_view>

namespace qz::natal {

struct Natal {};

// The base map's name for the seasonal map (any letter case); any other name unchanged.
std::string base(std::string_view mapa);

} // namespace qz::natal
