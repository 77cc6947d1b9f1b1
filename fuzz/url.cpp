// The web view's link check (qz_ios_url_ok) as the host calls it, over the built-in domain
// list: the input is the address as the host hands it in, a C text.
#include <string>

#include "fuzz.h"
#include "ios/qz_ios.h"

namespace qz::fuzz {

int url(const uint8_t* data, size_t size) {
    const std::string s(texto(data, size)); // a NUL inside ends the text, as it does for the host
    (void)qz_ios_url_ok(s.c_str());
    return 0;
}

} // namespace qz::fuzz
