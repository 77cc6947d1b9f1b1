// The frame's delayed sounds after the mode steps: the queues that the session's mode states
// fill (voice queues of (path, due time) played flat when due, the bomb mode's list of sounds and
// stop requests). Main thread. What fills the queues is not here; the kill-cam recording that
// follows them in the frame is the kill-cam's (killcam.cpp).
#pragma once
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "match/bomba.h"
#include "media/audio.h"
#include "sim/dino/dino.h"

namespace qz::app {

// Whether a sound path that a mode built from server values may be asked for: under the game's
// sound folders ("sound/" or "/static/game/snd/"), and a name the sound loader may request.
bool som_permitido(std::string_view caminho);

// Plays, flat at gain 1 and in order, every entry of a voice queue due by `t` and removes it;
// the others stay in their order, in place. An entry whose due time is not a number is
// dropped. Without a sound output the whole queue goes.
void toca_vencidas(audio::Audio& a, std::vector<dino::Som>& fila, double t);
void toca_vencidas(audio::Audio& a, std::vector<std::pair<std::string, float>>& fila, double t);

// Plays the bomb mode's list whole, in order, and empties it (its storage stays): a path
// "stop:" + name ends the playing voices of that sound, when it was ever loaded; any other is
// played where it says at its gain. Without a sound output the list is only emptied.
void toca_lista(audio::Audio& a, std::vector<bomba::Som>& lista);

} // namespace qz::app
