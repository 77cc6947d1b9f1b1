// Battle-royale state kept in the session while a royale match runs (zones, loot, placement).
// Main thread. Empty until the mode itself is built.
#pragma once

namespace qz::royale {

struct Royale {};

} // namespace qz::royale
