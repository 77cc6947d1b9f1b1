/*
 * Builds an app whose online session talks through two in-memory channels, keeping the far end of
 * each so that a test can feed the session and read what it queued.
 */
#include "support/sessao_falsa.h"

#include <filesystem>
#include <utility>
#include <variant>

namespace qz::test {

SessaoFalsa::SessaoFalsa() {
    std::filesystem::create_directories(cache);
    app = app::App::novo(cache, "mapa08");
    auto [itx, irx] = chan<net::In>();
    auto [otx, orx] = chan<net::Out>();
    in = std::move(itx);
    out = std::move(orx);
    net::Net n;
    n.tx = std::move(otx);
    n.rx = std::move(irx);
    app->online = online::Online::novo(raiz.path(), conta::Account{}, std::move(n));
}

SessaoFalsa::~SessaoFalsa() = default;

std::vector<std::string> SessaoFalsa::enviados() {
    std::vector<std::string> r;
    // Reading empties the queue, so a second call returns only what came since; other message
    // kinds are dropped.
    while (auto o = out.try_recv()) {
        if (auto* t = std::get_if<net::Out::Text>(&o->v))
            r.push_back(t->s);
        else if (std::holds_alternative<net::Out::Close>(o->v))
            r.push_back("close");
    }
    return r;
}

} // namespace qz::test
