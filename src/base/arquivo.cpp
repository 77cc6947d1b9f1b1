#include "base/arquivo.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <fmt/format.h>

#include "base/clock.h"

namespace qz::arquivo {
namespace {

struct Fd {
    int fd = -1;
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
};

bool escreve(int fd, ByteView b) {
    size_t feito = 0;
    while (feito < b.size()) {
        const ssize_t w = ::write(fd, b.data() + feito, b.size() - feito);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        feito += static_cast<size_t>(w);
    }
    return true;
}

// The folder of `path` ("." for a bare name) and its last component.
std::pair<std::string, std::string> divide(const std::string& path) {
    const size_t barra = path.rfind('/');
    if (barra == std::string::npos) return {".", path};
    return {barra == 0 ? "/" : path.substr(0, barra), path.substr(barra + 1)};
}

} // namespace

Res<Bytes> le(const std::string& path, size_t max) {
    Fd f{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
    if (f.fd < 0) return err("{}: nao abriu", path);
    struct stat st {};
    if (::fstat(f.fd, &st) != 0) return err("{}: leitura", path);
    Bytes b;
    if (S_ISREG(st.st_mode)) {
        // Measured first: a file past the cap is refused unread.
        if (st.st_size < 0 || static_cast<uint64_t>(st.st_size) > max)
            return err("{}: grande demais ({} bytes)", path, static_cast<int64_t>(st.st_size));
        b.reserve(static_cast<size_t>(st.st_size));
    }
    // Read to the end (a pipe has no size; a regular file may change under us), never past the
    // cap by more than one chunk.
    uint8_t buf[16384];
    for (;;) {
        const ssize_t r = ::read(f.fd, buf, sizeof buf);
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) return err("{}: leitura", path);
        if (r == 0) break;
        if (static_cast<size_t>(r) > max - b.size()) return err("{}: grande demais", path);
        b.insert(b.end(), buf, buf + r);
    }
    return b;
}

Res<std::string> le_texto(const std::string& path, size_t max) {
    auto b = le(path, max);
    if (!b) return err(std::move(b.error()));
    return std::string(b->begin(), b->end());
}

Res<void> grava(const std::string& path, ByteView bytes, mode_t modo) {
    const auto [pasta, nome] = divide(path);
    if (nome.empty()) return err("{}: sem nome", path);
    const std::string tmp = fmt::format("{}/.{}.{:016x}.tmp", pasta, nome, clock::rand_u64());
    bool ok = false;
    {
        Fd f{::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, modo)};
        if (f.fd < 0) return err("{}: {}", path, std::strerror(errno));
        // The mode is exact whatever the process's umask; a secret is never readable by others,
        // not even for a moment.
        ok = ::fchmod(f.fd, modo) == 0 && escreve(f.fd, bytes) && ::fsync(f.fd) == 0;
        const int fd = std::exchange(f.fd, -1);
        ok = ::close(fd) == 0 && ok;
    }
    if (!ok || ::rename(tmp.c_str(), path.c_str()) != 0) {
        const int e = errno;
        ::unlink(tmp.c_str());
        return err("{}: {}", path, ok ? std::strerror(e) : "escrita");
    }
    // The rename is an entry of the folder: durable once the folder is.
    if (Fd d{::open(pasta.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)}; d.fd >= 0) ::fsync(d.fd);
    return {};
}

Res<void> grava(const std::string& path, std::string_view texto, mode_t modo) {
    return grava(path, ByteView(reinterpret_cast<const uint8_t*>(texto.data()), texto.size()),
                 modo);
}

void so_dono(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return;
    if ((st.st_mode & 07777) != segredo) ::chmod(path.c_str(), segredo);
}

bool componente(std::string_view nome) {
    if (nome.empty() || nome.size() > 64 || nome.find("..") != std::string_view::npos) return false;
    for (char c : nome)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
              c == '_' || c == '-' || c == '.'))
            return false;
    return true;
}

} // namespace qz::arquivo
