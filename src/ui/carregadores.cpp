// The HUD's on-demand pictures: requests from the main thread, a queue per HUD drained by at
// most settings::hud_pedidos_max workers of the job pool, each with its own asset store. A
// worker shares only the queue and the HUD's two senders; it ends when the queue is empty, the
// HUD is gone (its image receiver dropped) or the process ends.
#include <algorithm>
#include <deque>
#include <mutex>

#include <fmt/format.h>

#include "base/arquivo.h"
#include "base/jobs.h"
#include "base/json.h"
#include "base/settings.h"
#include "content/imagem.h"
#include "store/asset.h"
#include "ui/hud.h"
#include "ui/recursos.h"

namespace qz::hud {

// One fetch as a worker runs it: the store, the image sender, the calibration sender.
using Tarefa =
    std::move_only_function<void(asset::Assets&, const Sender<ImageMsg>&, const Sender<Cal>&)>;

struct Fila {
    std::string dir;
    Sender<ImageMsg> img;
    Sender<Cal> cal;
    std::mutex m;
    std::deque<Tarefa> tarefas;
    uint32_t ativos = 0;
};

namespace {

// Pictures from the server are measured before they are decoded.
constexpr imagem::Limite limite{.max_w = 4096, .max_h = 4096};

std::optional<ImageMsg> decodifica(std::string key, const Res<Bytes>& b) {
    if (!b) return std::nullopt;
    auto img = imagem::decode(*b, limite);
    if (!img) return std::nullopt;
    return ImageMsg{std::move(key), img->w, img->h, std::move(img->px)};
}

void trabalha(const std::shared_ptr<Fila>& f) {
    std::optional<asset::Assets> store;
    for (;;) {
        Tarefa t;
        {
            std::lock_guard l(f->m);
            if (f->tarefas.empty() || jobs::parar()) {
                f->tarefas.clear();
                f->ativos -= 1;
                return;
            }
            t = std::move(f->tarefas.front());
            f->tarefas.pop_front();
        }
        if (!store) store.emplace(f->dir);
        t(*store, f->img, f->cal);
    }
}

// Queues `t` for `hud`'s workers, starting one while fewer than the cap run.
void poe(Hud& hud, Tarefa t) {
    // A HUD made without its cache folder has no store to fetch through.
    if (hud.cache_dir.empty()) return;
    if (!hud.fila) {
        hud.fila = std::make_shared<Fila>();
        hud.fila->dir = hud.cache_dir;
        hud.fila->img = hud.img_tx;
        hud.fila->cal = hud.cal_tx;
    }
    const std::shared_ptr<Fila>& f = hud.fila;
    {
        std::lock_guard l(f->m);
        f->tarefas.push_back(std::move(t));
        if (f->ativos >= settings::hud_pedidos_max) return;
        f->ativos += 1;
    }
    if (!jobs::inicia(
            "hud-figura", [f] { trabalha(f); }, f->img.sem_receptor())) {
        // No thread now: the queued fetch waits for the next worker that starts.
        std::lock_guard l(f->m);
        f->ativos -= 1;
    }
}

// Enters `key` into the request set: false when it was there or the set is full.
bool entra(Hud& hud, std::string_view key) {
    if (hud.wanted.contains(key) || hud.wanted.size() >= settings::hud_chaves_max) return false;
    hud.wanted.emplace(key);
    return true;
}

void busca(Hud& hud, std::string_view key, Procura fetch) {
    if (!entra(hud, key)) return;
    poe(hud, [key = std::string(key), fetch = std::move(fetch)](
                 asset::Assets& a, const Sender<ImageMsg>& img, const Sender<Cal>&) mutable {
        if (auto m = decodifica(std::move(key), fetch(a))) img.send(std::move(*m));
    });
}

Procura estatico(std::string path) {
    return [path = std::move(path)](asset::Assets& a) { return a.get_static(path); };
}

} // namespace

void Hud::want(std::string_view key, std::string_view path) {
    // Generated textures and the keys of the loaders below come from elsewhere.
    for (std::string_view p : {"gen:", "ico:", "mm:", "carga:"})
        if (key.starts_with(p)) return;
    // Asked before (or refused): nothing to build, so that a frame drawing a picture that never
    // comes allocates nothing.
    if (wanted.contains(key)) return;
    busca(*this, key, estatico(caminho(path)));
}

std::string Hud::scope(std::string_view name) {
    if (!arquivo::componente(name)) return {};
    std::string key = fmt::format("{}.png", name);
    busca(*this, key, estatico(caminho(key)));
    return key;
}

std::string Hud::item(std::string_view id) {
    if (!arquivo::componente(id)) return {};
    std::string key = fmt::format("/rml/items/{}.png", id);
    busca(*this, key, estatico(key));
    return key;
}

void Hud::want_with(std::string_view key, Procura fetch) {
    busca(*this, key, std::move(fetch));
}

void Hud::want_map(std::string_view dir) {
    if (!arquivo::componente(dir)) return;
    const std::string key = fmt::format("mm:{}", dir);
    if (!entra(*this, key)) return;
    poe(*this, [dir = std::string(dir), key](asset::Assets& a, const Sender<ImageMsg>& img,
                                             const Sender<Cal>& cal) mutable {
        auto desc = a.get_static("/static/game/hud/minimap/minfo.json");
        if (!desc) return;
        auto mm = minimapa(*desc, dir);
        if (!mm) return;
        auto m = decodifica(std::move(key),
                            a.get_static(fmt::format("/static/game/hud/minimap/{}.png", mm->img)));
        if (!m) return;
        // The calibration first: a marker never meets a picture without it.
        cal.send(Cal{std::move(dir), mm->cal});
        img.send(std::move(*m));
    });
}

Res<Minimapa> minimapa(ByteView minfo, std::string_view dir) {
    auto j = json::le(minfo);
    if (!j) return err("minfo: {}", j.error());
    if (!j->is_object()) return err("minfo: nao e' um objeto");
    const Json* e = json::campo(*j, dir);
    if (!e || !e->is_object()) return err("minfo: sem o mapa");
    const Json* imgs = json::campo(*e, "imgs");
    if (!imgs || !imgs->is_array() || imgs->empty() || !(*imgs)[0].is_string())
        return err("minfo: sem figura");
    const std::string& nome = (*imgs)[0].get_ref<const std::string&>();
    if (!arquivo::componente(nome)) return err("minfo: nome de figura recusado");
    const float escala = std::max(json::numero(*e, "scale").value_or(0.001f), 0.001f);
    return Minimapa{nome,
                    {json::numero(*e, "baked").value_or(0.0f) / escala,
                     json::numero(*e, "cx").value_or(0.0f), json::numero(*e, "cy").value_or(0.0f)}};
}

Procura figura_carga(std::string map, int64_t team) {
    return [map = std::move(map), team](asset::Assets& a) -> Res<Bytes> {
        if (!arquivo::componente(map)) return err("carga: mapa recusado");
        const std::string_view palavra = map == settings::carga_minusculo ? "load" : "Load";
        const std::string path = fmt::format("World/{}/Images_NoText/{}_{}_{}.q8i", map, palavra,
                                             map, team == 1 ? "Blue" : "Red");
        if (auto b = a.get("tex", {{"path", path}})) return b;
        const auto* row = std::ranges::find_if(settings::carga_figuras,
                                               [&](const auto& r) { return r.mapa == map; });
        if (row == settings::carga_figuras.end()) return err("carga: {} sem figura", map);
        if (row->numero != 0) return a.get("mapimg", {{"uid", fmt::format("{}", row->numero)}});
        if (row->caminho.starts_with('/')) return a.get_static(row->caminho);
        return a.get("tex", {{"path", std::string(row->caminho)}});
    };
}

} // namespace qz::hud
