// The session's construction, reconnection, clock, feed and the players this client runs.
#include <cmath>
#include <cstdlib>
#include <mutex>

#include "base/clock.h"
#include "base/settings.h"
#include "base/utf8.h"
#include "match/partida.h"
#include "online/online.h"

namespace qz::online {
namespace {

// A switch's value: set and valid UTF-8, else nothing.
std::optional<std::string> chave(const char* nome) {
    const char* v = std::getenv(nome);
    if (!v || !utf8_ok(v)) return std::nullopt;
    return std::string(v);
}

// The login message for `start`.
Json ola(const conta::Account& a, const std::optional<std::string>& pair) {
    // Both switches are needed for a password login; one alone is ignored and the saved account is
    // used, with the pairing key if given, else its token.
    const auto login = chave("QZ_LOGIN");
    const auto pw = chave("QZ_PW");
    if (login && pw) {
        Json j = net::hello(*login, *pw, a.dev);
        // Only the presence of the switch matters, so even a value of "0" registers.
        if (chave("QZ_REG")) {
            j["register"] = 1;
            j["email"] = *login + "@" + std::string(settings::registro_dominio);
        }
        return j;
    }
    Json j = net::hello(a.nick, "", a.dev);
    if (pair)
        j["pair"] = *pair;
    else
        j["tok"] = a.tok;
    j["login"] = ""; // keeps its place
    return j;
}

} // namespace

Online Online::start(std::string dir, conta::Account account, std::optional<std::string> pair,
                     std::optional<std::string> url) {
    // Built before `account` is moved into the session, because the message reads its fields.
    Json hello = ola(account, pair);
    return novo(std::move(dir), std::move(account),
                net::Net::connect(url ? std::move(*url) : net::server(), hello));
}

Online Online::novo(std::string dir, conta::Account account, net::Net net) {
    Online s{.net = std::move(net), .account = std::move(account), .dir = std::move(dir)};
    s.t0 = clock::mono();
    const double w = clock::wall() * 1000.0;
    // A clock that gives a negative or non-finite time counts as 0, so later sums stay finite.
    s.wall_ms0 = w > 0 && std::isfinite(w) ? w : 0.0;
    const auto m = chave("QZ_MODE");
    // `modo_ok` accepts a missing mode, so `m` must be tested by itself before it is dereferenced.
    s.mode = m && partida::modo_ok(m) ? *m : "dm";
    return s;
}

void Online::reconnect(std::string endereco, std::optional<std::string> key) {
    url = std::move(endereco);
    // Stored before `retoma`, which reads the key from the member.
    battle_key = std::move(key);
    retoma(url);
    phase = {SessionPhase::Resuming, {}};
}

void Online::retoma(std::string endereco) {
    net.close();
    net = net::Net::connect(
        std::move(endereco),
        net::resume(sid, account.tok, account.nick, account.dev,
                    battle_key ? std::optional<std::string_view>(*battle_key) : std::nullopt));
}

float Online::now() const {
    const double d = clock::mono() - t0;
    return d > 0 ? static_cast<float>(d) : 0.0f;
}

void Online::say(std::string text) {
    // The cut goes through `utf8_inicio` so that a character of several bytes is not split.
    text.resize(utf8_inicio(text, settings::feed_max_caracteres).size());
    feed.emplace_back(std::move(text), clock::mono());
    while (feed.size() > 6)
        feed.pop_front();
}

void Online::feed_local(net::StEnt ent) {
    auto it = remotes.find(ent.id);
    if (it == remotes.end()) return;
    // The state is stamped 0.12 s in the past. The lookup by `ent.id` has to come before the move.
    it->second.push_local(now() - 0.12f, std::move(ent));
}

void Online::local_shot(std::string id, std::string arma, glm::vec3 origin, glm::vec3 dir) {
    remote_fx.push_back({RemoteFx::Shot{.at = now(),
                                        .id = std::move(id),
                                        .weapon = std::move(arma),
                                        .origin = origin,
                                        .dir = dir}});
}

float Online::fx_wait(const std::string& sender, double t_ms) const {
    auto it = clocks.find(sender);
    if (it == clocks.end() || !(t_ms > 0)) return 0;
    // `offset` is in milliseconds and `delay` in seconds. The local time is the wall clock at the
    // start plus monotonic time, so a later wall clock change does not shift it.
    const double play = t_ms + it->second.offset + it->second.delay * 1000.0;
    const double d = clock::mono() - t0;
    const double local = wall_ms0 + (d > 0 ? d * 1000.0 : 0.0);
    const float w = static_cast<float>(play - local) / 1000.0f;
    // A gap of 150 ms gives 0.15; one of 2 ms or 500 ms gives 0, so the effect does not wait.
    return w > 0.004f && w < 0.4f ? w : 0.0f;
}

namespace {
bool uma_vez(const char* nome, std::once_flag& f, bool& v) {
    // The environment is read once per switch; later changes to it have no effect.
    std::call_once(f, [&] { v = chave(nome).has_value(); });
    return v;
}
} // namespace

bool E2E() {
    static std::once_flag f;
    static bool v = false;
    return uma_vez("QZ_E2E", f, v);
}

bool NETSTAT() {
    static std::once_flag f;
    static bool v = false;
    return uma_vez("QZ_NETSTAT", f, v);
}

} // namespace qz::online
