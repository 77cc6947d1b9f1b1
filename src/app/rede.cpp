// The frame's network phase: what the connection delivered (messages to the session, state
// frames into the remote players' buffers, errors into a fallback, a reconnect or a failed
// session), then the scheduled reconnect, the match clock, the result, the menu screens'
// traffic and action codes, and the session's one action. Main thread; builds no game message
// of its own beyond the resume of a reconnect.
#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "app/app.h"
#include "base/arquivo.h"
#include "base/clock.h"
#include "base/log.h"
#include "base/settings.h"
#include "base/utf8.h"
#include "sim/dino/dino.h"

namespace qz::app {
namespace {

using P = online::SessionPhase;

constexpr float reconnect_espera = 2.0f; // seconds from a lost connection to the next try
constexpr uint32_t reconnect_max = 8;    // scheduled tries until a welcome resets the count
constexpr double resultado_volta = 36.0; // whole seconds a result is shown before the lobby
constexpr uint64_t nodir_validade_ms = 86'400'000;
constexpr size_t mapa_max = 64;

template <class... F> struct Visita : F... { using F::operator()...; };

// The "nodir" marker: until this wall time (ms) the direct route is not tried again. Who reads
// it is the lobby page's business.
void marca_nodir(const std::string& dir) {
    const std::string ms = fmt::format("{}", online::ts_ms() + nodir_validade_ms);
    (void)arquivo::grava(dir + "/nodir", ms);
}

// A lost or refused connection: the direct route's fallback, a reconnect 2 s later, or the end
// of the session.
void erro(online::Online& s, std::string texto) {
    s.drop_text = texto;
    if (std::optional<std::string> fb = std::exchange(s.direct_fallback_url, std::nullopt)) {
        if (s.phase.kind == P::Resuming) {
            // The same check a server-chosen address passes: a fallback must not take the
            // session, its token and its ticket to any other host.
            if (online::aceito(*fb, false) || online::aceito(*fb, true)) {
                log("net: direto falhou ({}), indo por {}", net::limpo(texto),
                    online::para_log(*fb));
                marca_nodir(s.dir);
                s.reconnect(std::move(*fb), s.battle_key);
                return;
            }
            log("net: endereco direto recusado: {}", online::para_log(*fb));
        }
    }
    const bool pode = s.phase.kind == P::Playing || s.reconnect_free;
    if (pode && !s.result && !s.sid.empty() && s.reconnect_tries < reconnect_max) {
        ++s.reconnect_tries;
        s.reconnect_free = false;
        s.reconnect_pending = true;
        s.reconnect_at = s.now() + reconnect_espera;
        return;
    }
    if (s.phase.kind != P::Failed)
        s.phase = {P::Failed, texto.empty() ? std::string("Conexão encerrada.") : std::move(texto)};
}

// The scheduled reconnect, when due: a resume on the last address (the main server without
// one); the phase stays, and the welcome that answers finds the session resumed.
void reconecta(online::Online& s) {
    if (!s.reconnect_pending || s.now() < s.reconnect_at) return;
    s.reconnect_pending = false;
    s.reconnect_free = true;
    s.retoma(s.url.empty() ? net::server() : s.url);
    s.resumed = true;
}

bool nada(const online::MsgOutcome& a) {
    return std::holds_alternative<online::MsgOutcome::Nothing>(a.v);
}

} // namespace

bool mapa_simples(std::string_view nome) {
    return arquivo::componente(nome);
}

void App::net_tick() {
    online::MsgOutcome acao;
    if (online) {
        online::Online& s = *online;
        // While the match is played, a silent server ends the connection (and comes back here
        // as a lost connection).
        s.net.vigia(s.phase.kind == P::Playing && !s.result);
        while (auto item = s.net.rx.try_recv()) {
            std::visit(Visita{
                           [&](net::In::Msg& m) {
                               online::MsgOutcome r = s.on_msg(std::move(m.j));
                               if (!nada(r)) acao = std::move(r);
                           },
                           [&](net::St& st) { online::recebe_st(s, std::move(st)); },
                           [&](net::In::Text& t) { erro(s, std::move(t.s)); },
                       },
                       item->v);
        }
        // A player who left takes the timing of its frames along.
        if (s.clocks.size() > 0)
            std::erase_if(s.clocks, [&](const auto& kv) { return !s.remotes.contains(kv.first); });

        reconecta(s);
        const float agora = s.now();
        if (s.phase.kind == P::Playing) {
            const float l = s.ends_at - agora;
            s.time_left = std::isnan(l) ? 0.0f : std::clamp(l, 0.0f, 86400.0f);
        }
        if (s.result_kept && agora >= s.result_kept_at) {
            s.result = std::move(s.result_kept);
            s.result_kept.reset();
        }
        if (s.result && std::floor(clock::mono() - s.result->created) >= resultado_volta)
            acao = {online::MsgOutcome::NewSession{}};

        // The menu screens' inbox, then their requests.
        telas::Telas& t = menus.telas;
        while (!s.lobby_queue.empty()) {
            const Json m = std::move(s.lobby_queue.front());
            s.lobby_queue.pop_front();
            if (const Json* a = json::campo(m, "acct"); a && a->is_object()) t.ctx.account = *a;
            const std::string* tipo = json::texto(m, "t");
            if (tipo && *tipo == "welcome") {
                if (const std::string* n = json::texto(m, "nick"))
                    account.nick = utf8_inicio(*n, settings::nick_max_caracteres);
                const Json* sala = json::campo(m, "room");
                if (t.welcome_pending && (!sala || sala->is_null())) {
                    t.welcome_pending = false;
                    t.history = {telas::Id::Salas};
                    t.current = telas::Id::Salas;
                    t.go(telas::Id::Home);
                } else if (t.current != telas::Id::Salas) {
                    t.history = {telas::Id::Salas};
                    t.current = telas::Id::Salas;
                }
            }
            if (auto it = t.screens.find(t.current); it != t.screens.end() && it->second)
                it->second->on_msg(t.ctx, m);
        }
        for (const Json& pedido : t.ctx.out)
            s.net.send(pedido);
        t.ctx.out.clear();
    }

    // The screens' action codes, with or without a session.
    if (!menus.screen_actions.empty()) {
        std::vector<uint8_t> codigos = std::exchange(menus.screen_actions, {});
        for (uint8_t c : codigos)
            on_tap(c == 0 ? "opcoes" : c == 1 ? "menu" : c == 2 ? "treino" : "criar");
    }
    if (!nada(acao)) session_action(std::move(acao));
}

void App::session_action(online::MsgOutcome acao) {
    if (auto* j = std::get_if<online::MsgOutcome::Connect>(&acao.v)) {
        if (online) online->reconnect(std::move(j->url), std::move(j->key));
        load_text = "Entrando na partida...";
        return;
    }
    if (std::holds_alternative<online::MsgOutcome::NewSession>(acao.v)) {
        back_to_lobby();
        return;
    }
    auto* l = std::get_if<online::MsgOutcome::LoadWorld>(&acao.v);
    if (!l) return;
    // The name reaches the asset paths: only a plain name is loaded.
    if (!mapa_simples(l->map)) {
        match.load_error = fmt::format("Erro na carga: nome de mapa invalido ({})",
                                       net::limpo(l->map.substr(0, mapa_max)));
        log(*match.load_error);
        if (match.contract) {
            match.contract->finish_msg = *match.load_error;
            match.contract->finish_at = clock::mono() + 4.0;
        }
        return;
    }

    world::Pedido p;
    p.map = l->map;
    if (online) {
        const online::Online& s = *online;
        if (s.match_mode == "escape") {
            auto [tx, rx] = chan<std::vector<glm::vec3>>();
            dino::Dino::baixar(cache_dir, p.map, std::move(tx));
            match.missoes_rx = std::move(rx);
            for (const std::string& som : dino::sons())
                audio.warm(som);
        } else if (s.match_mode == "royale") {
            royale_load();
        } else if (s.match_mode == "bomb") {
            bomb_load(p.map);
        }
        // For the loading screen every other player's character, in a fixed order; the
        // session's own character, loadout and items are start_load's.
        std::vector<const online::Remote*> outros;
        outros.reserve(s.remotes.size());
        for (const auto& [id, r] : s.remotes)
            outros.push_back(&r);
        std::ranges::sort(outros, {}, &online::Remote::id);
        for (const online::Remote* r : outros)
            p.others.emplace_back(r->chara, r->parts);
    }
    start_load(std::move(p));
}

} // namespace qz::app
