// What the renderer keeps to itself, reached by the tests that check it: programs, textures,
// lists, the draw count and the GL entry points.
#pragma once
#include "gfx/gpu.h"

namespace qz::gfx {

struct Sonda {
    Gpu& g;

    gl::Gl& gl() { return g.gl; }
    uint32_t& draws() { return g.draws; }
    const std::array<GProg, 3>& mundo() const { return g.mundo; }
    const GProg& chara() const { return g.chara; }
    const GProg& prog_fx() const { return g.prog_fx; }
    GLuint prog_cor() const { return g.prog_cor; }
    GLuint prog_fonte() const { return g.prog_fonte; }
    GLuint prog_tex() const { return g.prog_tex; }
    const CharaLocs& chara_locs() const { return g.chara_locs; }
    GLuint branca() const { return g.branca; }
    GLuint stream() const { return g.stream; }
    glm::vec3& tinta() { return g.tinta; }
    GLuint fonte() const { return g.fonte; }
    std::vector<GLuint>& spr_tex() { return g.spr_tex; }
    const std::vector<GLuint>& fx_tex() const { return g.fx_tex; }
    const std::vector<GMat>& mats() const { return g.mats; }
    const std::unordered_map<std::string, GLuint>& tex_novas() const { return g.tex_novas; }
    const std::vector<GBatch>& batches() const { return g.batches; }
    const std::vector<GBatch>& sky() const { return g.sky; }
    const std::vector<GChara>& charas() const { return g.charas; }
    std::unordered_map<uint64_t, GLuint>& dissolve() { return g.dissolve; }
};

} // namespace qz::gfx
