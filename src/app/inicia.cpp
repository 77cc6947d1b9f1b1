// Start-up's decisions on the contract the host handed over: the active domain, the dictionary,
// the touch layout, a refusal, and then joining a server match or loading a local one. Main
// thread.
#include <filesystem>

#include "app/app.h"
#include "base/clock.h"
#include "base/json.h"
#include "base/log.h"
#include "base/settings.h"
#include "match/natal.h"
#include "net/dominios.h"
#include "net/net.h"
#include "ui/i18n.h"

namespace qz::app {
namespace {

bool existe(const std::string& path) {
    std::error_code ec;
    return std::filesystem::exists(path, ec);
}

// The contract's touch layout against the one the page gave last time and the player's own.
void adota_layout(App& a, const partida::Contrato& c) {
    const std::string texto = c.lay.json().dump();
    std::optional<Json> guardado;
    if (auto t = opcoes::le_arquivo(a.cache_dir + "/toque_web.json")) {
        if (auto d = json::le(*t)) guardado = std::move(*d);
    }
    const bool mudou = !guardado || Json::parse(texto, nullptr, false) != *guardado;
    if ((!c.lay.vazio() && mudou) || !existe(a.cache_dir + "/toque_lay.json")) a.input.lay = c.lay;
    opcoes::grava(a.cache_dir + "/toque_web_atual.json", texto);
}

// The local match's map, weapon, character and parts, read from the link once.
world::Pedido pedido_local(const partida::Contrato& c) {
    world::Pedido p;
    p.map = natal::base(c.param("map").value_or(std::string(settings::mapa_padrao)));
    p.weapon = c.param("weapon");
    p.chara = c.param("chara").value_or("");
    if (auto t = c.param("parts")) {
        if (auto d = json::le(*t)) p.parts = std::move(*d);
    }
    // Slot weapons, items and room rules: App::start_load reads them from the stored contract.
    return p;
}

} // namespace

void App::entra(const partida::Contrato& c) {
    // The lobby page's session lives in a folder of its own: its account never replaces the
    // device's.
    const std::string dir = cache_dir + "/partida";
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    front = Frente::Online;
    const std::string nick = c.param("nick").value_or("Jogador");
    auto [url, bk] = c.destino();
    net::CROSS.store(c.cross);
    Json ola = net::resume(c.sid, c.tok, nick, c.dev,
                           bk ? std::optional<std::string_view>(*bk) : std::nullopt);
    online::Online s =
        online::Online::novo(dir, conta::Account{.nick = nick, .tok = c.tok, .dev = c.dev},
                             net::Net::connect(url, std::move(ola)));
    s.chara = c.param("chara").value_or("");
    if (auto t = c.param("parts"))
        if (auto d = json::le(*t)) s.parts = std::move(*d);
    s.sid = c.sid;
    s.url = std::move(url);
    s.battle_key = std::move(bk);
    s.mode = c.param("mode").value_or("dm");
    // A resume is on its way: the welcome puts the session back into its match ("ingame"), and
    // the join watch gives up on a join that never completes or lands in another session.
    s.phase = {online::SessionPhase::Resuming, {}};
    online = std::move(s);
    load_text = "Entrando na partida...";
}

void App::inicia(const std::string& caminho, std::optional<partida::Contrato> contrato) {
    if (!contrato) {
        log("partida.json invalido: {}", Json(caminho).dump());
        return;
    }
    const partida::Contrato& c = *contrato;
    if (auto host = dominios::host_de(c.url))
        if (auto d = dominios::dominio_de(*host, dominios::lista().d)) dominios::com(*d);
    if (!c.lang.empty() && c.lang != "pt") i18n::carregar(cache_dir, c.lang);
    adota_layout(*this, c);
    // Touch edits the page never took back are dropped, so the page's layout is the one in force.
    const std::filesystem::path dados = std::filesystem::path(cache_dir).parent_path();
    if (opcoes.toque.is_object() && !opcoes.toque.empty() &&
        !existe((dados / "toque_novo.json").string())) {
        opcoes.toque = Json::object();
        opcoes.save(cache_dir);
    }

    std::string recusa = partida::recusa(c);
    const bool net = c.param("net").has_value();
    const double agora = clock::mono();
    carga.inicio();

    // The record goes in before the match starts loading: the load reads the link's options
    // from it.
    std::optional<world::Pedido> pedido;
    uint32_t bots = training_bots;
    if (recusa.empty() && !net) {
        pedido = pedido_local(c);
        auto n = c.param("blue");
        if (!n) n = c.param("bots");
        if (n)
            if (auto b = partida::bots_de(*n)) bots = *b;
    }
    web_opt_.reset(); // the contract's options join the effective ones
    hud_opts_.reset();
    match.contract = Ficha{
        .contrato = std::move(*contrato),
        .contract_path = caminho,
        .finish_msg = recusa,
        .link_start = agora,
        .finish_at = recusa.empty() ? std::nullopt : std::optional<double>(agora + 3.0),
        .delete_contract = true,
        .hybrid_done = false,
    };
    if (!recusa.empty()) return;
    if (net) {
        entra(match.contract->contrato);
        return;
    }
    training_bots = bots;
    front = Frente::Treino;
    start_load(std::move(*pedido));
}

} // namespace qz::app
