#include "store/conta.h"

#include <unistd.h>

#include <fmt/format.h>

#include "base/clock.h"
#include "base/json.h"
#include "base/sat.h"
#include "store/opcoes.h"

namespace qz::conta {

std::string novo_dev() {
    double s = clock::wall();
    uint64_t ns = s > 0 ? sat<uint64_t>(s * 1e9) : 0;
    return fmt::format("nat-{:x}-{:x}", ns, static_cast<uint64_t>(::getpid()));
}

Account Account::load(const std::string& dir) {
    Json doc;
    if (auto t = opcoes::le_arquivo(dir + "/conta.json")) doc = Json::parse(*t, nullptr, false);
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
// replaced whole.
void Account::save(const std::string& dir) const {
    Json j = Json::object();
    j["nick"] = nick;
    j["tok"] = tok;
    j["dev"] = dev;
    opcoes::grava(dir + "/conta.json", j.dump(-1, ' ', false, Json::error_handler_t::replace));
}

} // namespace qz::conta
