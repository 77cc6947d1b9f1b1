// The player's and the cache's files on disk: one capped whole-file read and one durable
// replacing write (`arquivo::le`, `arquivo::grava`). Any thread; calls block on the file system.
// Knows nothing of what the files hold.
#pragma once
#include <sys/types.h>

#include <cstddef>
#include <string>
#include <string_view>

#include "base/bytes.h"
#include "base/res.h"

namespace qz::arquivo {

// The whole of a file (or a pipe) of at most `max` bytes. Errors: "<path>: nao abriu",
// "<path>: grande demais[ (<n> bytes)]", "<path>: leitura" (a folder, for one).
Res<Bytes> le(const std::string& path, size_t max);
Res<std::string> le_texto(const std::string& path, size_t max);

// Modes of the written files: secrets (the account with its session token, the contract) are
// readable by the owner only.
inline constexpr mode_t comum = 0644;
inline constexpr mode_t segredo = 0600;

// Replaces `path` with `bytes`: a uniquely named temporary file beside it, created with `modo`,
// written whole and fsynced, renamed over the target, then the folder fsynced so the rename
// survives a power cut too. A reader sees the old file or the whole new one; a failure leaves
// the old one and no temporary file. Errors: "<path>: <what failed>".
Res<void> grava(const std::string& path, ByteView bytes, mode_t modo = comum);
Res<void> grava(const std::string& path, std::string_view texto, mode_t modo = comum);

// Keeps an existing secret file (one written by an older build or by the host) readable by its
// owner only: mode 0600 unless it is already. Nothing happens when there is no such file.
void so_dono(const std::string& path);

// Whether a name from outside (a map, an item id, a picture name) may become one component of a
// path or an address: 1 to 64 bytes of letters, digits, "_", "-" and ".", without "..".
bool componente(std::string_view nome);

} // namespace qz::arquivo
