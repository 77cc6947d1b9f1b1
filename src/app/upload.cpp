// The loaded world onto the GPU, and leaving a match. Main thread, GL context current.
#include <set>
#include <unordered_map>

#include "app/app.h"
#include "base/clock.h"
#include "base/settings.h"
#include "gfx/gpu.h"

namespace qz::app {

void App::upload(gfx::Gpu& gpu) {
    if (font) gpu.set_font(*font);
    hud = hud::Hud::novo(cache_dir);
    if (!loaded) return;
    const scene::SceneData& sd = loaded->scene;
    const gl::Gl& gl = gpu.gl;

    // The previous match's textures go with its materials: a long session of matches would
    // otherwise keep every map's images on the GPU.
    std::set<GLuint> velhas;
    for (const gfx::GMat& m : gpu.mats) {
        if (m.tex && m.tex != gpu.branca) velhas.insert(m.tex);
        if (m.lux) velhas.insert(m.lux);
    }
    for (GLuint t : velhas)
        gl.DeleteTextures(1, &t);

    std::unordered_map<std::string, GLuint> tex;
    for (const auto& [nome, img] : sd.textures)
        if (img.w && img.h && uint64_t{img.w} * img.h * 4 <= img.px.size())
            tex[nome] = gfx::upload_tex(gl, img.w, img.h, img.px);
    auto de = [&](const std::optional<std::string>& k) -> GLuint {
        if (!k) return 0;
        auto it = tex.find(*k);
        return it == tex.end() ? 0 : it->second;
    };
    std::vector<gfx::GMat> mats;
    mats.reserve(sd.mats.size());
    for (const scene::MatKey& k : sd.mats) {
        const GLuint t = de(k.tex);
        mats.push_back({k, t ? t : gpu.branca, de(k.lux)});
    }
    gpu.mats = std::move(mats);
    gpu.troca_batches(false, gfx::upload_batches(gpu, sd.batches));
    gpu.troca_batches(true, gfx::upload_batches(gpu, sd.sky));
    gpu.quebras.assign(sd.brks.size(), 0);
}

void App::terminar() {
    if (!contract) return;
    const double fim = clock::mono() + 0.3;
    if (!contract->finish_at || *contract->finish_at > fim) contract->finish_at = fim;
}

void App::back_to_lobby() {
    if (contract) {
        terminar();
        return;
    }
    loaded.reset();
    load_error.reset();
    // Bots and the session's reconnection to the main server join with the game loop's bots
    // and the session's message handling.
}

} // namespace qz::app
