// The sound loader thread: names from the game, files from the web server through the thread's
// own asset store, decoded once and shared by every voice; the important plays that were
// waiting for a sound start here. Silent on every failure: a sound that fails just does not
// play.
#include <algorithm>
#include <chrono>
#include <iterator>

#include "base/clock.h"
#include "base/jobs.h"
#include "media/audio.h"
#include "store/asset.h"

namespace qz::audio {

bool nome_seguro(std::string_view key) {
    if (std::ranges::any_of(key, [](char c) {
            const auto u = static_cast<unsigned char>(c);
            return u < 0x20 || u == 0x7f || c == '\\' || c == '%';
        }))
        return false;
    size_t i = 0;
    while (i <= key.size()) {
        const size_t fim = std::min(key.find('/', i), key.size());
        if (key.substr(i, fim - i) == "..") return false;
        i = fim + 1;
    }
    return true;
}

Amostras publica(std::mutex& mu, Cache& cache, const std::string& name, const Res<Bytes>& fetched) {
    // Decoded before the lock: the game's plays never wait for a decode.
    Amostras novas;
    if (fetched)
        if (auto d = decode(*fetched))
            novas = std::make_shared<const std::vector<float>>(std::move(*d));
    std::lock_guard lk(mu);
    auto it = cache.find(name);
    // Samples a caller put in directly while the request was under way stay.
    if (it != cache.end() && it->second) return it->second;
    if (!fetched) {
        if (it != cache.end()) cache.erase(it);
        return nullptr;
    }
    cache.insert_or_assign(name, novas); // none: a file it cannot read is not asked for again
    return novas;
}

namespace {

Res<Bytes> busca(asset::Assets& store, const std::string& name) {
    if (name.starts_with("/static/")) return store.get_static(name);
    return store.get("sound", {{"path", name}});
}

void carrega(Receiver<Pedido> rx, Sender<Voice> vozes, const std::string& dir,
             const std::shared_ptr<std::mutex>& cache_mu, const std::shared_ptr<Cache>& cache,
             const std::shared_ptr<std::mutex>& pending_mu,
             const std::shared_ptr<std::vector<Pendente>>& pending) {
    asset::Assets store(dir);
    // Ends when the Audio is dropped (no sender left) or the process ends; the wait is short so
    // the end of the process never waits on an Audio still alive.
    while (!jobs::parar()) {
        auto p = rx.recv_timeout(std::chrono::milliseconds(200));
        if (!p) {
            if (rx.disconnected()) return;
            continue;
        }
        const std::string& name = p->nome;
        // A name that could reach another file is never fetched: it stays cached without
        // samples, so it is not asked for again either.
        if (!nome_seguro(name)) {
            std::lock_guard lk(*pending_mu);
            std::erase_if(*pending, [&](const Pendente& e) { return e.name == name; });
            continue;
        }
        const Amostras s = publica(*cache_mu, *cache, name, busca(store, name));
        std::vector<Pendente> tocar;
        {
            std::lock_guard lk(*pending_mu);
            // Taken out in order; the others keep theirs.
            auto fica = std::ranges::stable_partition(
                *pending, [&](const Pendente& e) { return e.name != name; });
            std::ranges::move(fica, std::back_inserter(tocar));
            pending->erase(fica.begin(), fica.end());
        }
        if (!s) continue;
        const double agora = clock::mono();
        for (const Pendente& e : tocar) {
            // Too late to be heard as the answer to its play.
            if (agora - e.queued_at >= PENDENTE_VIDA) continue;
            vozes.send(Voice{.created_at = agora,
                             .samples = s,
                             .pos = 0,
                             .gain_l = e.volume,
                             .gain_r = e.volume,
                             .fade = 0,
                             .priority = true});
        }
    }
}

} // namespace

void inicia_carregador(Receiver<Pedido> rx, Sender<Voice> voices, std::string cache_dir,
                       std::shared_ptr<std::mutex> cache_mu, std::shared_ptr<Cache> cache,
                       std::shared_ptr<std::mutex> pending_mu,
                       std::shared_ptr<std::vector<Pendente>> pending) {
    jobs::inicia("sons", [rx = std::move(rx), voices = std::move(voices),
                          dir = std::move(cache_dir), cache_mu = std::move(cache_mu),
                          cache = std::move(cache), pending_mu = std::move(pending_mu),
                          pending = std::move(pending)]() mutable {
        carrega(std::move(rx), std::move(voices), dir, cache_mu, cache, pending_mu, pending);
    });
}

} // namespace qz::audio
