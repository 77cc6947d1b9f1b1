// The translation dictionary of the interface texts: one process-wide dictionary behind a
// mutex, activated at start-up and replaced by the loader thread; `tr` runs on the main thread.
// Does not draw or measure text (see text.h) and keeps no per-language files of its own.
#pragma once
#include <atomic>
#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/bytes.h"
#include "base/res.h"

namespace qz::asset {
class Assets;
}

namespace qz::i18n {

// One key with "{}" holes: the text before the first hole, the texts after each hole.
struct Padrao {
    std::string prefixo;
    std::vector<std::string> pecas;
    std::vector<std::string> traducao; // the translation split at its "{}" holes
    size_t literal = 0;                // prefix plus pieces, in bytes
};

// A text handed back by `tr`: a view of the caller's own text when nothing applied (no copy
// is made), or the translation it owns. Like any view, it must not outlive the text given.
class Texto {
  public:
    explicit Texto(std::string_view original) : v_(original) {}
    explicit Texto(std::string traducao) : own_(std::move(traducao)), traduzido_(true) {}
    std::string_view str() const { return traduzido_ ? std::string_view(own_) : v_; }
    operator std::string_view() const { return str(); }
    bool traduzido() const { return traduzido_; }

  private:
    std::string_view v_;
    std::string own_;
    bool traduzido_ = false;
};

// Fetches a static file by its path ("/static/..."); the asset store in the game.
using Busca = std::function<Res<Bytes>(std::string_view path)>;

struct Dict {
    struct Hash {
        using is_transparent = void;
        size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
    };
    template <class V> using Mapa = std::unordered_map<std::string, V, Hash, std::equal_to<>>;

    std::string lang = "pt";
    std::vector<Padrao> padroes; // longest literal first
    Mapa<std::string> exatas;
    // Whole input text -> translation (none = unchanged); emptied when it outgrows its bound.
    Mapa<std::optional<std::string>> memo;

    bool vazio() const { return exatas.empty() && padroes.empty(); }

    // Downloads "/static/i18n/<lang>.json" through the asset store; the empty "pt"
    // dictionary on any failure.
    static Dict load(asset::Assets& assets, std::string_view lang);
    // The same with any fetch function.
    static Dict carrega(std::string_view lang, const Busca& busca);
    // Builds a dictionary from key/translation pairs in document order.
    static Dict from_map(std::string lang,
                         std::span<const std::pair<std::string, std::string>> entradas);
    // Parses a dictionary document: one JSON object whose values are all texts.
    static Res<std::vector<std::pair<std::string, std::string>>> le(ByteView doc);

    // Translation of a trimmed text: an exact entry, else the first pattern that matches.
    std::optional<std::string> tr1(std::string_view texto) const;
};

// True while the current dictionary has entries; set before the dictionary is replaced.
extern std::atomic<bool> ATIVO;

// Makes `d` the current dictionary, dropping the previous one and its memo.
void ativar(Dict d);

// The interface text `s` in the current language (see Texto for the no-copy case).
Texto tr(std::string_view s);

// Pattern matcher: does `resto` (the text after a pattern's prefix) match `pecas`, with every
// hole taking at least one character and the earliest captures as short as possible? Fills
// `caps` with one capture per hole on success. Bounded cost: no backtracking.
bool casa(std::span<const std::string> pecas, std::string_view resto,
          std::vector<std::string_view>& caps);

// The loader thread: Dict::load then ativar, detached, with its own asset store in `cache_dir`.
// The last loader to finish wins.
void carregar(std::string cache_dir, std::string lang);

// Entries in the current dictionary's memo (diagnostics and tests).
size_t memo_tamanho();

} // namespace qz::i18n
