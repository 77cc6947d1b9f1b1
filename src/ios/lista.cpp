// The domain-list entry points: the start-up synchronisation the host runs on a background
// queue, and the link check its web view asks before following an address.
#include <curl/curl.h>

#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>

#include "base/json.h"
#include "base/log.h"
#include "base/utf8.h"
#include "ios/qz_ios.h"
#include "net/dominios.h"

namespace qz::ios {
namespace {

struct CurlUrl {
    void operator()(CURLU* u) const { curl_url_cleanup(u); }
};
struct CurlText {
    void operator()(char* s) const { curl_free(s); }
};

std::optional<std::string> parte(CURLU* u, CURLUPart p) {
    char* raw = nullptr;
    if (curl_url_get(u, p, &raw, 0) != CURLUE_OK || !raw) return std::nullopt;
    std::unique_ptr<char, CurlText> s(raw);
    return std::string(s.get());
}

// The host of a link, lower-cased and without one trailing dot, when the link is an https
// address whose host every reader agrees on. A web view reads some spellings differently from
// a plain parser ("\" as "/", tabs and line ends dropped, percent escapes decoded in the host,
// other scripts mapped to letters), so an address that depends on one of them is refused
// rather than guessed: the split of dominios::host_de and libcurl's parser must name the same
// host, and the host may hold only letters, digits, "-" and non-empty dot-separated labels.
std::optional<std::string> host_do_link(const std::string& url) {
    for (unsigned char c : url)
        if (c <= 0x20 || c == 0x7f || c == '\\') return std::nullopt;
    auto simples = dominios::host_de(url);
    if (!simples) return std::nullopt;

    std::unique_ptr<CURLU, CurlUrl> u(curl_url());
    if (!u || curl_url_set(u.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK)
        return std::nullopt;
    if (parte(u.get(), CURLUPART_SCHEME) != "https") return std::nullopt;
    if (parte(u.get(), CURLUPART_USER) || parte(u.get(), CURLUPART_PASSWORD) ||
        parte(u.get(), CURLUPART_OPTIONS))
        return std::nullopt;
    auto host = parte(u.get(), CURLUPART_HOST);
    if (!host || *host != *simples) return std::nullopt;

    std::string h = *host;
    if (h.ends_with('.')) h.pop_back();
    if (h.empty() || h.front() == '.' || h.back() == '.' || h.find("..") != std::string::npos)
        return std::nullopt;
    for (auto& c : h) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.'))
            return std::nullopt;
    }
    return h;
}

char* resposta() {
    const std::string a = dominios::ativo();
    const dominios::Lista l = dominios::lista();
    Json j = Json::object();
    j["home"] = "https://" + a + "/";
    j["d"] = l.d;
    // The host compares "min" with its build to force an update; this core never forces one,
    // and it offers no package download.
    j["min"] = 0;
    j["apk"] = "";
    std::string t = j.dump(-1, ' ', false, Json::error_handler_t::replace);
    if (t.find('\0') != std::string::npos) return nullptr;
    char* out = static_cast<char*>(std::malloc(t.size() + 1));
    if (!out) return nullptr;
    std::memcpy(out, t.c_str(), t.size() + 1);
    return out;
}

} // namespace
} // namespace qz::ios

extern "C" QZ_EXPORT char* qz_ios_lista(const char* dir) {
    if (!dir) return nullptr;
    try {
        qz::dominios::sincroniza(qz::utf8_lossy(dir));
        return qz::ios::resposta();
    } catch (const std::exception& e) {
        // A fetch worker that could not be started, or memory exhausted.
        qz::fatal(e.what());
    }
}

extern "C" QZ_EXPORT bool qz_ios_url_ok(const char* url) {
    if (!url) return false;
    try {
        auto h = qz::ios::host_do_link(url);
        return h && qz::dominios::dominio_de(*h, qz::dominios::lista().d).has_value();
    } catch (const std::exception&) {
        return false;
    }
}
