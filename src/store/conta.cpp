#include "store/conta.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <optional>

#include <fmt/format.h>

#include "base/clock.h"
#include "base/json.h"
#include "base/sat.h"
#include "base/settings.h"
#include "store/asset.h"

namespace qz::conta {
namespace {

// The whole file when it is no larger than the cap; nothing otherwise.
std::optional<std::string> le(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    std::string t;
    char buf[4096];
    bool ok = true;
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 || t.size() + static_cast<size_t>(n) > settings::conta_max_bytes) {
            ok = n == 0;
            break;
        }
        if (n == 0) break;
        t.append(buf, static_cast<size_t>(n));
    }
    ::close(fd);
    if (!ok) return std::nullopt;
    return t;
}

} // namespace

std::string novo_dev() {
    double s = clock::wall();
    uint64_t ns = s > 0 ? sat<uint64_t>(s * 1e9) : 0;
    return fmt::format("nat-{:x}-{:x}", ns, static_cast<uint64_t>(::getpid()));
}

std::string pasta_dados(const std::string& cache_dir) {
    std::filesystem::path p(cache_dir);
    if (!p.has_filename()) p = p.parent_path(); // "…/cache/"
    std::string d = p.parent_path().string();
    return d.empty() ? "." : d;
}

Account Account::load(const std::string& dir) {
    Json doc;
    if (auto t = le(dir + "/conta.json")) doc = Json::parse(*t, nullptr, false);
    Account a;
    auto texto = [&](const char* k) -> std::string {
        if (!doc.is_object()) return {};
        auto it = doc.find(k);
        return it != doc.end() && it->is_string() ? it->get<std::string>() : std::string();
    };
    a.nick = texto("nick");
    a.tok = texto("tok");
    a.dev = texto("dev");
    if (a.dev.empty()) {
        a.dev = novo_dev();
        a.save(dir);
    }
    return a;
}

// The session token is the player's login: a torn write would log them out, so the file is
// replaced whole rather than rewritten in place; and only this user may read it.
void Account::save(const std::string& dir) const {
    Json j = Json::object();
    j["nick"] = nick;
    j["tok"] = tok;
    j["dev"] = dev;
    std::string t = j.dump(-1, ' ', false, Json::error_handler_t::replace);
    asset::grava(dir + "/conta.json",
                 ByteView(reinterpret_cast<const uint8_t*>(t.data()), t.size()), 0600);
}

} // namespace qz::conta
