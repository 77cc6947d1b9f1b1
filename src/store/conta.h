// The local account of the device (conta.json): nick, session token and device id. Main
// thread. Talks to no server.
#pragma once
#include <string>

namespace qz::conta {

struct Account {
    std::string nick;
    std::string tok;
    std::string dev; // never empty after load

    // Reads conta.json in `dir`; without a device id makes one and saves the file.
    static Account load(const std::string& dir);
    // Writes conta.json in `dir`; errors are ignored.
    void save(const std::string& dir) const;
};

// "nat-" + wall-clock nanoseconds in hex + "-" + process id in hex.
std::string novo_dev();

} // namespace qz::conta
