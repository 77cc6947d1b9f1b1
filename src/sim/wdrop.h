// Weapons dropped on the ground during a match, kept in the session. Main thread. Empty until
// the weapon drops are built.
#pragma once

namespace qz::wdrop {

struct Wdrop {};

} // namespace qz::wdrop
