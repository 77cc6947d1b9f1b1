#include "store/conta.h"

#include <unistd.h>

#include <filesystem>
#include <optional>

#include <fmt/format.h>

#include "base/arquivo.h"
#include "base/clock.h"
#include "base/json.h"
#include "base/log.h"
#include "base/sat.h"
#include "base/settings.h"

namespace qz::conta {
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
    const std::string caminho = dir + "/conta.json";
    arquivo::so_dono(caminho); // it holds the session token
    Json doc;
    if (auto t = arquivo::le_texto(caminho, settings::conta_max_bytes)) {
        if (auto d = json::le(*t, {.segredo = true}))
            doc = std::move(*d);
        else
            log("conta.json: {}", d.error());
    } else if (std::error_code ec; std::filesystem::exists(caminho, ec)) {
        // A missing file is a first run, not an error.
        log("conta.json: {}", visivel(t.error()));
    }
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
    (void)arquivo::grava(dir + "/conta.json",
                         j.dump(-1, ' ', false, Json::error_handler_t::replace), arquivo::segredo);
}

} // namespace qz::conta
