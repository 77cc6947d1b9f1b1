// The multiplayer session: the connection and the session's state. Main thread. Message
// handling is not here yet.
#pragma once
#include "net.h"

namespace qz::online {

struct Online {
    net::Net net;
};

} // namespace qz::online
