// The rules of one match that change how bodies move, jump and are hit. Built once by the
// game when a match's load is accepted, then handed by value to every mover step, the local
// player, the bots and the hit boxes of that match. Plain data; any thread.
#pragma once

namespace qz::physics {

struct Regras {
    bool lua = false;     // low gravity: the room's mode or fun switch "moon"
    bool royale = false;  // battle royale: sliding bodies may jump, steep ledges do not latch
    bool cabecao = false; // heads hit 2.2 times wider: the mode or fun switch "bighead"

    bool operator==(const Regras&) const = default;
};

} // namespace qz::physics
