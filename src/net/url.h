// An address parsed by libcurl's URL parser, its parts read back as text. Any thread, one
// object per thread.
#pragma once
#include <string>

#include <curl/curl.h>

namespace qz::http {

struct Url {
    CURLU* u = curl_url(); // null when out of memory
    ~Url() { curl_url_cleanup(u); }
    Url() = default;
    Url(const Url&) = delete;
    Url& operator=(const Url&) = delete;

    // Parses `s` (a scheme curl does not know is accepted); false when it is no address.
    bool set(const std::string& s, unsigned flags = CURLU_NON_SUPPORT_SCHEME) {
        return u && curl_url_set(u, CURLUPART_URL, s.c_str(), flags) == CURLUE_OK;
    }
    // The part `p`, empty when the address has none.
    std::string get(CURLUPart p) const {
        char* s = nullptr;
        if (!u || curl_url_get(u, p, &s, 0) != CURLUE_OK || !s) return {};
        std::string r(s);
        curl_free(s);
        return r;
    }
};

} // namespace qz::http
