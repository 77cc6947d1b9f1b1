// Fetching, verifying and storing the signed domain list, and settling the active domain.
#include <sodium.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <mutex>

#include "base/arquivo.h"
#include "base/chan.h"
#include "base/clock.h"
#include "base/jobs.h"
#include "base/json.h"
#include "base/settings.h"
#include "base/utf8.h"
#include "net/dominios.h"
#include "net/http.h"

namespace qz::dominios {
namespace {

using namespace std::chrono;

std::mutex seams_mu;
std::optional<Chave> chave_teste;
Busca busca_teste;
milliseconds espera_teste{0};

Chave chave_em_uso_ou(bool& ok) {
    std::lock_guard lk(seams_mu);
    if (chave_teste) {
        ok = true;
        return *chave_teste;
    }
    // Decoded on every use: a broken setting verifies nothing rather than something.
    auto k = chave_de(settings::lista_chave);
    ok = k.has_value();
    return k.value_or(Chave{});
}

milliseconds espera() {
    std::lock_guard lk(seams_mu);
    return espera_teste.count() > 0 ? espera_teste : milliseconds(settings::lista_espera_ms);
}

// One GET with the core's HTTP client: the body when the answer is a success status, fits the
// cap and is UTF-8 text. The cap is the client's own, so a hostile server cannot make a worker
// hold more than a few pages of memory.
std::optional<std::string> busca_https(const std::string& url) {
    http::Limites lim;
    lim.max_body = settings::lista_max_corpo;
    http::Agent agente(lim);
    auto r = agente.get(url);
    if (!r || r->status < 200 || r->status > 299) return std::nullopt;
    if (r->body.size() > settings::lista_max_corpo) return std::nullopt;
    std::string corpo(r->body.begin(), r->body.end());
    if (!utf8_ok(corpo)) return std::nullopt;
    return corpo;
}

Busca busca_em_uso() {
    std::lock_guard lk(seams_mu);
    if (busca_teste) return busca_teste;
    return busca_https;
}

// 1 to 100 characters, at least two labels, each of 0-9 a-z "-" and not starting or ending
// with "-". Upper case is refused: lookups compare listed domains byte for byte.
bool nome_de_dominio(std::string_view s) {
    if (s.empty() || s.size() > 100 || s.find('.') == std::string_view::npos) return false;
    size_t i = 0;
    while (true) {
        size_t fim = s.find('.', i);
        std::string_view r = s.substr(i, fim == std::string_view::npos ? fim : fim - i);
        if (r.empty() || r.front() == '-' || r.back() == '-') return false;
        for (char c : r)
            if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || c == '-')) return false;
        if (fim == std::string_view::npos) return true;
        i = fim + 1;
    }
}

// One fetch result: the candidate's index and its body, or nothing on any failure.
struct Resultado {
    size_t i;
    std::optional<std::string> corpo;
};

struct Candidato {
    std::string nome; // the domain, or the mirror address
    bool espelho;
    std::string url;
};

std::vector<Candidato> candidatos(const Lista& l, const std::string& ativo) {
    std::vector<Candidato> out;
    auto dom = [](const std::string& d) {
        return Candidato{d, false, "https://" + d + "/static/dominios.json"};
    };
    for (const auto& d : l.d)
        if (d == ativo) out.push_back(dom(d));
    for (const auto& d : l.d)
        if (d != ativo) out.push_back(dom(d));
    for (const auto& m : l.m)
        out.push_back({m, true, m});
    return out;
}

struct Vaga {
    bool pendente = true;
    std::optional<std::string> corpo;
};

// One pass: fetches every candidate, picks the first one in order that answered in time with a
// verified list, stores the newest valid list among all answers. The winner's index, if any.
std::optional<Candidato> passe(const std::vector<Candidato>& cs,
                               const std::optional<std::string>& pasta, const Chave& chave,
                               bool chave_ok) {
    auto [tx, rx] = chan<Resultado>();
    Busca busca = busca_em_uso();
    for (size_t i = 0; i < cs.size(); ++i) {
        // Each worker owns copies of what it uses; once the pass is over (its receiver gone)
        // a worker still fetching stops, and a late send fails quietly.
        jobs::inicia(
            "dominios",
            [i, url = cs[i].url, tx, busca] {
                tx.send({i, busca(url)});
            },
            tx.sem_receptor());
    }
    { auto fim = std::move(tx); } // only the workers hold senders now

    std::vector<Vaga> vagas(cs.size());
    size_t pendentes = cs.size();
    auto poe = [&](Resultado r) {
        if (r.i >= vagas.size() || !vagas[r.i].pendente) return;
        vagas[r.i] = {false, std::move(r.corpo)};
        --pendentes;
    };
    auto drena = [&] {
        while (auto r = rx.try_recv())
            poe(std::move(*r));
    };
    // Waits for one more result until `ate`; false once the time is up or nobody can answer.
    auto espera_um = [&](steady_clock::time_point ate) {
        auto agora = steady_clock::now();
        if (agora >= ate || rx.disconnected()) {
            drena();
            return false;
        }
        if (auto r = rx.recv_timeout(ate - agora)) poe(std::move(*r));
        return true;
    };
    auto verifica = [&](const std::optional<std::string>& corpo) {
        return chave_ok && corpo && verifica_com(chave, *corpo).has_value();
    };

    std::optional<size_t> vencedor;
    auto prazo = steady_clock::now() + espera();
    for (size_t i = 0; i < cs.size() && !vencedor; ++i) {
        while (vagas[i].pendente && espera_um(prazo)) {
        }
        if (!vagas[i].pendente && verifica(vagas[i].corpo)) {
            vencedor = i;
            guarda_se_nova(pasta, vagas[i].corpo);
        }
    }
    drena();
    if (!vencedor) {
        auto prazo2 = steady_clock::now() + espera();
        while (pendentes > 0 && espera_um(prazo2)) {
        }
    }
    for (const auto& v : vagas)
        if (!v.pendente) guarda_se_nova(pasta, v.corpo);
    if (!vencedor) return std::nullopt;
    return cs[*vencedor];
}

} // namespace

std::optional<Chave> chave_de(std::string_view hex) {
    if (hex.size() != 2 * sizeof(Chave)) return std::nullopt;
    Chave k{};
    size_t n = 0;
    const char* fim = nullptr;
    if (sodium_hex2bin(k.data(), k.size(), hex.data(), hex.size(), nullptr, &n, &fim) != 0 ||
        n != k.size() || fim != hex.data() + hex.size())
        return std::nullopt;
    return k;
}

std::optional<Lista> verifica_com(const Chave& chave, std::string_view corpo) {
    if (sodium_init() < 0) return std::nullopt;
    auto lido = json::le(corpo);
    if (!lido || !lido->is_object()) return std::nullopt;
    const Json& doc = *lido;
    auto data = doc.find("data");
    auto sig = doc.find("sig");
    if (data == doc.end() || sig == doc.end() || !data->is_string() || !sig->is_string())
        return std::nullopt;
    const auto& texto = data->get_ref<const std::string&>();
    const auto& b64 = sig->get_ref<const std::string&>();

    // Standard alphabet, padding required, nothing left over, unused bits zero (libsodium
    // refuses non-canonical trailing bits): exactly one spelling per signature.
    unsigned char s[crypto_sign_BYTES + 1];
    size_t n = 0;
    if (sodium_base642bin(s, sizeof s, b64.data(), b64.size(), nullptr, &n, nullptr,
                          sodium_base64_VARIANT_ORIGINAL) != 0 ||
        n != crypto_sign_BYTES)
        return std::nullopt;
    if (crypto_sign_verify_detached(s, reinterpret_cast<const unsigned char*>(texto.data()),
                                    texto.size(), chave.data()) != 0)
        return std::nullopt;

    auto dj = json::le(texto);
    if (!dj) return std::nullopt;
    auto l = lista_de(*dj);
    if (!l || l->v == 0) return std::nullopt;
    if (!std::ranges::all_of(l->d, nome_de_dominio)) return std::nullopt;
    for (const auto& m : l->m)
        if (m.size() < 8 || !m.starts_with("https://")) return std::nullopt;
    return l;
}

bool guarda_se_nova(const std::optional<std::string>& dir,
                    const std::optional<std::string>& corpo) {
    if (!dir || !corpo) return false;
    bool chave_ok = false;
    Chave chave = chave_em_uso_ou(chave_ok);
    if (!chave_ok) return false;
    auto nova = verifica_com(chave, *corpo);
    if (!nova) return false;
    const auto copia = trava_copia();
    auto velha = le(*dir);
    if (velha && velha->v >= nova->v) return false;
    if (!arquivo::grava(*dir + "/lista.json", texto(*nova))) return false;
    troca_lista(*dir, std::move(*nova));
    return true;
}

void sincroniza(const std::string& dir) {
    init(dir);
    const auto pasta = dominios::dir();
    const std::string antes = ativo();
    bool chave_ok = false;
    const Chave chave = chave_em_uso_ou(chave_ok);

    std::optional<std::string> conta; // a winning domain that the current list still holds
    for (int n = 0; n < 2 && !conta; ++n) {
        const uint64_t v0 = lista().v;
        auto v = passe(candidatos(lista(), antes), pasta, chave, chave_ok);
        const Lista agora = lista();
        if (v && !v->espelho && std::ranges::find(agora.d, v->nome) != agora.d.end())
            conta = v->nome;
        // A second pass only helps when the candidates may have changed or a mirror won.
        if (!conta && !v && agora.v == v0) break;
    }

    if (conta) {
        if (pasta) (void)arquivo::grava(*pasta + "/ativo.txt", *conta);
        com(*conta);
        return;
    }
    const Lista l = lista();
    com(std::ranges::find(l.d, antes) != l.d.end() ? antes : l.d.front());
}

void chave_para_teste(std::optional<Chave> chave) {
    std::lock_guard lk(seams_mu);
    chave_teste = chave;
}

void busca_para_teste(Busca busca) {
    std::lock_guard lk(seams_mu);
    busca_teste = std::move(busca);
}

void espera_para_teste(milliseconds e) {
    std::lock_guard lk(seams_mu);
    espera_teste = e;
}

} // namespace qz::dominios
