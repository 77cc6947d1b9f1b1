// The general table of server messages: the lobby copy, the passes of the objective modes, the
// kinds of the lobby, the account, the room and the connection, and the match's kinds (their
// steps by area in fluxo.cpp, combate.cpp and objetivos.cpp). Every field is read
// leniently (online::ler); no message can fail or stop the session.
#include <algorithm>
#include <limits>

#include <fmt/format.h>

#include "base/clock.h"
#include "base/log.h"
#include "base/settings.h"
#include "base/utf8.h"
#include "match/partida.h"
#include "online/mensagens.h"
#include "online/online.h"

namespace qz::online {

namespace passo {

int32_t i32(int64_t v) {
    // Clamped in 64 bits before narrowing, so 3000000000 becomes 2147483647 instead of a negative
    // number.
    return static_cast<int32_t>(std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(),
                                                    std::numeric_limits<int32_t>::max()));
}

uint64_t u64(int64_t v) {
    return v > 0 ? static_cast<uint64_t>(v) : 0;
}

// The own id is tested first because game() and joined() keep it out of remotes. An empty id is
// not taken for the own one, even before a match has set my_id.
std::string nome(const Online& s, const std::string& id) {
    if (!id.empty() && id == s.my_id) return s.account.nick;
    auto it = s.remotes.find(id);
    return it != s.remotes.end() ? it->second.nick : std::string();
}

void placar(Online& s, const Json& m) {
    const Json* p = json::campo(m, "score");
    // Without an array the current scores stay. With one, a missing or non-integer element counts
    // as 0: [7] gives 7 and 0.
    if (!p || !p->is_array()) return;
    s.score_a = p->size() > 0 ? json::inteiro((*p)[0]).value_or(0) : 0;
    s.score_b = p->size() > 1 ? json::inteiro((*p)[1]).value_or(0) : 0;
}

// An id the table already holds is let in at the limit too, because replacing its entry does not
// make the table grow.
bool cabe(bool tem, size_t n, size_t& fora) {
    if (tem || n < settings::partida_max_jogadores) return true;
    ++fora;
    return false;
}

void avisa(size_t fora, std::string_view t) {
    if (fora > 0)
        log("online: \"{}\": {} ids ignorados (limite de {} jogadores)", t, fora,
            settings::partida_max_jogadores);
}

bool um_de(std::string_view t, std::initializer_list<std::string_view> ks) {
    return std::ranges::find(ks, t) != ks.end();
}

} // namespace passo

namespace {

using P = SessionPhase;

// A chat line as it is kept: its nick and text cut by whole characters.
void add_chat(Online& s, hud::ChatLine l) {
    // Resizing to the byte length of the shortened text cuts the string in place without splitting
    // a character.
    l.nick.resize(utf8_inicio(l.nick, settings::nick_max_caracteres).size());
    l.text.resize(utf8_inicio(l.text, settings::chat_max_caracteres).size());
    // At most eight lines are kept; the oldest leaves before the new one enters.
    if (s.chat.size() >= 8) s.chat.pop_front();
    s.chat.push_back(std::move(l));
}

// Replaces the kind and the text together, so a failure's text does not outlive its phase.
void fase(Online& s, P::Kind k, std::string text = {}) {
    s.phase = {k, std::move(text)};
}

// Measures bytes of the JSON text, not characters, so accented letters and escapes count at their
// written size.
bool conta_cabe(const conta::Account& a) {
    const Json j = {{"nick", a.nick}, {"tok", a.tok}, {"dev", a.dev}};
    return net::compacto(j).size() <= settings::conta_max_bytes;
}

// Handles two cases. After a reconnect it just settles whether the session survived and returns,
// touching neither account nor room. Otherwise it takes the account data and picks the next phase.
MsgOutcome welcome_msg(Online& s, const Json& m) {
    s.drop_text.reset();
    if (s.resumed) {
        s.resumed = false;
        s.reconnect_tries = 0;
        const std::string* sid = json::texto(m, "sid");
        // The same session id means the server still has this session, and play goes on. A
        // different or missing one is stored and reported as a new session, for the caller to act
        // on.
        if (sid && *sid == s.sid) {
            s.say("Conexão restabelecida");
            return {};
        }
        s.sid = sid ? *sid : std::string();
        return {MsgOutcome::NewSession{}};
    }
    s.sid = ler::texto(m, "sid");
    // Changes are made on a copy so that the size test covers token and nick together: both are
    // taken or neither is.
    conta::Account a = s.account;
    if (const std::string* t = json::texto(m, "tok")) a.tok = *t;
    if (const std::string* n = json::texto(m, "nick"))
        a.nick = utf8_inicio(*n, settings::nick_max_caracteres);
    // An account file past its cap reads as no account at the next start (token and device id
    // lost): a token or nick that would make one is not taken.
    if (conta_cabe(a))
        s.account = std::move(a);
    else
        log("online: conta do servidor grande demais, mantida a anterior");
    s.account.save(s.dir);
    const Json* room = json::campo(m, "room");
    const bool tem = room && !room->is_null();
    // A client resuming a match asks to be put back in it and waits in Rejoining, keeping its
    // known room if the server sends none. A plain login enters the room it was given, or the
    // lobby, where it asks for the room list.
    if (s.phase.kind == P::Resuming) {
        if (tem) s.room = *room;
        s.net.send({{"t", "ingame"}});
        fase(s, P::Rejoining);
    } else if (tem) {
        s.room = *room;
        fase(s, P::Room);
    } else {
        fase(s, P::Lobby);
        s.net.send({{"t", "rooms"}});
    }
    return {};
}

MsgOutcome battle_msg(Online& s, const Json& m) {
    const Json* b = json::campo(m, "battle");
    if (!b) return {};
    const std::string* u = json::texto(*b, "u");
    const std::string* k = json::texto(*b, "k");
    // At most two moves to a battle server. Refused addresses and messages outside the two
    // rejoining phases return before hops is raised, so they do not use one up.
    if (!u || !k || s.hops >= 2) return {};
    if (s.phase.kind != P::Resuming && s.phase.kind != P::Rejoining) return {};
    if (!aceito(*u, true)) return {};
    ++s.hops;
    log("net: partida no servidor de batalha {} (ida {})", para_log(*u), s.hops);
    return {MsgOutcome::Connect{*u, *k}};
}

// Chooses where the match is joined. With no address the default server is used and the key, if
// there is one, goes along; an address passes if either form of aceito() takes it.
MsgOutcome start_msg(const Json& m) {
    const Json* b = json::campo(m, "battle");
    const std::string* u = b ? json::texto(*b, "u") : nullptr;
    const std::string* k = b ? json::texto(*b, "k") : nullptr;
    if (u && !aceito(*u, false) && !aceito(*u, true)) {
        // Refused: the default server, and the key stays with this client.
        return {MsgOutcome::Connect{net::server(), std::nullopt}};
    }
    return {MsgOutcome::Connect{u ? *u : net::server(),
                                k ? std::optional<std::string>(*k) : std::nullopt}};
}

// A room from the server as the screens keep it: its title and its members' nicks cut to their
// caps, so that a row laid out every frame stays short.
void corta_sala(Json& r) {
    // The room comes straight from the server, so each level is tested before use. Titles and
    // nicks that are not text stay as they are.
    if (!r.is_object()) return;
    // The shortened text becomes a string of its own before the assignment replaces the value it
    // was cut from.
    if (auto it = r.find("title"); it != r.end() && it->is_string())
        *it = std::string(
            utf8_inicio(it->get_ref<const std::string&>(), settings::sala_titulo_max_caracteres));
    if (auto ms = r.find("members"); ms != r.end() && ms->is_array())
        for (Json& m : *ms) {
            if (!m.is_object()) continue;
            if (auto n = m.find("nick"); n != m.end() && n->is_string())
                *n = std::string(
                    utf8_inicio(n->get_ref<const std::string&>(), settings::nick_max_caracteres));
        }
}

} // namespace

// Runs one server message through the lobby copy, the two passes and the table, in that order. The
// passes must come first: for "game" the table's step reads the weapon levels the objective pass
// has just stored. A message without a text "t" is ignored, and the outcome tells the caller
// whether to connect, load a world or start a new session.
MsgOutcome Online::on_msg0(Json m) {
    const std::string* tp = json::texto(m, "t");
    if (!tp) return {};
    const std::string t = *tp;

    // 1. What the menu screens read.
    if (passo::um_de(t, {"acct", "rooms", "welcome"})) {
        // Copied before the table runs, so room titles and nicks in the queue are as the server
        // sent them, not cut by corta_sala(). When full, the oldest message is dropped.
        lobby_queue.push_back(m);
        while (lobby_queue.size() > settings::lobby_fila_max)
            lobby_queue.pop_front();
    }
    // 2. and 3. The bomb and objective passes.
    passo::bomba(*this, t, m);
    passo::objetivos(*this, t, m);

    // 4. The general table.
    if (t == "rooms") {
        // Emptied before the list is looked for, so a message without one leaves no old rooms on
        // show.
        room_list.clear();
        if (const Json* l = json::campo(m, "list"); l && l->is_array())
            room_list.assign(l->begin(), l->end());
        for (Json& r : room_list)
            corta_sala(r);
    } else if (t == "welcome") {
        return welcome_msg(*this, m);
    } else if (t == "authfail") {
        // Saved without the token at once, so that the refused one is not read back at the next
        // start. A "dup" leaves the account as it is.
        account.tok.clear();
        account.save(dir);
        fase(*this, P::Failed, ler::texto(m, "text", "Acesso recusado."));
    } else if (t == "dup") {
        fase(*this, P::Failed, ler::texto(m, "text", "Conta conectada em outro lugar."));
    } else if (t == "kicked" || t == "left") {
        room.reset();
        ready = false;
        fase(*this, P::Lobby);
        net.send({{"t", "rooms"}});
    } else if (t == "room") {
        const Json* r = json::campo(m, "room");
        // A missing room is stored as null, which corta_sala() passes over. The phase moves just
        // from the lobby: during a match this message refreshes the data without leaving play.
        room = r ? *r : Json();
        corta_sala(*room);
        if (phase.kind == P::Lobby) fase(*this, P::Room);
    } else if (t == "error") {
        error_text = ler::texto(m, "text");
        if (!error_text.empty() && phase.kind == P::Playing)
            add_chat(*this, {.nick = "",
                             .text = error_text,
                             .at = clock::mono(),
                             .team = -1,
                             .team_only = false});
    } else if (t == "chat") {
        // Cut here as well as in add_chat() because last_chat takes them too. A whisper goes to
        // last_chat but not into the match's chat.
        const std::string nick(utf8_inicio(ler::texto(m, "nick"), settings::nick_max_caracteres));
        const std::string text(utf8_inicio(ler::texto(m, "text"), settings::chat_max_caracteres));
        last_chat = fmt::format("{}: {}", nick, text);
        if (phase.kind == P::Playing && !ler::flag(m, "whisper"))
            add_chat(*this,
                     {.nick = nick,
                      .text = ler::flag(m, "audio") ? "mensagem de áudio (ouça no lobby)" : text,
                      .at = clock::mono(),
                      .team = passo::i32(ler::inteiro(m, "tm")),
                      .team_only = ler::flag(m, "team")});
    } else if (t == "pings") {
        pings.clear();
        if (const Json* l = json::campo(m, "l"); l && l->is_object())
            for (const auto& [k, v] : l->items())
                if (auto n = json::inteiro(v)) pings[k] = *n;
    } else if (t == "battle") {
        return battle_msg(*this, m);
    } else if (t == "start") {
        return start_msg(m);
    } else if (passo::um_de(t, {"game", "loadp", "go", "spawn", "round", "rkres", "evres", "end",
                                "joined", "gone", "hide", "host", "cfswap", "rend"})) {
        return passo::partida(*this, t, m);
    } else if (passo::um_de(t, {"hp", "kill", "fx", "brk"})) {
        passo::combate(*this, t, m);
    }
    return {};
}

} // namespace qz::online
