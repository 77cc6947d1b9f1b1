// What the taps of the chat entry, the radio menu, the touch editor, the native home, the room
// lobby and the match's menus do. Main thread; every message goes through the session's
// connection and needs a session.
#include <algorithm>
#include <string>

#include "app/app.h"
#include "base/clock.h"
#include "base/num.h"
#include "base/settings.h"
#include "match/natal.h"
#include "store/conta.h"

namespace qz::app {
namespace acoes_ {

// tap_acao compares the id with each known name or prefix from top to bottom, and the first match
// handles it. Exact ids must stay ahead of the broad prefixes near the end, such as "k" and "cr_",
// which would otherwise take them. True means the id was recognised, even when nothing could be
// done, for instance without a session. Some branches only change local state, others also send a
// message built by msg; volta_menu is the common way back to the menu.
constexpr size_t codigo_max = 8;

// {"t": t} with the other keys in order.
Json msg(const char* t) {
    Json j = Json::object();
    j["t"] = t;
    return j;
}

} // namespace acoes_

void App::volta_menu() {
    using namespace acoes_;
    // A match under contract ends through terminar alone; none of the teardown below runs for it.
    if (match.contract) {
        terminar();
        return;
    }
    menus.telas.reset();
    // The connection is closed while the session that owns it still exists.
    if (online) online->net.close();
    online.reset();
    front = Frente::Menu;
    match.loaded.reset();
    match.chegando.reset();
    wander_bots.clear();
    bots_proprios.clear();
    player.reset();
    // The account is read again from disk, so changes held only in memory are lost here.
    account = conta::Account::load(conta::pasta_dados(cache_dir));
}

bool App::tap_acao(std::string_view id) {
    using namespace acoes_;
    // This points into `online`. Branches that replace or reset the session return straight
    // afterwards, and `s` must not be used past that point.
    online::Online* s = online ? &*online : nullptr;

    if (id.starts_with("cht:")) {
        if (!entrada.chat) return true;
        entrada::Chat& c = *entrada.chat;
        const std::string_view k = id.substr(4);
        if (k == "x") {
            entrada.chat.reset();
        } else if (k == "ok") {
            // Text and team are copied out first because the reset destroys the entry that `c`
            // refers to.
            std::string t = c.text;
            const bool team = c.team;
            entrada.chat.reset();
            const auto branco = [](char ch) {
                return ch == ' ' || ch == '\t' || ch == '\n' || ch == '\r' || ch == '\f' ||
                       ch == '\v';
            };
            while (!t.empty() && branco(t.back()))
                t.pop_back();
            // The tail is already trimmed, so a text of blanks is empty by now and nothing is
            // sent, though the entry still closes. "  oi " goes out as "oi".
            const size_t i = static_cast<size_t>(std::ranges::find_if_not(t, branco) - t.begin());
            t.erase(0, i);
            if (!t.empty() && s) {
                Json j = msg("chat");
                j["text"] = std::move(t);
                j["team"] = team;
                s->net.send(j);
            }
        } else if (k == "bs") {
            c.apaga();
        } else if (k == "sp") {
            c.push(" ");
        } else if (k == "sym") {
            c.sym = !c.sym;
        } else if (k == "team") {
            c.team = !c.team;
        } else if (k == "shift") {
            c.shift = !c.shift;
        } else if (k.starts_with("k") && k.size() > 1) {
            c.push(k.substr(1));
            // Shift lasts for one key, so it is cleared only after that key was pushed.
            c.shift = false;
        }
        return true;
    }

    if (id.starts_with("rd:")) {
        const std::string_view r = id.substr(3);
        if (r.starts_with("l")) {
            if (const auto n = decimal<uint32_t>(r.substr(1))) entrada.radio = *n;
        } else if (r.starts_with("n")) {
            const auto n = decimal<uint32_t>(r.substr(1));
            // A message tap counts only while a group is open; number 0 closes the menu without
            // sending.
            if (!n || !entrada.radio) return true;
            if (*n == 0) {
                entrada.radio.reset();
                return true;
            }
            const uint32_t g = *entrada.radio;
            // A pair that radio_msg does not know leaves the menu open and sends nothing.
            if (!entrada::radio_msg(g, *n)) return true;
            entrada.radio.reset();
            entrada.last_radio = clock::mono();
            if (s) {
                // Group 2 with message 3 gives 23. Message numbers must stay below 10, or two
                // pairs could share a code.
                const int64_t codigo = 10 * static_cast<int64_t>(g) + *n;
                Json j = msg("fx");
                j["k"] = "radio";
                j["id"] = s->my_id;
                j["r"] = codigo;
                s->net.send(j);
                const bool female = match.loaded && match.loaded->arms_female;
                // The sender's own message is shown at once, without waiting for the server.
                radio_mostra(s->my_id, s->team, female, codigo);
            }
        }
        return true;
    }

    // The loadout menu's window: its confirm button, and the rest to the menu itself.
    if (id.starts_with("sw:")) {
        if (id == "sw:ok")
            troca_ok();
        else
            menus.troca.tap(id);
        return true;
    }

    if (id.starts_with("ed:")) {
        ed_tap(id.substr(3));
        return true;
    }
    // Ids that tap_modos claims, among them everything starting with "dn", never reach the tests
    // below.
    if (tap_modos(id)) return true;

    // The native home's options, saved at once.
    if (id == "sens-" || id == "sens+" || id == "fps30" || id == "leve" || id == "mapa-" ||
        id == "mapa+") {
        const auto n = static_cast<uint32_t>(settings::mapas.size());
        // Sensitivity moves by 0.1 and stays between 0.2 and 4.0. The map index wraps both ways:
        // adding n before taking 1 keeps the unsigned value from going below zero, so with n = 3
        // index 0 steps back to (0 + 3 - 1) % 3 = 2.
        if (id == "sens-")
            opcoes.sens = std::max(opcoes.sens - 0.1f, 0.2f);
        else if (id == "sens+")
            opcoes.sens = std::min(opcoes.sens + 0.1f, 4.0f);
        else if (id == "fps30")
            opcoes.fps30 = !opcoes.fps30;
        else if (id == "leve")
            opcoes.leve = !opcoes.leve;
        else if (id == "mapa-")
            opcoes.mapa_n = (opcoes.mapa_n % n + n - 1) % n;
        else
            opcoes.mapa_n = (opcoes.mapa_n + 1) % n;
        opcoes.save(cache_dir);
        web_opt_.reset();
        return true;
    }
    if (id == "treino") {
        front = Frente::Treino;
        std::string mapa = map_name;
        // The map picked in the options applies only when map_name is the default; any other name
        // wins over it.
        if (mapa == settings::mapa_padrao)
            mapa = std::string(settings::mapas[opcoes.mapa_n % settings::mapas.size()]);
        world::Pedido p;
        p.map = natal::base(mapa);
        p.weapon = env("QZ_ARMA");
        start_load(std::move(p));
        return true;
    }
    if (id == "opcoes") {
        front = Frente::Opcoes;
        return true;
    }
    if (id == "online" || id == "entrar") {
        // Pairing needs the full eight characters; a shorter code leaves the screen as it is.
        if (id == "entrar" && casa.codigo.size() != codigo_max) return true;
        menus.telas.reset();
        front = Frente::Online;
        std::optional<std::string> par;
        // The exchange empties the typed code, so it is used for one attempt only.
        if (id == "entrar") par = std::exchange(casa.codigo, {});
        // The previous session's connection is closed before start replaces it.
        if (online) online->net.close();
        online = online::Online::start(conta::pasta_dados(cache_dir), account, std::move(par));
        return true;
    }
    if (id == "apagar") {
        if (!casa.codigo.empty()) casa.codigo.pop_back();
        return true;
    }
    if (id == "esc_cancel") {
        menu_esc = false;
        return true;
    }
    if (id == "esc_opcoes") {
        opc_abrir();
        return true;
    }
    if (id == "sair_conta") {
        account.tok.clear();
        account.save(conta::pasta_dados(cache_dir));
        return true;
    }
    if (id == "menu") {
        volta_menu();
        return true;
    }
    if (id == "cr_x") {
        criar.modo = lobby::Criar::fechado;
        return true;
    }
    if (id == "criar") {
        criar = lobby::Criar{.titulo = 0,
                             .mapa = opcoes.mapa_n,
                             .vitoria = 0,
                             .tempo = 2,
                             .modo = lobby::Criar::normal};
        return true;
    }
    if (id == "cr_ok") {
        // The form is copied before it is closed, because closing overwrites the mode that
        // aberto() and the room message still need.
        const lobby::Criar f = criar;
        criar.modo = lobby::Criar::fechado;
        if (!s || !f.aberto()) return true;
        const size_t i = f.mapa % settings::mapas.size();
        std::string_view mapa = settings::mapas[i];
        // The seasonal map has no elimination rounds: such a room goes to the default map.
        if (f.modo == lobby::Criar::eliminacao && i == 2) mapa = settings::mapas[mapa_padrao()];
        Json j = s->create_msg(mapa);
        Json& room = j["room"];
        room["title"] = lobby::Criar::title(f.titulo, s->account.nick);
        room["mode"] = f.modo == lobby::Criar::eliminacao ? "elim" : "dm";
        room["kills"] = f.vitoria_de();
        room["time"] = f.tempo_de();
        s->net.send(j);
        return true;
    }
    if (id == "atualizar") {
        if (s) s->net.send(msg("rooms"));
        return true;
    }
    if (id == "sair_sala") {
        if (s) {
            s->net.send(msg("leave"));
            // The room's members leave with it; the lobby shows the room list again.
            s->room.reset();
            s->ready = false;
            s->phase = {online::SessionPhase::Lobby, {}};
            // The list is requested after "leave" has gone out, so the two messages must keep this
            // order.
            s->net.send(msg("rooms"));
        }
        return true;
    }
    if (id == "sair_jogo") {
        menu_esc = false;
        // Training has no room to return to, so it goes back to the menu.
        if (front == Frente::Treino) {
            volta_menu();
            return true;
        }
        if (s) s->net.send(msg("leavegame"));
        back_to_lobby();
        return true;
    }
    if (id == "pronto") {
        if (s) {
            // The flag flips locally first, and the message carries the new value.
            s->ready = !s->ready;
            Json j = msg("set");
            j["ready"] = s->ready;
            s->net.send(j);
        }
        return true;
    }
    if (id == "iniciar") {
        if (s) s->net.send(msg("start"));
        return true;
    }
    if (id.starts_with("t:")) {
        menus.telas.dispatch(id.substr(2));
        return true;
    }
    // The pairing keyboard's keys ("kc_skip" is the kill cam's).
    if (id.size() >= 2 && id.starts_with("k") && id != "kc_skip") {
        // Once the code holds eight characters, further keys are accepted as taps but add nothing.
        if (casa.codigo.size() <= codigo_max - 1) casa.codigo.append(id.substr(1));
        return true;
    }
    if (id.starts_with("sala")) {
        // "sala12" joins room 12; an id whose tail is not a number is swallowed.
        if (const auto n = decimal<int64_t>(id.substr(4)); n && s) {
            Json j = msg("join");
            j["id"] = *n;
            s->net.send(j);
        }
        return true;
    }
    if (id.starts_with("cr_")) {
        // "cr_x" and "cr_ok" were handled earlier, so only the form's other controls get here.
        if (criar.aberto()) criar.tap(id);
        return true;
    }
    return false;
}

} // namespace qz::app
