// The asset store: files of the game's web server fetched into a disk cache (static files
// revalidated by ETag, hashed assets kept under their hashes, not-found markers). One `Assets`
// per loader thread, never shared; calls block on that thread. Does not decode anything.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/bytes.h"
#include "base/res.h"
#include "net/http.h"

namespace qz::asset {

using Params = std::vector<std::pair<std::string, std::string>>;

class Assets { // one per thread; never shared between threads
  public:
    // Creates the folder and its parents, ignoring failures. Takes an idle HTTP client of an
    // earlier store when one was left under the same developer switches (QZ_CA_FILE,
    // QZ_CONNECT_TO) and made every request under them, so its open connections are used again
    // instead of new ones being set up.
    explicit Assets(std::string cache_dir);
    // Leaves its HTTP client to the next store (up to settings::asset_agentes_ociosos idle).
    ~Assets();
    Assets(Assets&&) noexcept = default;
    Assets& operator=(Assets&&) noexcept = default;

    // A file under "/static/...": served from the cache while fresh (under 600 s), else
    // fetched, with If-None-Match when a copy is cached; a failed fetch falls back to the
    // stale copy. A 404 with no copy cached is remembered as long, in an empty "<file>.404"
    // beside the cache file ("<name>: 404 (cache)" meanwhile, nothing sent). Errors:
    // "<name>: <reason>".
    qz::Res<qz::Bytes> get_static(std::string_view name);

    // A generated asset addressed by kind and the hashes of its query; cached under
    // "<kind>_<16 hex>", a 404 remembered in "<kind>_<16 hex>.404", cut models refused, up to
    // three attempts. Counts once in `pegos` per call.
    qz::Res<qz::Bytes> get(std::string_view kind, const Params& params);

    const std::string& dir() const { return dir_; }

  private:
    // Notes a request made under other switches than the store was made with.
    void confere_chaves();

    std::string dir_;
    std::string chaves_;     // the developer switches when the store was made
    bool misturado_ = false; // a request was made under other switches
    http::Agent web_;
};

// The cache file name of static file `name` in the cache folder: "st_" and the name with "/"
// and "?" turned into "_". Its ETag companion is the same name followed by ".etag".
std::string arquivo_estatico(std::string_view name);

// The revalidation header for the bytes of a stored ETag companion; nothing when the stored
// value, trimmed, is empty, not UTF-8 or holds a character that could break the header line.
std::optional<std::string> se_nao(qz::ByteView etag);

// application/x-www-form-urlencoded serialisation of the UTF-8 bytes of `text`.
std::string enc(std::string_view text);

// Finished `Assets::get` calls in this process (progress figure of the loading screen).
uint32_t pegos();

// The query of a hashed asset: the caller's pairs, the store's own ("mv", "cv", "v"), sorted
// by key then value, each as enc(key)=enc(value), joined with "&". The hashed text is
// kind + "?" + this query.
std::string consulta(std::string_view kind, const Params& params);

// FNV-1a 32-bit over the UTF-16 code units of the UTF-8 `text` (one step per whole unit;
// invalid bytes count as U+FFFD), from `basis`.
uint32_t fnv16(std::string_view text, uint32_t basis);

} // namespace qz::asset
