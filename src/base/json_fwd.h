// Forward declaration of qz::Json for headers (see base/json.h).
#pragma once
#include <nlohmann/json_fwd.hpp>

namespace qz {
using Json = nlohmann::ordered_json;
}
