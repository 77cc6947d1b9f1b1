#include "base/utf8.h"

#include <utf8proc.h>

namespace qz {
namespace {

// Length of the well-formed sequence at the start of `s`, or 0 when there is none.
size_t seq(std::string_view s) {
    utf8proc_int32_t cp;
    auto k = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(s.data()),
                              static_cast<utf8proc_ssize_t>(s.size()), &cp);
    return k > 0 ? static_cast<size_t>(k) : 0;
}

} // namespace

bool utf8_ok(std::string_view s) {
    while (!s.empty()) {
        size_t k = seq(s);
        if (k == 0) return false;
        s.remove_prefix(k);
    }
    return true;
}

std::string utf8_lossy(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    while (!s.empty()) {
        size_t k = seq(s);
        if (k == 0) {
            out += "\xEF\xBF\xBD";
            k = 1;
        } else {
            out.append(s.substr(0, k));
        }
        s.remove_prefix(k);
    }
    return out;
}

} // namespace qz
