// The process-wide item-effect table: numbers that owned and equipped items change (movement,
// jump, fire rate, reload and swap times, extra magazines, the master reload), behind one mutex,
// usable from any thread. Also the small item rules and the readers of the server's item JSON.
// It does not decide which items a player has: the match load writes the table.
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "base/json_fwd.h"

namespace qz::itens {

// Effect name to value (timed effects of the session, or summed equipment effects).
using Mapa = std::map<std::string, float, std::less<>>;

// The eleven values of a match load, in the table's order.
struct Valores {
    float troca = 0;     // 1: swap bonus
    float recarga = 0;   // 2: reload bonus
    float v3 = 0;        // 3
    uint32_t pentes = 0; // 4: extra magazines, 0 or 1
    float v5 = 0, v6 = 0, v7 = 0;
    float mov = 0; // 8: movement modifier
    float v9 = 0;
    float v10 = 0, v11 = 0;
};

// A copy of the table for readers that need several values at once.
struct Fx {
    int64_t boina = 0; // item id of the equipped beret, 0 for none
    float troca = 0;   // value 1 + equipment effect "WeaponSwapTime"
    float recarga = 0; // value 2
    float v3 = 0;
    uint32_t pentes = 0; // value 4
    float v5 = 0, v6 = 0, v7 = 0;
    float mov = 0; // value 8, the movement modifier
    float v9 = 0;
    float recarga_tempo = 0; // equipment effect "WeaponReloadTime"
    uint8_t mascara = 0;     // fast-reload class mask
};

// Readers; an absent table or name gives 0.
Fx fx();
float tfx(std::string_view nome);
float zab(std::string_view nome);

// Writers of the match load (loader thread) and of the load request (main thread).
void grava_itens(std::vector<int64_t> lista, const Valores& v);
void grava_tfx(Mapa m);
void grava_equip(Mapa zab, int64_t boina, uint8_t mascara);
// The effective item list of the last load.
std::vector<int64_t> lista_efetiva();

// Damage factor of a weapon class: 1 + x for the classes that take the bonus, else 1.
float dano(std::string_view classe, float x);
// Whether the master reload applies to class id c with beret b and fast-reload mask m.
bool mestre(int64_t b, uint8_t m, int64_t c);

// Item ids of a JSON array (integers, or texts holding a decimal integer); anything else is
// skipped, and a non-array gives an empty list.
std::vector<int64_t> da_json(const Json& j);
// Numeric entries of a JSON object as an effect map; anything else gives an empty map.
Mapa tfx_json(const Json& j);
// Item ids of a comma-separated text ("%2C" counts as a comma); bad pieces are skipped.
std::vector<int64_t> lista(std::string_view texto);

// Empties the table (tests only).
void reset_para_teste();

} // namespace qz::itens
