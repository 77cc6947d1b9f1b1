// Bomb-mode state, present in the App while a bomb match runs. Main thread.
#pragma once

namespace qz::bomba {

struct Bomba {};

} // namespace qz::bomba
