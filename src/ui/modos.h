// Objective-mode state kept in the session for the HUD (gun-game levels, domination zones,
// kill-confirmed tags, banner). Main thread. Empty until the objective modes are built.
#pragma once

namespace qz::modos {

struct Modos {};

} // namespace qz::modos
