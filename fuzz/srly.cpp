// The state relay's address from a "srly" message: the input is the main connection's
// address, a NUL, the relay path or address u, a NUL, the key. Whatever the server writes, the
// relay must talk to the main connection's scheme, host and port, with the key in its query.
#include <curl/curl.h>

#include <algorithm>
#include <optional>
#include <string>

#include "fuzz.h"
#include "net/net.h"

namespace qz::fuzz {
namespace {

struct Origem {
    std::string esquema, host, porta;
    bool operator==(const Origem&) const = default;
};

// Read by curl's own parser, apart from the code under test.
std::optional<Origem> origem(const std::string& url) {
    CURLU* u = curl_url();
    if (!u) return std::nullopt;
    std::optional<Origem> o;
    if (curl_url_set(u, CURLUPART_URL, url.c_str(), CURLU_NON_SUPPORT_SCHEME) == CURLUE_OK) {
        auto parte = [&](CURLUPart p) {
            char* s = nullptr;
            std::string r;
            if (curl_url_get(u, p, &s, 0) == CURLUE_OK && s) r = s;
            curl_free(s);
            return r;
        };
        Origem r{parte(CURLUPART_SCHEME), parte(CURLUPART_HOST), parte(CURLUPART_PORT)};
        std::ranges::transform(r.host, r.host.begin(), [](unsigned char c) {
            return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
        });
        if (r.porta.empty()) r.porta = r.esquema == "wss" ? "443" : "80";
        o = r;
    }
    curl_url_cleanup(u);
    return o;
}

int hex(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

} // namespace

int srly(const uint8_t* data, size_t size) {
    const auto p = partes(data, size, 3);
    const std::string main(p[0]);
    const std::string_view u = p.size() > 1 ? p[1] : std::string_view();
    const std::string_view k = p.size() > 2 ? p[2] : std::string_view();
    const auto r = net::srly_url(main, u, k);
    if (!r) return 0;
    for (unsigned char c : *r)
        if (c <= 0x20 || c == 0x7F || c == '#') __builtin_trap();
    const auto a = origem(main), b = origem(*r);
    if (!a || !b || *a != *b || (a->esquema != "ws" && a->esquema != "wss")) __builtin_trap();
    // The key comes back byte for byte from the end of the address.
    const size_t q = r->rfind("?k=");
    if (q == std::string::npos) __builtin_trap();
    std::string chave;
    for (size_t i = q + 3; i < r->size(); ++i) {
        if ((*r)[i] != '%') {
            chave += (*r)[i];
            continue;
        }
        if (i + 2 >= r->size() || hex((*r)[i + 1]) < 0 || hex((*r)[i + 2]) < 0) __builtin_trap();
        chave += static_cast<char>(hex((*r)[i + 1]) * 16 + hex((*r)[i + 2]));
        i += 2;
    }
    if (chave != k) __builtin_trap();
    return 0;
}

} // namespace qz::fuzz
