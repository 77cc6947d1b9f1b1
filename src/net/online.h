// The multiplayer session: the connection and the session's state. Main thread. Message
// handling is not here yet.
#pragma once
#include <string>

#include "base/json_fwd.h"
#include "net/net.h"

namespace qz::online {

struct Online {
    net::Net net;
};

// The text of a network identity: a JSON string as its text, null as "", anything else in
// its compact printed form (42 -> "42", true -> "true").
std::string id_of(const Json& v);

} // namespace qz::online
