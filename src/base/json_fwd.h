// Forward declaration of qz::Json for headers (see base/json.h).
#pragma once
#include <nlohmann/json_fwd.hpp>

namespace qz::json::obj {
template <class Key, class T, class IgnoredLess, class Allocator> class Mapa; // base/json_mapa.h
}

namespace qz {
using Json = nlohmann::basic_json<json::obj::Mapa>;
}
