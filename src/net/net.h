// The connection handle: the sender of messages to the connection thread and the receiver of
// what it hands back. Main thread. The connection thread itself is not here yet.
#pragma once
#include <string>
#include <variant>

#include "base/bytes.h"
#include "base/chan.h"
#include "base/json.h"

namespace qz::net {

struct Text {
    std::string s;
};
struct Binary {
    Bytes b;
};
struct Close {};
using Out = std::variant<Text, Binary, Close>;

struct Msg {
    Json j;
};
struct Frame {
    Bytes b;
};
struct Erro {
    std::string s;
};
using In = std::variant<Msg, Frame, Erro>;

struct Net {
    Sender<Out> tx;
    Receiver<In> rx;

    // Queues a close for the connection thread; a connection already gone is ignored.
    void close() const { tx.send(Close{}); }
};

} // namespace qz::net
