// The core's one diagnostic channel: `log` appends a line to jogo.log in the data directory
// (once start-up opened it) and to standard error, from any thread. `log_arquivo` opens the
// file and installs the fatal-error hook; `fatal` ends the process through that hook.
#pragma once
#include <source_location>
#include <string>
#include <string_view>
#include <utility>

#include <fmt/format.h>

namespace qz {

// Writes `line` and "\n" to the log file (when open) and to standard error.
void log(std::string line);

// Writes `line` and "\n" like `log`, without taking a copy: for a line that a caller formats
// into a buffer it keeps, so that a periodic line costs no allocation.
void log_linha(std::string_view line);

template <class... A>
requires(sizeof...(A) > 0) void log(fmt::format_string<A...> f, A&&... a) {
    log(fmt::format(f, std::forward<A>(a)...));
}

// A text from outside (map, entity and asset names, server texts) as it may appear inside a log
// or error line: control characters become "\xNN", so a newline in a name can never forge a
// line of jogo.log (whose tail the lobby page receives).
std::string visivel(std::string_view s);

// Opens (truncates) jogo.log in `dir`, replacing the previous file, and installs the
// fatal-error hook once per process. An open failure keeps the previous file.
void log_arquivo(const std::string& dir);

// A fatal error: logs "PANIC <where>: <msg>" through the hook, then the default report, then
// the process ends. Uncaught exceptions take the same road (std::terminate).
[[noreturn]] void fatal(std::string_view msg,
                        std::source_location where = std::source_location::current());

} // namespace qz
