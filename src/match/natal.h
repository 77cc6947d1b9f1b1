// The seasonal gift-delivery event. For now only the map rule: the event's map is played on
// its base map's geometry. Any thread.
#pragma once
#include <string>
#include <string_view>

namespace qz::natal {

// The base map's name for the seasonal map (any letter case); any other name unchanged.
std::string base(std::string_view mapa);

} // namespace qz::natal
