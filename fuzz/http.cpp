// What the asset store does with a request and a response apart from the socket: the address
// built and checked from a domain and a path, the cache file of a static file, the stored ETag
// companion turned into a revalidation header, and the hashed-asset query with its hashes.
// Input: host, path and query, stored ETag bytes and "key=value&..." pairs, separated by NULs.
#include "net/http.h"
#include "fuzz.h"
#include "store/asset.h"

namespace qz::fuzz {

int http(const uint8_t* data, size_t size) {
    const auto p = partes(data, size, 4);
    const std::string_view host = p[0];
    const std::string_view caminho = p.size() > 1 ? p[1] : std::string_view("/");
    if (auto u = http::endereco(host, caminho)) {
        // What goes out must still be an https address on the domain asked for.
        if (!u->starts_with("https://")) __builtin_trap();
    }
    if (auto u = http::endereco("jogo-a.test", caminho)) {
        const std::string arq = asset::arquivo_estatico(caminho);
        if (arq.find('/') != std::string::npos) __builtin_trap(); // stays inside the cache folder
    }
    if (p.size() > 2) {
        const std::string_view etag = p[2];
        if (auto h =
                asset::se_nao(ByteView(reinterpret_cast<const uint8_t*>(etag.data()), etag.size())))
            for (unsigned char c : *h)
                if (c < 0x20 || c == 0x7f) __builtin_trap(); // a header line never breaks
    }
    asset::Params ps;
    if (p.size() > 3) {
        std::string_view resto = p[3];
        while (!resto.empty() && ps.size() < 16) {
            const size_t e = resto.find('&');
            const std::string_view par = resto.substr(0, e);
            const size_t igual = par.find('=');
            ps.emplace_back(std::string(par.substr(0, igual)),
                            igual == std::string_view::npos ? std::string()
                                                            : std::string(par.substr(igual + 1)));
            resto = e == std::string_view::npos ? std::string_view() : resto.substr(e + 1);
        }
    }
    const std::string q = asset::consulta(host, ps);
    (void)asset::fnv16(std::string(host) + "?" + q, 0x811c9dc5u);
    (void)asset::enc(caminho);
    http::Resposta r;
    r.url = std::string(host);
    r.status = static_cast<long>(size);
    (void)http::status_texto(r);
    return 0;
}

} // namespace qz::fuzz
