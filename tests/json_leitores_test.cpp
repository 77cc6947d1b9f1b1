// Every reader of JSON from outside against hostile documents, each on a thread with the 512 KB
// stack a phone gives a secondary thread: nesting 100,000 and 5,000 deep (a recursive copy or
// walk would overflow that stack), 64 levels (accepted by the reader), and one byte past the
// reader's size cap. Each gives its error text (returned or logged) and falls back safely.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <functional>
#include <optional>
#include <string>

#include "base/json.h"
#include "base/log.h"
#include "base/settings.h"
#include "content/chara.h"
#include "content/qzm.h"
#include "match/partida.h"
#include "match/world.h"
#include "net/dominios.h"
#include "scene/load.h"
#include "store/asset.h"
#include "store/conta.h"
#include "store/opcoes.h"
#include "store/toque.h"
#include "support/pilha.h"
#include "support/tmpdir.h"
#include "support/web.h"
#include "ui/i18n.h"

namespace qz {
namespace {

std::string aninhado(size_t n, bool objeto) {
    std::string s;
    for (size_t i = 0; i < n; ++i)
        s += objeto ? "{\"a\":" : "[";
    s += "1";
    for (size_t i = 0; i < n; ++i)
        s += objeto ? "}" : "]";
    return s;
}

struct Ambiente {
    test::Web web;
    test::TmpDir tmp;
    asset::Assets a{tmp / "cache"};
    Ambiente() {
        dominios::com(web.host());
        log_arquivo(tmp.path());
    }
    std::string log_texto() const { return test::read_file(tmp / "jogo.log"); }
    std::string stage(const std::string& mapa) const {
        const std::string t = "stage?" + asset::consulta("stage", {{"name", mapa}});
        return fmt::format("/a/stage/{:08x}{:08x}", asset::fnv16(t, 0x811c9dc5u),
                           asset::fnv16(t, settings::hash_base2));
    }
};

// A reader: what it gives for one document (its error text, or the log lines it wrote), and the
// size cap it applies.
struct Leitor {
    const char* nome;
    std::function<std::string(Ambiente&, const std::string&)> le;
    size_t teto = settings::json_max_bytes;
    // What the deep documents give when the reader refuses them by its own rules first.
    const char* fundo = "json aninhado demais (mais de 64 niveis)";
    const char* grande = "json grande demais";
};

std::string erro_ou_nada(const auto& r) {
    return r ? std::string() : r.error();
}

const std::vector<Leitor>& leitores() {
    static const std::vector<Leitor> l = {
        {"mapa (stage)",
         [](Ambiente& a, const std::string& doc) {
             a.web.put(a.stage("hostil"), doc);
             return erro_ou_nada(scene::load(a.a, "hostil", 512));
         }},
        {"catalogo de personagens",
         [](Ambiente& a, const std::string& doc) {
             a.web.put("/static/game/charas.json", doc);
             return erro_ou_nada(chara::load_catalog(a.a));
         }},
        {"catalogo de armas",
         [](Ambiente& a, const std::string& doc) {
             a.web.put("/static/game/weapons.json", doc);
             (void)world::load_all(a.a, "teste", 512, std::nullopt, {}, {}, {}, {}, {});
             return a.log_texto();
         }},
        {"contrato",
         [](Ambiente& a, const std::string& doc) {
             EXPECT_FALSE(partida::Contrato::parse(doc));
             return a.log_texto();
         }},
        {"opcoes do contrato",
         [](Ambiente&, const std::string& doc) {
             // The contract's "opts" text: refused, the options fall back to the defaults.
             return opcoes::obj(Json(doc)).is_null() ? std::string("recusado") : std::string();
         },
         settings::json_max_bytes, "recusado", "recusado"},
        {"opcoes.json",
         [](Ambiente& a, const std::string& doc) {
             test::write_file(a.tmp / "opcoes.json", doc);
             (void)opcoes::Opcoes::le(a.tmp.path());
             return a.log_texto();
         },
         settings::arquivo_local_max, "json aninhado demais (mais de 64 niveis)", "grande demais"},
        {"conta.json",
         [](Ambiente& a, const std::string& doc) {
             test::write_file(a.tmp / "conta.json", doc);
             EXPECT_TRUE(conta::Account::load(a.tmp.path()).tok.empty());
             return a.log_texto();
         },
         // Its own, smaller cap: the deepest document is refused for its size first.
         settings::conta_max_bytes, "conta.json: ", "grande demais"},
        {"layout de toque",
         [](Ambiente&, const std::string& doc) {
             return toque::Lay::of(Json(doc)).raw.is_null() ? std::string("recusado")
                                                            : std::string();
         },
         settings::json_max_bytes, "recusado", "recusado"},
        {"dicionario",
         [](Ambiente&, const std::string& doc) {
             return erro_ou_nada(i18n::Dict::le(
                 ByteView(reinterpret_cast<const uint8_t*>(doc.data()), doc.size())));
         },
         // Flat by its own rule: deeper documents are refused before the nesting cap.
         settings::i18n_max_bytes, "nao e' ", "dicionario: json grande demais"},
        {"cabecalho de modelo",
         [](Ambiente&, const std::string& doc) {
             Bytes b = {'Q', 'Z', 'M', '1', 0, 0, 0, 0};
             const auto n = static_cast<uint32_t>(doc.size());
             std::memcpy(b.data() + 4, &n, 4);
             b.insert(b.end(), doc.begin(), doc.end());
             return erro_ou_nada(qzm::parse(b));
         }},
        {"lista de dominios",
         [](Ambiente& a, const std::string& doc) {
             test::write_file(a.tmp / "lista.json", doc);
             EXPECT_FALSE(dominios::le(a.tmp.path()));
             EXPECT_FALSE(dominios::verifica_com(dominios::Chave{}, doc));
             return std::string("recusado");
         },
         settings::json_max_bytes, "recusado", "recusado"},
    };
    return l;
}

class JsonLeitores : public testing::TestWithParam<size_t> {};

TEST_P(JsonLeitores, HostileDocumentsOnASmallStack) {
    const Leitor& l = leitores()[GetParam()];
    SCOPED_TRACE(l.nome);
    // "[", n spaces, "]", built in place: GCC 12 at -O3 misreads the concatenation as an
    // overlapping copy.
    const auto cercado = [](size_t n) {
        std::string s(n + 2, ' ');
        s.front() = '[';
        s.back() = ']';
        return s;
    };
    struct Caso {
        std::string doc;
        std::optional<std::string> espera; // nothing: accepted by the reader
    };
    // The dictionary takes a flat object only, so its 64-level document is an object of objects.
    const std::vector<Caso> casos = {
        {aninhado(100000, false), l.fundo},
        {aninhado(5000, true), l.fundo},
        {aninhado(settings::json_max_nivel, true), std::nullopt},
        {cercado(l.teto), l.grande},
    };
    for (const Caso& c : casos) {
        Ambiente a;
        std::string texto;
        test::em_pilha_pequena([&] { texto = l.le(a, c.doc); });
        if (c.espera) {
            EXPECT_NE(texto.find(*c.espera), std::string::npos)
                << c.doc.size() << " bytes: " << texto.substr(0, 300);
        } else {
            EXPECT_EQ(texto.find("aninhado demais"), std::string::npos) << texto.substr(0, 300);
            EXPECT_EQ(texto.find("grande demais"), std::string::npos) << texto.substr(0, 300);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Todos, JsonLeitores, testing::Range(size_t{0}, leitores().size()),
                         [](const testing::TestParamInfo<size_t>& i) {
                             std::string n = leitores()[i.param].nome;
                             for (char& ch : n)
                                 if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             return n;
                         });

} // namespace
} // namespace qz
