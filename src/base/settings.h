// Values of the build that the game's servers and content decide, in one place. Change them
// here (or through the CMake cache where a line says so) for another deployment.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace qz::settings {

// Built-in web domains, in order of preference; the first is the fallback active domain.
// Lower-case host names. Neutral reserved names until a deployment sets its own.
inline constexpr std::array<std::string_view, 4> dominios = {"jogo-a.test", "jogo-b.test",
                                                             "jogo-c.test", "jogo-d.test"};

// Domain list synchronisation. The Ed25519 public key (64 hex digits) whose private half signs
// every served "/static/dominios.json"; a deployment puts its own here (no private half of this
// placeholder is kept anywhere, so nothing verifies with it until then). Fetched copies longer
// than the cap are refused; each of the two waits of a pass lasts lista_espera_ms.
inline constexpr std::string_view lista_chave =
    "ce87c4d89cfb885ac4e7c1c502a2a0866bf984427e31fc161c63d3cadd017961";
inline constexpr size_t lista_max_corpo = 16384;
inline constexpr long lista_espera_ms = 3500;

// Download path of the Android package when the list does not give one.
inline constexpr std::string_view apk_padrao = "/baixar/QZMobile.apk";

// User agent of every HTTP request of the core.
inline constexpr std::string_view user_agent = "QZMobileNativo/0.1";

// HTTP client limits: connect time-out, a stall time-out (no byte for this long ends the
// request), redirects followed, and the largest body accepted (above the biggest model).
inline constexpr long http_connect_s = 30;
inline constexpr long http_stall_s = 30;
inline constexpr long http_max_redirects = 5;
inline constexpr size_t http_max_body = size_t{256} << 20;
// Idle HTTP clients the asset store keeps, with their open connections, for the next stores
// (the loaders' workers make one store each, again for every fan-out).
inline constexpr size_t asset_agentes_ociosos = 8;

// Hashed assets. The second FNV-1a basis of the address hashes: it must equal the web server's
// (test value until a deployment sets its own; tests/fixtures/qzhash.py reads it from here).
// Map-version tags: the first row whose fragment occurs in the lower-cased, blank-joined
// parameter values adds ("mv", tag). Textures whose "path" equals a listed one get ("cv", "2").
// Both tables are game content; neutral rows that match no real content. qzhash.py parses the
// rows from here too: keep one row per line.
inline constexpr uint32_t hash_base2 = 0x2f0c9b1d;
struct MapaVersao {
    std::string_view fragmento, tag;
};
inline constexpr std::array<MapaVersao, 3> mapa_versoes = {{
    {"qzteste-ilha", "t1"},
    {"qzteste-base", "t2"},
    {"qzteste", "t3"},
}};
inline constexpr std::array<std::string_view, 3> tex_cv2 = {
    "QzTeste/cv2-a.png",
    "QzTeste/cv2-b.png",
    "QzTeste/cv2-c.png",
};

// Map list of the options and the native room controls: internal map names in their fixed
// order (content of the game; a deployment puts its own names here). The default map is the
// eighth entry; the seasonal event's map is played on the default map's geometry.
inline constexpr std::array<std::string_view, 25> mapas = {
    "mapa01", "mapa02", "mapa03", "mapa04", "mapa05", "mapa06", "mapa07", "mapa08", "mapa09",
    "mapa10", "mapa11", "mapa12", "mapa13", "mapa14", "mapa15", "mapa16", "mapa17", "mapa18",
    "mapa19", "mapa20", "mapa21", "mapa22", "mapa23", "mapa24", "mapa25"};
inline constexpr std::string_view mapa_padrao = mapas[7];
inline constexpr std::string_view mapa_natal = "mapa08natal";

// Compressed models: the most vertices and indices one model may declare, summed over its
// parts (parts may share blobs, so the file size alone does not bound the memory a model takes).
inline constexpr uint64_t qzm_max_verts = 2'000'000;
inline constexpr uint64_t qzm_max_indices = 6'000'000;

// glTF-binary models: a file small on the wire can ask for far more through shared meshes,
// materials and accessors (every node may use one big mesh, every channel one big accessor), so
// a model is capped in nodes, materials, vertices, indices and accessor floats read for its
// meshes, and key floats read for its animations.
inline constexpr size_t glb_max_nos = size_t{1} << 16;
inline constexpr size_t glb_max_materiais = 4096;
inline constexpr uint64_t glb_max_vertices = 2'000'000;
inline constexpr uint64_t glb_max_indices = 6'000'000;
inline constexpr uint64_t glb_max_floats = 32'000'000; // every mesh accessor's floats read
inline constexpr uint64_t glb_max_chaves = 4'000'000;

// Decoded images: the largest width and height accepted, whoever decodes, read from the header
// before any pixel buffer is allocated (4096 x 4096 RGBA is 64 MiB; the game asks for textures of
// 512 or 256 a side).
inline constexpr uint32_t img_max_w = 4096;
inline constexpr uint32_t img_max_h = 4096;
// One map in total: decoded texture bytes (a phone's share for textures; a real map's hundred
// 512 x 512 textures take 100 MiB) and triangles built (a real map has a few hundred thousand;
// each costs about 300 bytes across batches and grids).
inline constexpr uint64_t mapa_max_bytes_textura = uint64_t{256} << 20;
inline constexpr uint64_t mapa_max_triangulos = 1'000'000;

// Collision grid and character mover. A map's "never drop" grids ask for a cell limit of 10^9;
// one triangle covering that many 4 m cells would exhaust memory, so the limit is capped here
// (2 km x 2 km of 4 m cells). Coordinates beyond mover_limite metres count as lost, like
// non-finite ones. mover_max_passos caps the horizontal sub-moves of one step when a hostile
// speed would ask for more.
inline constexpr int32_t trigrid_max_celulas = 1 << 18;
// The cell entries of one grid in total (4 bytes each, plus the cells' lists). The largest map
// we can reason about, 500 m across with a quarter of a million collision triangles of about
// two cells each, needs some 500,000; this leaves eight times that. Past it the map load fails.
inline constexpr uint64_t trigrid_max_entradas = uint64_t{1} << 22;
// The collision grids of one map together (movement, shots, hits and one per surface kind of the
// hit model): the bytes their cells take as TriGrid counts them (each cell opened, each entry
// listed), and the surface-kind grids one hit model may ask for. The big fixture map (300 m,
// some 100,000 triangles in each of its movement, shot and hit models) counts 41 MB; 16
// triangles of 2 km x 2 km that share no cell would count 3.3 GB. Past either the map load fails.
inline constexpr uint64_t mapa_max_bytes_grades = uint64_t{128} << 20;
inline constexpr size_t mapa_max_terrenos = 64;
inline constexpr float mover_limite = 1.0e6f;
inline constexpr int mover_max_passos = 64;

// Translation dictionary and fonts: the largest dictionary document read, the memo bound of
// the translator (cleared when it holds more), the largest system font file read, and the
// longest font file path taken from the font service.
inline constexpr size_t i18n_max_bytes = size_t{16} << 20;
inline constexpr size_t i18n_memo_max = 20000;
inline constexpr size_t fonte_max_bytes = size_t{64} << 20;
inline constexpr size_t fonte_max_caminho = 1024;

// Map loading: content tables of the game's catalogue (neutral rows until a deployment sets
// its own). Maps on the cv3 list fetch their models in the third content version; the class
// fix-up gives imported entities of one source class this moving-prop model; one moving prop
// of one map is left out; one map gets twelve invisible barrier triangles in its movement
// grid; rows of the box table copy the shot-collision triangles whose centre lies in the box
// into the movement grid. mapa_max_estados caps the states of one breakable object (the
// renderer's gate keeps the state in 8 bits) and mapa_max_quebraveis the breakable objects of
// one map (so breakable * 256 + state + 1 stays within 32 bits).
inline constexpr std::array<std::string_view, 2> mapa_cv3 = {"qzcv3-porto", "qzcv3-deserto"};
inline constexpr std::string_view mapa_classe_movel = "0x27CAB65B";
inline constexpr std::string_view mapa_modelo_movel = "props/movel/plataforma.qzm";
struct MapaExclusao {
    std::string_view mapa, obj;
};
inline constexpr MapaExclusao mapa_exclusao = {"qzmapa-trem", "props/movel/vagao.obj"};
inline constexpr std::string_view mapa_barreira = "qzmapa-ponte";
// Twelve triangles (nine floats each): two faces of a wall across the bridge's far end, and
// its two ends, as a closed slab 0.5 thick.
inline constexpr std::array<float, 108> mapa_barreira_tris = {
    -20, 0,  60,    20,  0,  60,    20,  30, 60,    -20, 0,  60,    20,  30, 60,    -20, 30, 60,
    -20, 0,  60.5f, 20,  30, 60.5f, 20,  0,  60.5f, -20, 0,  60.5f, -20, 30, 60.5f, 20,  30, 60.5f,
    -20, 0,  60,    -20, 30, 60,    -20, 30, 60.5f, -20, 0,  60,    -20, 30, 60.5f, -20, 0,  60.5f,
    20,  0,  60,    20,  30, 60.5f, 20,  30, 60,    20,  0,  60,    20,  0,  60.5f, 20,  30, 60.5f,
    -20, 30, 60,    20,  30, 60,    20,  30, 60.5f, -20, 30, 60,    20,  30, 60.5f, -20, 30, 60.5f,
    -20, 0,  60,    20,  0,  60.5f, 20,  0,  60,    -20, 0,  60,    -20, 0,  60.5f, 20,  0,  60.5f};
struct MapaCaixa {
    std::string_view mapa;
    float min[3], max[3];
};
inline constexpr std::array<MapaCaixa, 5> mapa_caixas = {{
    {"qzmapa-ponte", {-30, -5, -10}, {30, 40, 10}},
    {"qzmapa-ponte", {-5, -5, 40}, {5, 20, 70}},
    {"qzcv3-porto", {100, 0, 100}, {140, 25, 160}},
    {"qzcv3-porto", {-60, 0, -20}, {-20, 15, 20}},
    {"qzmapa-trem", {-200, -10, -4}, {200, 12, 4}},
}};
inline constexpr size_t mapa_max_estados = 256;
inline constexpr size_t mapa_max_quebraveis = size_t{1} << 20;

// Match start-up and loading (content of the game; neutral rows until a deployment sets its
// own). The character code table maps the nine code names a link or a switch may use to their
// character ids; the built-in default map of start-up is the options' default map.
struct CharaCodigo {
    std::string_view nome;
    int64_t id;
};
inline constexpr std::array<CharaCodigo, 9> chara_codigos = {{
    {"swat_m1", 601001},
    {"swat_m2", 601002},
    {"swat_m3", 601003},
    {"swat_m4", 601004},
    {"swat_m5", 601005},
    {"swat_f1", 602001},
    {"swat_f2", 602002},
    {"swat_f3", 602003},
    {"swat_f4", 602004},
}};
// A contract file larger than this is not a contract (the lobby writes a few kilobytes).
inline constexpr size_t partida_max_bytes = size_t{1} << 20;

// The built-in variant rifle (weapon key "ak47"): its display name and model path are game
// content; neutral values until a deployment sets its own.
inline constexpr std::string_view rifle_variante_nome = "Rifle V";
inline constexpr std::string_view rifle_variante_modelo = "Weapon/RifleV/RifleV.q8s";

// Third-person clip folders named in the rig packs' match lists: the variant rifle's folder in
// the second rifle pack and the basic handgun's in the handgun pack (content of the packs;
// neutral values until a deployment sets its own).
inline constexpr std::string_view rifle_variante_pasta = "riflev";
inline constexpr std::string_view pistola_pasta = "k5";

// Weapon models fetched in the second content version ("c" = "2" on the model request): game
// content, one entry (the variant rifle's model until a deployment sets its own).
inline constexpr std::array<std::string_view, 1> arma_c2 = {rifle_variante_modelo};

// The escape mode's dinosaur kinds 0 to 3: display name, model (a scene path under "Chara/")
// and clip pack. Game content; neutral values until a deployment sets its own. The fixture
// content generator reads the rows from here: keep one row per line.
struct DinoConteudo {
    std::string_view nome, modelo, pacote;
};
inline constexpr std::array<DinoConteudo, 4> dinos = {{
    {"Dino A", "Chara/DinoA/DinoA.Q8S", "DinoA/Chara_DinoA.q8AnimPack"},
    {"Dino B", "Chara/DinoB/DinoB.Q8S", "DinoB/Chara_DinoB.q8AnimPack"},
    {"Dino C", "Chara/DinoC/DinoC.Q8S", "DinoC/Chara_DinoC.q8AnimPack"},
    {"Dino D", "Chara/DinoD/DinoD.Q8S", "DinoD/Chara_DinoD.q8AnimPack"},
}};

// The world loader's extra upper-body clip requests (one per weapon animation set, body and
// pack; a real match makes a few dozen). A hostile weapon table could name thousands of packs,
// each a download: past this many the rest are left out, with one log line.
inline constexpr size_t tronco_max_pedidos = 512;

// Characters one match loads: two built-in ones and one per player, so a full room stays far
// below this; a hostile player list could name thousands, each a model download. Past this
// many the rest are left out, with one log line.
inline constexpr size_t personagens_max = 128;

// The kill-cam recorder keeps pose samples of at most this many players (a room holds a few
// dozen); ids the server invents beyond that are not recorded.
inline constexpr size_t kc_max_jogadores = 256;

// The account file holds a nick, a token and a device id: anything larger is not an account.
inline constexpr size_t conta_max_bytes = size_t{16} << 10;

// Game-server connection: the largest text or binary message accepted (checked while it
// arrives; beyond it the connection is closed with 1009), and the deepest nesting a server
// message may have before it is parsed.
inline constexpr size_t ws_max_msg = size_t{1} << 20;
inline constexpr uint32_t ws_max_nivel = 64;
// Its time-outs: a message that stops arriving halfway (no byte for `ws_parado_ms`) and a
// server that sends nothing while a match is played (no whole message for `ws_ocioso_ms`) end
// the connection with an error, which the game turns into its reconnect; a close waits at most
// `ws_fecho_ms` for the server's answer before the socket is cut.
inline constexpr long ws_parado_ms = 15000;
inline constexpr long ws_ocioso_ms = 30000;
inline constexpr long ws_fecho_ms = 500;

// Multiplayer session: the mail domain of the developer registration switch (a test domain that
// receives no mail), and how many lobby messages wait for the menu screens before the oldest
// is dropped (the screens take them every frame; a session left without screens must not grow).
inline constexpr std::string_view registro_dominio = "registro.qz.test";
inline constexpr size_t lobby_fila_max = 64;

// A match's roster as the session keeps it. Each other player costs a character load and a body
// per frame, so the tables keyed by server ids (other players, kill counts, bots, tags) hold at
// most this many ids, and the weapons to load at most the second count; a server that names
// more is answered with one log line and the rest are ignored. The kept extra result messages
// (ranked, event) wait for the match's end: only the last ones matter.
inline constexpr size_t partida_max_jogadores = 64;
inline constexpr size_t partida_max_armas = 128;
inline constexpr size_t partida_max_resultados = 16;
inline constexpr size_t partida_max_zonas = 32;
// The session's event queues for the game loop (own weapon drops and picks, own loot pick-ups):
// the loop drains them every frame, so only a server outrunning it fills one; the oldest go.
inline constexpr size_t sessao_max_eventos = 256;
// The results screen lists a match's rewards one row each; past this many the rows lie far
// below the screen's end, so the rest are not drawn.
inline constexpr size_t resultado_max_premios = 32;
// Texts from the server are laid out every frame they show: a player's nick, a chat line's text
// and a feed line are cut to these many characters when they arrive.
inline constexpr size_t nick_max_caracteres = 32;
// A room's title from the room list or the room, in characters, cut when it arrives.
inline constexpr size_t sala_titulo_max_caracteres = 64;
inline constexpr size_t chat_max_caracteres = 200;
inline constexpr size_t feed_max_caracteres = 256;
// Fingers the game keeps track of at once: a host that starts touches and never ends them
// makes the oldest one that has not ended go, as if cancelled.
inline constexpr size_t toques_max = 20;

// Battle royale: red-zone strikes come as a count the server chooses, and each one is computed
// and kept every frame until it falls, so a count past this one is taken as this one; ground
// loot is capped like the dropped weapons (a server naming more is ignored past the cap).
inline constexpr uint64_t royale_max_bombas = 256;
inline constexpr size_t royale_max_itens = 2048;

// The maps the room lobby's create action keeps a mode on (content of the game: a deployment
// puts its own names here). Domination plays on two maps (the second is its default), the bomb
// mode on sixteen (compared without ASCII case; its default is the default map of `mapas`),
// the seasonal event on the default map and its seasonal variant (`mapa_natal`, the default),
// the dinosaur escape on three creature maps (the third is its default).
inline constexpr std::array<std::string_view, 2> mapas_dom = {"mapa-dom1", "mapa-dom2"};
inline constexpr std::array<std::string_view, 16> mapas_bomba = {
    "mapa01", "mapa02", "mapa03", "mapa04", "mapa05", "mapa06", "mapa07", "mapa08",
    "mapa09", "mapa10", "mapa11", "mapa12", "mapa13", "mapa14", "mapa15", "mapa16"};
inline constexpr std::array<std::string_view, 3> mapas_fuga = {"mapa-fuga1", "mapa-fuga2",
                                                               "mapa-fuga3"};

// JSON from outside: the largest document the one reader takes (a parsed tree takes about twenty
// times its text in memory; the largest real catalog is a few hundred kilobytes) and the
// deepest nesting of arrays and objects (real documents stay below ten levels).
inline constexpr size_t json_max_bytes = size_t{8} << 20;
inline constexpr uint32_t json_max_nivel = 64;

// Tag rules: judging one weapon walks each name pattern of the rule over the weapon's name, at
// most (pattern bytes + 1) x (name characters + 1) steps. A rule of more than tag_max_padroes
// patterns, or whose patterns together cost more than tag_max_passos for the weapon at hand, has
// its name patterns refused (they find no name, one log line per rule); its slots, classes and
// attachments still hold. Real rules hold a few short patterns: some thousands of steps.
inline constexpr size_t tag_max_padroes = 256;
inline constexpr uint64_t tag_max_passos = uint64_t{1} << 20;

// The player's own small files (options, account, touch layouts, load estimate): larger ones
// are not ours and are read as missing.
inline constexpr size_t arquivo_local_max = size_t{1} << 20;

// Weapons on the ground: a match has a few dozen players, so a list this long only comes from
// a server gone wrong, and further drops are ignored.
inline constexpr size_t wdrop_max = 512;

// Weapon-skin effects: entities resolved per item id and kept; past this many different ids the
// cache starts again (each entry is cheap to resolve once more).
inline constexpr size_t wfx_cache_max = 4096;

// Pictures the HUD fetches on demand (item pictures, scopes, minimaps, loading pictures): at
// most this many fetches run at once per HUD, and a HUD takes at most this many different keys
// (later ones stay missing pictures): a server naming ever new items cannot grow either without
// bound.
inline constexpr uint32_t hud_pedidos_max = 4;
inline constexpr size_t hud_chaves_max = 512;

// The loading picture of a map whose own picture is missing: a map number (the "mapimg" asset of
// that uid) or another picture (a path beginning "/" is a static file, any other a "tex" asset).
// Game content: rows for the fixture maps and one of each kind until a deployment sets its own.
// The fixture content generator reads the rows from here: keep one row per line.
struct CargaFigura {
    std::string_view mapa;
    uint32_t numero = 0; // 0: the path below
    std::string_view caminho;
};
inline constexpr std::array<CargaFigura, 4> carga_figuras = {{
    {"teste", 7, ""},
    {"grande", 12, ""},
    {"mapa-dom1", 0, "/static/game/hud/minimap/teste.png"},
    {"mapa-fuga1", 0, "World/teste/Images_NoText/Carga_teste.q8i"},
}};
// The one map whose loading pictures begin with the lower-case "load".
inline constexpr std::string_view carga_minusculo = "mapa-fuga2";

// Background jobs: how long the end of the process waits for running jobs to see their stop
// (a download sees it within about a second).
inline constexpr long jobs_espera_fim_ms = 15000;

} // namespace qz::settings
