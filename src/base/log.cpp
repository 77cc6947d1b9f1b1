#include "base/log.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <mutex>

namespace qz {
namespace {

struct LogState {
    std::mutex mu;
    int fd = -1;
};

LogState& st() {
    static LogState* s = new LogState; // never destroyed: loggers may run during exit
    return *s;
}

// The message of a pending `fatal` call on this thread, read by the terminate hook.
thread_local std::string fatal_msg;
thread_local bool fatal_pending = false;

std::terminate_handler previous = nullptr;
std::once_flag hook_once;
std::atomic<bool> installed{false};

void write_all(int fd, std::string_view s) {
    while (!s.empty()) {
        ssize_t n = ::write(fd, s.data(), s.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        s.remove_prefix(static_cast<size_t>(n));
    }
}

std::string describe_fatal() {
    if (fatal_pending) return fatal_msg;
    if (auto e = std::current_exception()) {
        try {
            std::rethrow_exception(e);
        } catch (const std::exception& x) {
            return fmt::format("uncaught exception: {}", x.what());
        } catch (...) {
            return "uncaught exception of unknown type";
        }
    }
    return "terminate called without an exception";
}

[[noreturn]] void hook() {
    log(fmt::format("PANIC {}", describe_fatal()));
    if (previous) previous();
    std::abort();
}

} // namespace

void log(std::string line) {
    line.push_back('\n');
    auto& s = st();
    {
        // Only write calls run under the lock: nothing there can throw or end the process, so
        // a fatal error never meets the lock held by its own thread.
        std::lock_guard lk(s.mu);
        if (s.fd >= 0) write_all(s.fd, line);
    }
    write_all(STDERR_FILENO, line);
}

void log_linha(std::string_view line) {
    auto& s = st();
    {
        std::lock_guard lk(s.mu);
        if (s.fd >= 0) {
            write_all(s.fd, line);
            write_all(s.fd, "\n");
        }
    }
    write_all(STDERR_FILENO, line);
    write_all(STDERR_FILENO, "\n");
}

std::string visivel(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (unsigned char c : s) {
        if (c < 0x20 || c == 0x7f)
            out += fmt::format("\\x{:02x}", c);
        else
            out += static_cast<char>(c);
    }
    return out;
}

void log_arquivo(const std::string& dir) {
    std::string path = dir + "/jogo.log";
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd >= 0) {
        auto& s = st();
        std::lock_guard lk(s.mu);
        if (s.fd >= 0) ::close(s.fd);
        s.fd = fd;
    }
    std::call_once(hook_once, [] {
        previous = std::set_terminate(hook);
        installed = true;
    });
}

void fatal(std::string_view msg, std::source_location where) {
    fatal_msg = fmt::format("{}:{}: {}", where.file_name(), where.line(), msg);
    fatal_pending = true;
    if (!installed) {
        // Before start-up installed the hook the line still reaches standard error.
        log(fmt::format("PANIC {}", fatal_msg));
        std::abort();
    }
    std::terminate();
}

} // namespace qz
