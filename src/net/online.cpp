#include "net/online.h"

#include "base/json.h"

namespace qz::online {

std::string id_of(const Json& v) {
    if (v.is_string()) return v.get<std::string>();
    if (v.is_null()) return {};
    // Strings inside arrays or objects may hold any bytes; replace keeps the dump from
    // throwing on text that is not UTF-8.
    return v.dump(-1, ' ', false, Json::error_handler_t::replace);
}

} // namespace qz::online
