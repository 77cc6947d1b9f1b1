#include "ui/i18n.h"

#include <utf8proc.h>

#include <algorithm>
#include <mutex>

#include "base/jobs.h"
#include "base/json.h"
#include "base/log.h"
#include "base/settings.h"
#include "base/utf8.h"
#include "store/asset.h"

namespace qz::i18n {

std::atomic<bool> ATIVO{false};

namespace {

// The process-wide dictionary (`D`): created by the first activation, never destroyed so a
// loader thread finishing during exit finds it still there.
struct Celula {
    std::mutex mu;
    Dict d;
};
std::atomic<Celula*> D{nullptr};
std::mutex init_mu;

constexpr std::string_view buraco = "{}";

// Unicode White_Space, as interface texts may carry no-break and ideographic spaces.
bool branco(utf8proc_int32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

// Decodes the character at `i`: its code point and byte length (an invalid byte is one
// character of its own, never white space).
std::pair<char32_t, size_t> decodifica(std::string_view s, size_t i) {
    size_t j = i;
    const char32_t c = utf8_passo(s, j);
    return {c, j - i};
}

size_t inicio_util(std::string_view s) {
    size_t i = 0;
    while (i < s.size()) {
        auto [c, n] = decodifica(s, i);
        if (!branco(c)) break;
        i += n;
    }
    return i;
}

size_t fim_util(std::string_view s, size_t desde) {
    // Scan forward (UTF-8 cannot be decoded backwards safely when it may be invalid) and keep
    // the end of the last non-blank character.
    size_t fim = desde, i = desde;
    while (i < s.size()) {
        auto [c, n] = decodifica(s, i);
        i += n;
        if (!branco(c)) fim = i;
    }
    return fim;
}

struct Aparado {
    std::string_view antes, meio, depois;
};

Aparado apara(std::string_view s) {
    size_t a = inicio_util(s);
    size_t b = fim_util(s, a);
    return {s.substr(0, a), s.substr(a, b - a), s.substr(b)};
}

std::vector<std::string> parte(std::string_view s) {
    std::vector<std::string> out;
    size_t i = 0;
    while (true) {
        size_t j = s.find(buraco, i);
        if (j == std::string_view::npos) {
            out.emplace_back(s.substr(i));
            return out;
        }
        out.emplace_back(s.substr(i, j - i));
        i = j + buraco.size();
    }
}

// Reads one flat object of texts without building a tree: anything else (nesting, other
// value kinds, a second top-level value) ends the parse.
struct LeitorSax : nlohmann::json_sax<Json> {
    std::vector<std::pair<std::string, std::string>> out;
    std::unordered_map<std::string, size_t> pos;
    std::string chave;
    int nivel = 0;
    bool tem_chave = false;
    std::string erro;

    bool falha(std::string e) {
        if (erro.empty()) erro = std::move(e);
        return false;
    }
    bool null() override { return falha("valor nao e' texto"); }
    bool boolean(bool) override { return falha("valor nao e' texto"); }
    bool number_integer(number_integer_t) override { return falha("valor nao e' texto"); }
    bool number_unsigned(number_unsigned_t) override { return falha("valor nao e' texto"); }
    bool number_float(number_float_t, const string_t&) override {
        return falha("valor nao e' texto");
    }
    bool binary(binary_t&) override { return falha("valor nao e' texto"); }
    bool string(string_t& v) override {
        if (nivel != 1 || !tem_chave) return falha("valor nao e' texto");
        tem_chave = false;
        // A repeated key keeps its first place and takes the later value.
        auto [it, novo] = pos.try_emplace(chave, out.size());
        if (novo)
            out.emplace_back(std::move(chave), std::move(v));
        else
            out[it->second].second = std::move(v);
        return true;
    }
    bool start_object(std::size_t) override {
        if (nivel != 0) return falha("valor nao e' texto");
        nivel = 1;
        return true;
    }
    bool key(string_t& k) override {
        chave = std::move(k);
        tem_chave = true;
        return true;
    }
    bool end_object() override {
        nivel = 2;
        return true;
    }
    bool start_array(std::size_t) override { return falha("nao e' objeto"); }
    bool end_array() override { return falha("nao e' objeto"); }
    bool parse_error(std::size_t at, const std::string&,
                     const nlohmann::detail::exception&) override {
        return falha(fmt::format("json invalido na posicao {}", at));
    }
};

} // namespace

Res<std::vector<std::pair<std::string, std::string>>> Dict::le(ByteView doc) {
    // Read as events, without a tree, so its cap is its own (a dictionary is flat: one level).
    LeitorSax sax;
    if (auto r = json::le_sax(doc, sax, {.max_bytes = settings::i18n_max_bytes}); !r)
        return err("dicionario: {}", r.error());
    if (!sax.erro.empty()) return err(std::move(sax.erro));
    if (sax.nivel != 2) return err("nao e' objeto");
    return std::move(sax.out);
}

Dict Dict::from_map(std::string lang,
                    std::span<const std::pair<std::string, std::string>> entradas) {
    Dict d;
    d.lang = std::move(lang);
    for (const auto& [k, v] : entradas) {
        if (v.empty() || k == v) continue;
        if (k.find(buraco) == std::string::npos) {
            d.exatas.insert_or_assign(k, v);
            continue;
        }
        auto partes = parte(k);
        Padrao p;
        p.prefixo = std::move(partes.front());
        p.pecas.assign(std::make_move_iterator(partes.begin() + 1),
                       std::make_move_iterator(partes.end()));
        p.literal = p.prefixo.size();
        for (const auto& s : p.pecas)
            p.literal += s.size();
        p.traducao = parte(v);
        d.padroes.push_back(std::move(p));
    }
    std::stable_sort(d.padroes.begin(), d.padroes.end(),
                     [](const Padrao& a, const Padrao& b) { return a.literal > b.literal; });
    return d;
}

Dict Dict::carrega(std::string_view lang, const Busca& busca) {
    std::string code(apara(lang).meio);
    bool letras = !code.empty();
    for (char& ch : code) {
        if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
        if (ch < 'a' || ch > 'z') letras = false;
    }
    if (!letras || code == "pt") return Dict{};
    auto corpo = busca(fmt::format("/static/i18n/{}.json", code));
    auto entradas = corpo
                        ? le(*corpo)
                        : Res<std::vector<std::pair<std::string, std::string>>>(err(corpo.error()));
    if (!entradas) {
        log("i18n: sem dicionario {}", code);
        return Dict{};
    }
    return from_map(std::move(code), *entradas);
}

bool casa(std::span<const std::string> pecas, std::string_view resto,
          std::vector<std::string_view>& caps) {
    caps.clear();
    const size_t n = pecas.size();
    if (n == 0) return resto.empty();
    // Trying captures one by one and backing out on failure costs time exponential in the
    // number of holes. It is not needed: placing a piece at its first occurrence ends it as
    // early as possible, which leaves every placement of the later pieces open (the last piece
    // is tied to the end). So when any match exists, one exists with each piece at its first
    // occurrence after the hole's first character, and that is exactly the shortest-first
    // answer. Cost: one forward search per piece, no memory.
    size_t p = 0;
    for (size_t i = 0; i + 1 < n; ++i) {
        size_t q = p < resto.size() ? resto.find(pecas[i], p + decodifica(resto, p).second)
                                    : std::string_view::npos;
        if (q == std::string_view::npos) {
            caps.clear();
            return false;
        }
        caps.push_back(resto.substr(p, q - p));
        p = q + pecas[i].size();
    }
    const std::string& ultima = pecas.back();
    if (resto.size() - p <= ultima.size() || !resto.ends_with(ultima)) {
        caps.clear();
        return false;
    }
    caps.push_back(resto.substr(p, resto.size() - ultima.size() - p));
    return true;
}

std::optional<std::string> Dict::tr1(std::string_view texto) const {
    if (texto.empty()) return std::nullopt;
    if (!exatas.empty())
        if (auto it = exatas.find(texto); it != exatas.end()) return it->second;
    std::vector<std::string_view> caps;
    for (const auto& p : padroes) {
        if (!texto.starts_with(p.prefixo)) continue;
        if (!casa(p.pecas, texto.substr(p.prefixo.size()), caps)) continue;
        std::string out = p.traducao.front();
        for (size_t k = 1; k < p.traducao.size(); ++k) {
            if (k - 1 < caps.size()) out += caps[k - 1];
            out += p.traducao[k];
        }
        return out;
    }
    return std::nullopt;
}

void ativar(Dict d) {
    ATIVO.store(!d.vazio());
    Celula* c = D.load();
    if (!c) {
        std::lock_guard lk(init_mu);
        c = D.load();
        if (!c) {
            D.store(new Celula{{}, std::move(d)});
            return;
        }
    }
    Dict velho;
    {
        std::lock_guard lk(c->mu);
        std::swap(velho, c->d);
        c->d = std::move(d);
    }
    // `velho` and its memo are freed here, outside the lock.
}

Texto tr(std::string_view s) {
    if (!ATIVO.load()) return Texto(s);
    Celula* c = D.load();
    if (!c) return Texto(s);
    std::lock_guard lk(c->mu);
    Dict& d = c->d;
    if (s.size() < 2 || s.size() > 400) return Texto(s);
    if (auto it = d.memo.find(s); it != d.memo.end())
        return it->second ? Texto(*it->second) : Texto(s);

    std::optional<std::string> resp;
    auto [antes, meio, depois] = apara(s);
    if (auto t = d.tr1(meio)) {
        resp = std::string(antes) + *t + std::string(depois);
    } else if (s.find('\n') != std::string_view::npos) {
        std::string junto;
        bool mudou = false;
        size_t i = 0;
        while (true) {
            size_t j = s.find('\n', i);
            std::string_view linha =
                s.substr(i, j == std::string_view::npos ? std::string_view::npos : j - i);
            auto [a, m, b] = apara(linha);
            if (auto t = d.tr1(m)) {
                junto.append(a).append(*t).append(b);
                mudou = true;
            } else {
                junto.append(linha);
            }
            if (j == std::string_view::npos) break;
            junto.push_back('\n');
            i = j + 1;
        }
        if (mudou) resp = std::move(junto);
    }
    if (d.memo.size() > settings::i18n_memo_max) d.memo.clear();
    auto [it, _] = d.memo.insert_or_assign(std::string(s), std::move(resp));
    return it->second ? Texto(*it->second) : Texto(s);
}

size_t memo_tamanho() {
    Celula* c = D.load();
    if (!c) return 0;
    std::lock_guard lk(c->mu);
    return c->d.memo.size();
}

Dict Dict::load(asset::Assets& assets, std::string_view lang) {
    return carrega(lang, [&](std::string_view path) { return assets.get_static(path); });
}

void carregar(std::string cache_dir, std::string lang) {
    jobs::inicia("i18n", [dir = std::move(cache_dir), lang = std::move(lang)] {
        Dict d;
        {
            asset::Assets assets(dir); // its connection closes before the dictionary goes live
            d = Dict::load(assets, lang);
        }
        if (!jobs::parar()) ativar(std::move(d));
    });
}

} // namespace qz::i18n
