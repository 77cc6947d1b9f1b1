// The local account of the device (conta.json in the data directory): nick, session token and
// device id. Main thread. Talks to no server; never logs the token.
#pragma once
#include <string>

namespace qz::conta {

struct Account {
    std::string nick;
    std::string tok;
    std::string dev; // never empty after load

    // Reads conta.json in the data directory `dir` (up to settings::conta_max_bytes; more, or
    // anything unreadable, counts as no file); without a device id makes one and saves.
    static Account load(const std::string& dir);
    // Replaces conta.json in `dir` whole, mode 0600 (it holds the token); errors are ignored.
    void save(const std::string& dir) const;
};

// "nat-" + wall-clock nanoseconds in hex + "-" + process id in hex.
std::string novo_dev();

// The data directory of a cache folder (its parent), where the account lives.
std::string pasta_dados(const std::string& cache_dir);

} // namespace qz::conta
