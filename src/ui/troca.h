// The in-match weapon loadout menu ("TROCAR ARMAS"): its record (open flag, option lists, the
// choice per slot list, tabs, grid scroll, finger drag), its taps ("sw:" ids) and drawing, the
// catalogue job that builds the option lists with the local history "troca_armas.json", and the
// loader job that loads a confirmed choice. The record lives on the main thread; the two jobs own
// copies of their inputs and answer through channels the record polls without waiting.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/chan.h"
#include "base/json.h"
#include "content/chara.h"
#include "content/weapon/weapon.h"
#include "sim/fp/kit.h"

namespace qz::asset {
class Assets;
}
namespace qz::ui {
struct Ui;
}
namespace qz::hud {
struct Hud;
}

namespace qz::troca {

inline constexpr size_t n_listas = 5; // primary, secondary, melee, throwing, special
inline constexpr std::string_view arquivo_hist = "troca_armas.json";
// The weapon a room with the "knuckle" rule hands out in every changed slot.
inline constexpr std::string_view soco = "323001";

struct Rect {
    float x = 0, y = 0, w = 0, h = 0;
    // Bounds inclusive; an area that was never drawn (width 0) holds nothing.
    bool tem(float px, float py) const {
        return w > 0 && px >= x && px <= x + w && py >= y && py <= y + h;
    }
};

// A finger drag over the tab strip (axis 0, along x) or the card grid (axis 1, along y).
struct Arrasto {
    bool ativo = false;
    uint64_t id = 0;
    uint8_t eixo = 0;
    float ultimo = 0;
    float resto = 0;
};

// One weapon the player may pick.
struct Opt {
    std::string key;                // equip and history identity: short id, catalogue id or name
    std::string name;               // shown on the card
    std::string_view class_ = "ar"; // "ar", "smg", "sniper", "shotgun" or "mg"
    int64_t item = 0;               // shop item number; 0 for none
    // The item number in decimal when it is positive, else the key: what the server is told and
    // what two options must not share within a list.
    std::string identidade() const;
    bool operator==(const Opt&) const = default;
};

using Listas = std::array<std::vector<Opt>, n_listas>;
using Atuais = std::array<std::optional<std::string>, n_listas>;
using Escolha = std::array<std::optional<Opt>, n_listas>;

// The primary class of an item number, from its thousands within (n mod 100000); none for the
// thousands of no class and for negative numbers.
std::optional<std::string_view> classe_do_item(int64_t n);

// Two weapon keys are the same weapon when they differ at most in ASCII letter case.
bool mesma(std::string_view a, std::string_view b);

// ---- The catalogue job ----

// What the job gets when the menu opens; it owns these copies.
struct Pedido {
    std::string dir;              // data directory: the asset store's and the history's
    std::string sub;              // the room's special rule ("sniper", "shotgun" restrict here)
    std::vector<std::string> ban; // banned primary classes
    std::string tag;              // tag rule name; empty for none
    bool tem_regras = false;      // the room restricts weapons: the history is left alone
    std::vector<std::string> own; // owned weapon names, account order
    Atuais atual;                 // held weapon per slot list
};

// The job's one message: the five lists and the history document (always an object).
struct Opcoes {
    Listas listas;
    Json hist;
};

// The history document in `texto`: an object, or an empty object for anything else (missing
// file, bad JSON, another root).
Json hist_de(std::string_view texto);
// The history of `dir`'s "troca_armas.json" as above.
Json hist_le(const std::string& dir);
// Writes `hist` compact to `dir`'s "troca_armas.json", replacing it as every player file is
// replaced; nothing for an empty `dir`. Errors are logged and otherwise ignored.
void hist_grava(const std::string& dir, const Json& hist);
// The job's history update of the offered `keys` at `agora_ms` (ms since 1970): new keys are
// stamped in "t" (only when "ids" existed), stamps older than 7 days go, "ids" gains the new
// keys in order.
void hist_marca(Json& hist, const std::vector<std::string>& keys, uint64_t agora_ms);
// A confirmation's use count of `key`: "u"[key] becomes n + 1 when it held a non-negative whole
// number n, else 1. A null document or a "u" that is no object becomes an object.
void hist_usa(Json& hist, std::string_view key);

// A static document of the store (the weapons catalogue and tables the jobs read), parsed; none
// when it cannot be fetched or read.
std::optional<Json> documento(asset::Assets& a, std::string_view nome);

// The option the catalogue makes of candidate `nome`: a built-in weapon by its lower-cased name
// (not the bomb), else the first entry of `catalogo`["weapons"] whose "id" is the lower-cased
// name or whose "key" lower-cases to it; the slot list goes with it. None for "c4" and names
// that match nothing. `catalogo` may be null.
std::optional<std::pair<size_t, Opt>> opcao_de(const Json* catalogo, std::string_view nome);
// The five lists from the candidates (held weapons, then owned), under the room rules of `p`,
// without repeated identities. `regra` is the room tag's rule when there is one.
Listas monta(const Pedido& p, const Json* catalogo, const std::optional<Json>& regra);

// ---- The loader job ----

// One loaded weapon of a confirmed choice.
struct Segundo {
    weapon::WStats stats;
    std::optional<chara::CharaData> model; // the attachments' model
    fp::KitRef kit;
    std::shared_ptr<const chara::CharaData> shared; // third-person model
};
struct LoadoutEntry {
    size_t category = 0; // slot list: 0 primary, 1 secondary, 2 melee, 3 and up other slots
    weapon::WStats stats;
    std::optional<chara::CharaData> model; // the attachments' model
    fp::KitRef kit;
    std::shared_ptr<const chara::CharaData> shared; // third-person model
    std::optional<Segundo> second;                  // the dual-wield version
};
using Lote = std::vector<LoadoutEntry>;

// What the loader needs: the data directory, (slot list, weapon key) pairs in slot order, the
// arms' clip sets and name for the kits, and the texture size limit.
struct Carga {
    std::string dir;
    std::vector<std::pair<size_t, std::string>> pares;
    std::vector<anim::ClipRef> clips_fp, clips_3p;
    std::string braco = "SWAT_Male";
    uint32_t max_tex = 512;
};

// The loader's work, on the calling thread: per pair the weapon (a plain variant through its
// base weapon) with its model and kit, and its dual-wield version for slots 1 and 2. Pairs that
// name no weapon are left out.
Lote carrega(const Carga& c);

// A tab: the slot list all its items belong to (none for the history tabs), its items as
// (slot list, option index), its id and label.
struct Aba {
    std::optional<size_t> slot;
    std::vector<std::pair<size_t, size_t>> itens;
    std::string id;
    std::string_view rotulo;
};

struct Troca {
    bool aberta = false;
    bool tem_regras = false;
    bool nova_aba = false;
    std::string dir;
    Receiver<Opcoes> rx_opcoes;
    std::optional<Listas> listas;
    Atuais atual;
    Json hist = Json::object();
    std::string aba;
    std::array<uint32_t, n_listas> escolha{};
    uint32_t n_own = 0; // owned weapons when it was opened
    Json conta;         // the account document they were counted from
    uint32_t rolagem_abas = 0, max_abas = 0;
    uint32_t rolagem_grade = 0, max_grade = 0;
    Rect area_abas, area_grade; // where the last draw put them
    float passo_aba = 0, passo_linha = 0;
    Arrasto arrasto;
    // What the window keeps from frame to frame, so that drawing it allocates nothing once
    // warm: its tabs, their widths, a fitted text, the item pictures' keys.
    std::vector<Aba> abas_;
    std::vector<float> larguras_;
    std::string texto_;
    std::unordered_map<int64_t, std::string> chaves_item_;
    // A confirmed choice that changed something, until the frame applies it.
    std::optional<Escolha> aplicada;
    // The loader of that choice, the batch it sent and not yet applied, and whether to apply
    // it as soon as no load is running.
    Receiver<Lote> rx_armas;
    std::optional<Lote> troca_batch;
    bool troca_apply = false;

    static Troca nova(std::string dir) {
        Troca t;
        t.dir = std::move(dir);
        return t;
    }

    // Starts the catalogue job; it sends one message on `tx` and ends.
    static void abrir(Pedido p, Sender<Opcoes> tx);
    // Starts the loader job for `c` (nothing without pairs); it sends one batch on `tx`.
    static void carregar(Carga c, Sender<Lote> tx);

    // Closes the window: the choice in progress is dropped with the catalogue's channel and the
    // drag.
    void fecha();
    // Takes the catalogue's message when it arrived: lists, history, highlighted options from
    // the pending choice (else the held weapons), the first tab. True when it arrived.
    bool recebe();
    // The tabs of the current lists: most used, new, the five primary classes, the four other
    // lists; each only with items.
    std::vector<Aba> abas() const;
    // The same into `r`, on the storage its tabs already have (the window's every frame).
    void abas_em(std::vector<Aba>& r) const;
    // A tapped "sw:" id (other ids and "sw:ok" do nothing here).
    void tap(std::string_view id);
    // Moves the first visible tab by `passo`, within 0..max_abas.
    void rola(int64_t passo);
    // The highlighted option of each list, none where the index is outside its list.
    Escolha escolhas() const;
    // The (slot list, weapon key) pairs of `aplicada` that differ from the held weapons; every
    // key is "323001" under the room rule `sub` "knuckle".
    std::vector<std::pair<size_t, std::string>> pares(std::string_view sub) const;
    // Draws the open window and registers its regions; takes the lists first when they arrive.
    void draw(ui::Ui& u, hud::Hud& hud, float escala);
};

} // namespace qz::troca
