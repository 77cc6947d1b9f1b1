// The steps of the session's message table by area, for mensagens.cpp, which runs them in
// order: the bomb and objective passes (objetivos.cpp) before the general table, then the
// match-flow kinds (fluxo.cpp) and the combat kinds (combate.cpp). Main thread; internal to
// the session, with the small helpers they share.
#pragma once
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "base/json.h"
#include "online/online.h"

namespace qz::online::passo {

void bomba(Online& s, std::string_view t, const Json& m);
void objetivos(Online& s, std::string_view t, const Json& m);
// "game" ... "rend": the life of a match; "game" asks for the world load.
MsgOutcome partida(Online& s, std::string_view t, const Json& m);
// "hp", "kill", "fx", "brk".
void combate(Online& s, std::string_view t, const Json& m);

// Whether `t` is one of `ks`.
bool um_de(std::string_view t, std::initializer_list<std::string_view> ks);
// A server integer as a 32-bit one, saturated.
int32_t i32(int64_t v);
// A server integer as an unsigned one: below 0 gives 0.
uint64_t u64(int64_t v);
// The name a feed line shows for a player id: the own nick, another player's, or empty.
std::string nome(const Online& s, const std::string& id);
// The team scores from a message's "score" array, when it has one.
void placar(Online& s, const Json& m);
// Whether a table keyed by player ids may take an id: one it already holds (`tem`), or room
// beside its `n` ids; a refusal counts in `fora`. `avisa` then writes the one log line of the
// message `t` that had ids left out.
bool cabe(bool tem, size_t n, size_t& fora);
void avisa(size_t fora, std::string_view t);

} // namespace qz::online::passo
