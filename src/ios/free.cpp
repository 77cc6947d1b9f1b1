#include <cstdlib>

#include "ios/qz_ios.h"

extern "C" QZ_EXPORT void qz_ios_free(char* s) {
    if (!s) return;
    // A host that reads the text after releasing it sees an empty string rather than stale data.
    s[0] = '\0';
    std::free(s);
}
