// The sprite textures of the HUD: uploaded by `sobe`, freed slots taken again so that the
// indices the HUD holds never move; and the frame's sprite batches, cut to their scissor boxes.
#include <algorithm>
#include <functional>

#include "gfx/gpu.h"

namespace qz::gfx {

std::vector<uint32_t> Gpu::sobe_sprites(std::span<const uint32_t> soltar,
                                        std::span<const ImagemSpr> imagens) {
    for (uint32_t i : soltar) {
        if (i >= spr_tex.size() || spr_tex[i] == 0) continue; // unknown or already freed
        gl.DeleteTextures(1, &spr_tex[i]);
        spr_tex[i] = 0;
        spr_livres.push_back(i);
    }
    // The lowest free slot first, so a long session keeps the list as short as it can.
    std::ranges::sort(spr_livres, std::greater<>{});
    std::vector<uint32_t> r;
    r.reserve(imagens.size());
    for (const ImagemSpr& im : imagens) {
        if (im.w == 0 || im.h == 0 || uint64_t{im.w} * im.h * 4 != im.px.size()) {
            r.push_back(sem_sprite);
            continue;
        }
        const GLuint t = upload_tex(gl, im.w, im.h, im.px);
        gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        uint32_t i = 0;
        if (!spr_livres.empty()) {
            i = spr_livres.back();
            spr_livres.pop_back();
            spr_tex[i] = t;
        } else {
            i = static_cast<uint32_t>(spr_tex.size());
            spr_tex.push_back(t);
        }
        r.push_back(i);
    }
    return r;
}

void Gpu::lotes_spr(int w, int h, std::span<const LoteSpr> lotes) {
    for (const LoteSpr& l : lotes) {
        if (l.tex >= spr_tex.size() || spr_tex[l.tex] == 0 || l.v.empty()) continue;
        if (l.tesoura) {
            const auto& [x, y, sw, sh] = *l.tesoura;
            gl.Enable(GL_SCISSOR_TEST);
            gl.Scissor(x, y, std::max(sw, 0), std::max(sh, 0));
        }
        draw_spr(w, h, l.tex, l.v);
        if (l.tesoura) gl.Disable(GL_SCISSOR_TEST);
    }
}

} // namespace qz::gfx
