// The signed domain list as the synchronisation reads it: the fetched document with its
// base64 signature, the list inside it (the input is also signed here with a key of the
// harness, so the checks behind the signature are reached), storing it when newer into a
// temporary data folder, reading the stored copy back, and the address and key helpers.
#include <sodium.h>
#include <unistd.h>

#include "base/json.h"
#include "base/utf8.h"
#include "fuzz.h"
#include "net/dominios.h"

namespace qz::fuzz {
namespace {

struct Chaves {
    unsigned char pub[crypto_sign_PUBLICKEYBYTES];
    unsigned char sec[crypto_sign_SECRETKEYBYTES];
};

const Chaves& chaves() {
    static const Chaves k = [] {
        Chaves c;
        if (sodium_init() < 0) __builtin_trap();
        unsigned char semente[crypto_sign_SEEDBYTES] = {17};
        crypto_sign_seed_keypair(c.pub, c.sec, semente);
        dominios::Chave pub;
        std::copy(std::begin(c.pub), std::end(c.pub), pub.begin());
        dominios::chave_para_teste(pub);
        return c;
    }();
    return k;
}

// {"data": texto, "sig": base64 of its signature}, as a deployment's signing tool writes it.
std::string assinado(const std::string& texto) {
    unsigned char sig[crypto_sign_BYTES];
    crypto_sign_detached(sig, nullptr, reinterpret_cast<const unsigned char*>(texto.data()),
                         texto.size(), chaves().sec);
    char b64[sodium_base64_ENCODED_LEN(crypto_sign_BYTES, sodium_base64_VARIANT_ORIGINAL)];
    sodium_bin2base64(b64, sizeof b64, sig, sizeof sig, sodium_base64_VARIANT_ORIGINAL);
    Json doc = Json::object();
    doc["data"] = texto;
    doc["sig"] = b64;
    return doc.dump();
}

} // namespace

int dominios(const uint8_t* data, size_t size) {
    const Chaves& k = chaves();
    dominios::Chave pub;
    std::copy(std::begin(k.pub), std::end(k.pub), pub.begin());
    const std::string_view t = texto(data, size);

    (void)dominios::verifica_com(pub, t);
    (void)dominios::chave_de(t);
    if (auto h = dominios::host_de(t)) (void)dominios::dominio_de(*h, dominios::Lista::padrao().d);

    const Json j = Json::parse(t, nullptr, false);
    if (!j.is_discarded())
        if (auto l = dominios::lista_de(j)) {
            // The stored form must read back as the same list.
            auto de_novo = dominios::lista_de(Json::parse(dominios::texto(*l), nullptr, false));
            if (!de_novo || !(*de_novo == *l)) __builtin_trap();
        }

    const std::string corpo = assinado(utf8_lossy(t));
    (void)dominios::verifica_com(pub, corpo);
    const std::string& pasta = pasta_temporaria();
    ::unlink((pasta + "/lista.json").c_str());
    if (dominios::guarda_se_nova(pasta, corpo) && !dominios::le(pasta)) __builtin_trap();
    return 0;
}

} // namespace qz::fuzz
