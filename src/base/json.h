// The JSON tree of the whole core: keeps object key order as read. Headers include
// json_fwd.h; sources include this file.
#pragma once
#include <nlohmann/json.hpp>

namespace qz {
using Json = nlohmann::ordered_json;
}
