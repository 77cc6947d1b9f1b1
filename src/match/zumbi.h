// Infection-mode state kept in the session (infected players, banners). Main thread. Empty until
// the mode itself is built.
#pragma once

namespace qz::zumbi {

struct Zumbi {};

} // namespace qz::zumbi
