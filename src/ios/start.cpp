// The start-up entry point: from the contract file the host wrote to a running game object.
// Main thread, with the host's GL context current.

#include <charconv>
#include <filesystem>
#include <fstream>
#include <limits>

#include "app/app.h"
#include "base/clock.h"
#include "base/log.h"
#include "base/settings.h"
#include "base/utf8.h"
#include "gfx/gpu.h"
#include "ios/jogo.h"
#include "ios/qz_ios.h"
#include "match/natal.h"
#include "match/partida.h"
#include "net/dominios.h"
#include "platform/gl.h"
#include "store/opcoes.h"
#include "ui/i18n.h"

namespace qz::ios {
namespace {

// The contract file, read whole (a file far larger than any lobby writes is refused unread).
std::optional<partida::Contrato> le_contrato(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    if (!f) return std::nullopt;
    std::string t;
    char buf[8192];
    while (f.read(buf, sizeof buf) || f.gcount() > 0) {
        t.append(buf, static_cast<size_t>(f.gcount()));
        if (t.size() > settings::partida_max_bytes) return std::nullopt;
    }
    if (f.bad()) return std::nullopt;
    // Text that is not UTF-8 is no contract: nothing in it could be trusted to mean anything.
    if (utf8_lossy(t) != t) return std::nullopt;
    return partida::Contrato::parse(t);
}

bool existe(const std::string& path) {
    std::error_code ec;
    return std::filesystem::exists(path, ec);
}

// Bots of a local match: an unsigned decimal (one leading "+"), 0 giving 1 and anything above
// 15 giving 15; nothing for a value that is not such a number.
std::optional<uint32_t> bots_de(std::string_view s) {
    if (s.starts_with('+')) s.remove_prefix(1);
    if (s.empty() || s.front() == '+' || s.front() == '-') return std::nullopt;
    for (char c : s)
        if (c < '0' || c > '9') return std::nullopt;
    uint64_t v = 0;
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec == std::errc::result_out_of_range)
        v = std::numeric_limits<uint64_t>::max();
    else if (ec != std::errc() || p != s.data() + s.size())
        return std::nullopt;
    return static_cast<uint32_t>(std::clamp<uint64_t>(v, 1, 15));
}

// The contract's touch layout against the one the page gave last time and the player's own.
void adota_layout(app::App& a, const partida::Contrato& c) {
    const std::string texto = c.lay.json().dump();
    std::optional<Json> guardado;
    if (auto t = opcoes::le_arquivo(a.cache_dir + "/toque_web.json")) {
        Json d = Json::parse(*t, nullptr, false);
        if (!d.is_discarded()) guardado = std::move(d);
    }
    const bool mudou = !guardado || Json::parse(texto, nullptr, false) != *guardado;
    if ((!c.lay.vazio() && mudou) || !existe(a.cache_dir + "/toque_lay.json")) a.input.lay = c.lay;
    opcoes::grava(a.cache_dir + "/toque_web_atual.json", texto);
}

// Joining a server match: the connection and the session arrive with the networking code; the
// game waits on the joining caption meanwhile.
void entra_na_partida(app::App& a, const partida::Contrato&) {
    std::error_code ec;
    std::filesystem::create_directories(a.cache_dir + "/partida", ec);
    a.front = 1;
    a.load_text = "Entrando na partida...";
}

void partida_local(app::App& a, const partida::Contrato& c) {
    auto n = c.param("blue");
    if (!n) n = c.param("bots");
    if (n)
        if (auto b = bots_de(*n)) a.bots_n = *b;
    a.front = 2;
    const std::string mapa =
        natal::base(c.param("map").value_or(std::string(settings::mapa_padrao)));
    a.chara_env = c.param("chara").value_or("");
    a.parts_env = nullptr;
    if (auto p = c.param("parts")) {
        Json d = Json::parse(*p, nullptr, false);
        if (!d.is_discarded()) a.parts_env = std::move(d);
    }
    a.start_load(mapa, c.param("weapon"), {});
}

int32_t start(const char* dir_c, const char* contrato_c, float w, float h, float scale) {
    if (!dir_c || !contrato_c) return 0;
    const std::string dir = utf8_lossy(dir_c);
    const std::string caminho = utf8_lossy(contrato_c);
    if (!le_contrato(caminho)) return 0; // the log is not open yet: nothing to say where

    log_arquivo(dir);
    dominios::init(dir);
    i18n::ativar(i18n::Dict{});

    const gl::Gl gl = gl::carrega();
    auto gpu = gfx::Gpu::novo(gl); // logs "GPU: ..." with the renderer's name
    if (!gpu) {
        log("shader: {}", gpu.error());
        return 0;
    }

    const std::string cache = dir + "/cache";
    {
        std::error_code ec;
        std::filesystem::create_directories(cache, ec);
    }
    std::unique_ptr<app::App> a = app::App::novo(cache, std::string(settings::mapa_padrao));
    a->screen_w = w;
    a->screen_h = h;

    if (auto c = le_contrato(caminho); !c) {
        log("partida.json invalido: {}", Json(caminho).dump());
    } else {
        if (auto host = dominios::host_de(c->url))
            if (auto d = dominios::dominio_de(*host, dominios::lista().d)) dominios::com(*d);
        if (!c->lang.empty() && c->lang != "pt") i18n::carregar(cache, c->lang);
        adota_layout(*a, *c);
        if (a->opcoes.toque.is_object() && !a->opcoes.toque.empty() &&
            !existe(dir + "/toque_novo.json")) {
            a->opcoes.toque = Json::object();
            a->opcoes.save(cache);
        }

        std::string recusa;
        const bool net = c->param("net").has_value();
        if (c->param("watch"))
            recusa = "Assistir partida ainda não está no app nativo.";
        else if (const std::string modo = c->param("mode").value_or("dm");
                 net && !partida::modo_ok(modo))
            recusa = fmt::format("O modo {} ainda não está no app nativo.", modo);

        const double agora = clock::mono();
        a->carga.inicio();
        // The record goes in before the match starts loading: the load reads the link's
        // weapons, rules, items and options from it.
        partida::Contrato contrato = *c;
        a->contract = app::Partida{
            .contrato = std::move(*c),
            .contract_path = caminho,
            .finish_msg = recusa,
            .link_start = agora,
            .finish_at = recusa.empty() ? std::nullopt : std::optional<double>(agora + 3.0),
            .delete_contract = true,
            .hybrid_done = false,
        };
        if (recusa.empty()) {
            if (net)
                entra_na_partida(*a, contrato);
            else
                partida_local(*a, contrato);
        }
    }

    a->upload(*gpu);
    Jogo j;
    j.gpu = std::make_unique<gfx::Gpu>(std::move(*gpu));
    j.app = std::move(a);
    j.w = w;
    j.h = h;
    j.scale = scale;
    instala(std::move(j));
    return 1;
}

} // namespace
} // namespace qz::ios

extern "C" QZ_EXPORT int32_t qz_ios_start(const char* dir, const char* contrato, float w, float h,
                                          float scale) {
    return qz::ios::start(dir, contrato, w, h, scale);
}
