/*
 * Links a test to a fixture server that runs as a separate process. A test first reads the
 * server's state file with estado, which checks the keys it needs, and then sends blocking
 * requests to a local port with controle, escaping query text with esc. A missing state or failed
 * request throws an error naming the fixture.
 */
#include "support/fixture.h"

#include <cstdlib>
#include <mutex>
#include <stdexcept>

#include <curl/curl.h>
#include <fmt/format.h>

#include "support/tmpdir.h"

namespace qz::test::fixture {
namespace {

size_t junta(char* p, size_t s, size_t n, void* ud) {
    static_cast<std::string*>(ud)->append(p, s * n);
    // Returning fewer bytes than were given would make curl abort the transfer.
    return s * n;
}

} // namespace

Json estado(std::string_view nome, std::initializer_list<const char*> chaves) {
    const char* build = std::getenv("QZ_TEST_BUILD");
    const std::string state =
        build ? fmt::format("{}/fixture-{}/state.json", build, nome) : std::string();
    const std::string text = state.empty() ? std::string() : read_file(state);
    if (text.empty())
        throw std::runtime_error(fmt::format(
            "{0} fixture not running (no {1}): run this test through ctest, which starts the "
            "fixture \"{0}\" (tests/fixtures/{0}/{0}.py start <build>)",
            nome, state.empty() ? std::string("QZ_TEST_BUILD") : state));
    Json j = Json::parse(text, nullptr, false);
    bool ok = j.is_object();
    for (const char* k : chaves)
        ok = ok && j.contains(k);
    if (!ok)
        throw std::runtime_error(fmt::format("{} fixture: unreadable state file {}", nome, state));
    return j;
}

std::string controle(std::string_view nome, int port, const std::string& method,
                     const std::string& path, std::string_view body) {
    // Global set-up is not thread-safe in every curl build, so it runs once, before the first
    // handle.
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    CURL* h = curl_easy_init();
    if (!h) throw std::runtime_error(fmt::format("{} fixture: curl_easy_init failed", nome));
    std::string url = fmt::format("http://127.0.0.1:{}{}", port, path), out;
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    // Keeps a proxy set in the environment from catching loopback requests.
    curl_easy_setopt(h, CURLOPT_NOPROXY, "*");
    curl_easy_setopt(h, CURLOPT_TIMEOUT, 10L);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, junta);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &out);
    if (method == "POST") {
        // Curl keeps only the pointer, so body must outlive the transfer; the explicit size allows
        // zero bytes and unterminated views. Methods other than POST go out as GET.
        curl_easy_setopt(h, CURLOPT_POSTFIELDS, body.data());
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    }
    CURLcode rc = curl_easy_perform(h);
    long st = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &st);
    // Released before the check, so the throw leaks no handle.
    curl_easy_cleanup(h);
    if (rc != CURLE_OK || st != 200)
        throw std::runtime_error(fmt::format("{} fixture control {} {}: {} (status {})", nome,
                                             method, path, curl_easy_strerror(rc), st));
    return out;
}

std::string esc(std::string_view s) {
    char* e = curl_easy_escape(nullptr, s.data(), static_cast<int>(s.size()));
    std::string out = e ? e : "";
    curl_free(e);
    return out;
}

} // namespace qz::test::fixture
