// The renderer: every OpenGL ES object of the core (programs, white texture, stream buffer,
// map and sky batches with their materials and textures, characters, 2D textures). The game
// reaches it through two calls: `sobe` replaces what was uploaded, `desenha` draws one frame
// from a plain `Quadro`. Main (GL) thread only, with the context current; builds no geometry
// (scene::Builder does).
#pragma once
#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include "base/res.h"
#include "base/unica.h"
#include "content/chara.h"
#include "content/img.h"
#include "gfx/figura.h"
#include "gfx/progresso.h"
#include "media/fx.h"
#include "platform/gl.h"
#include "scene/builder.h"
#include "ui/text.h"
#include "ui/ui.h"

namespace qz::gfx {

// One linked program; absent uniforms are simply not set by the passes.
struct GProg {
    GLuint program = 0;
    std::optional<GLint> uMvp;
    std::optional<GLint> uColor;
    std::optional<GLint> uAtest;
};

// Builds a program from the two stage sources (without their version lines, which are added
// here) and binds `attrs[i]` to location i. The error is the failing stage's or the link's
// info log.
Res<GProg> prog_vs(const gl::Gl& gl, bool es, std::string_view vs, std::string_view fs,
                   std::span<const char* const> attrs);

// Text set once per process by the first Gpu::novo: the GL renderer string.
extern Unica<std::string> GPU_NOME;

// The number after `prefixo` in a renderer text ("Mali-G52 MC2", "Mali-G") → 52; none without
// the prefix, without digits after it, or beyond 32 bits.
std::optional<uint32_t> gpu_fraca(std::string_view renderer, std::string_view prefixo);

// The stage sources of the eight programs; replaceable so a broken stage can be tried.
struct Shaders {
    std::string mundo_vs, lux_fs, luz_fs, ceu_fs; // programs 0, 1, 2
    std::string vs2d, cor_fs;                     // program 3
    std::string chara_vs, chara_fs;               // program 4
    std::string fonte_fs, tex_fs;                 // programs 5, 6 (2D vertex)
    std::string fx_vs;                            // program 7 (textured fragment)
};
const Shaders& shaders_padrao();

// A material of the world: the batch's key and the GL textures it names.
struct GMat {
    scene::MatKey key;
    GLuint tex = 0;
    GLuint lux = 0; // 0: no lightmap, drawn lit per vertex
};

// One uploaded world or sky batch (16-bit indices, triangles).
struct GBatch {
    size_t mat = 0;
    uint32_t n_idx = 0;
    glm::vec3 min{0.0f}, max{0.0f};
    float cd = 0.0f;   // > 0: drawn only within this distance of the box
    uint32_t gate = 0; // 0: always; else which breakable state shows it
    GLuint vbo = 0;
    GLuint ibo = 0;
    GLuint vao = 0; // 0 on GL ES 2: the draw sets the attributes itself
};

// A dissolve record for entry `key` of the frame's character list.
struct GExtra {
    uint32_t key = 0;
    glm::vec4 cor{0.0f};       // uDisC
    uint64_t ruido = 0;        // dissolve texture key bound to unit 2
    uint64_t padrao = 0;       // dissolve texture key bound to unit 3
    glm::vec2 fluxo{0.0f};     // uDisV x, y
    float limiar = 0.0f;       // uDis x
    float borda = 0.0f;        // uDis y
    float deslocamento = 0.0f; // uDis z
    float mistura = 0.0f;      // uDis w
    glm::vec3 tinta{1.0f};     // uDisTn
};

// ---- 2D, text and effect passes (draw2d.cpp, fx2d.cpp) ----

// A coloured 2D rectangle, or a round dot filling it: the interface builds them.
using Quad = ui::Quad;

// 2D vertex: x, y (pixels), u, v, red, green, blue, alpha; six per quad.
inline constexpr size_t floats_2d = 8;
// Effect vertex: x, y, z, u, v, red, green, blue, alpha; three per triangle.
inline constexpr size_t floats_fx = 9;

// One batch of effect triangles (particles, tracers, impacts) sharing a texture and a blend:
// the effects runtime's own batches, drawn as they come.
using LoteFx = fx::Batch;

// A sprite batch of the frame: one texture, an optional scissor box, its vertices (floats_2d
// each). The HUD builds them.
using LoteSpr = ui::Lote;

// A picture to upload as a sprite texture: RGBA8, rows top first, w * h * 4 bytes.
struct ImagemSpr {
    uint32_t w = 0, h = 0;
    std::span<const uint8_t> px;
};

// ---- end of the 2D, text and effect types ----

// Where the frame is seen from: eye position, view and projection.
struct Camera {
    glm::vec3 pos{0.0f};
    glm::mat4 view{1.0f};
    glm::mat4 proj{1.0f};
};

// The player's own arms and weapon: drawn over the world after its depth is cleared, with their
// own matrix (a projection without a view: the figures are posed in camera space). The figures
// are the game's own list, kept between frames.
struct PrimeiraPessoa {
    glm::mat4 m{1.0f};
    std::span<const Figura> figuras; // the first three are drawn
    bool espelho = false;            // left-handed play: mirrored in x
};

// Everything one frame shows, filled by the game each frame and drawn by Gpu::desenha in this
// order: the map and sky with the figures (only with a camera), the effects, the first-person
// figures (only with a camera), the HUD quads, the sprite batches, the text quads. A plain value:
// the renderer keeps nothing of it.
struct Quadro {
    int w = 0, h = 0; // drawable size in pixels
    // None: no map pass (menus, loading); the picture is cleared.
    std::optional<Camera> camera;
    // The state of each breakable object of the map, 0 intact; objects beyond it are intact.
    std::span<const uint8_t> quebras;
    // Characters, drawn between the opaque and the blended map, and the dissolve records of
    // some of them.
    std::vector<Figura> figuras;
    std::vector<GExtra> extras;
    // Effect batches in order (the world's, and the first-person pass's drawn with its matrix
    // after its figures), and the effect images by texture number. Views of the effects
    // runtime's lists, which outlive the picture.
    std::span<const LoteFx> efeitos, efeitos_fp;
    // The game modes' world markers, drawn right after the world's effects.
    std::span<const LoteFx> efeitos_modos;
    std::span<const std::optional<scene::Img>> imagens_fx;
    std::optional<PrimeiraPessoa> primeira;
    // 2D, over everything: HUD rectangles and dots, then the sprite batches in order, then
    // quads on the glyph atlas.
    std::vector<Quad> hud;
    std::vector<LoteSpr> sprites;
    std::vector<text::TQuad> textos;
    // The overlay layer, last of all: its rectangles, then its texts.
    std::vector<Quad> hud_topo;
    std::vector<text::TQuad> textos_topo;
};

// Draw calls of one frame.
struct Contagem {
    uint32_t mapa = 0;  // of the map and sky pass
    uint32_t total = 0; // of the whole frame
};

// A loaded map as the renderer takes it: its images by name, its materials (the map's, then
// the sky's, named by the batches' `mat`) and its map and sky batches.
struct Mapa {
    const std::unordered_map<std::string, scene::Img>* imagens = nullptr;
    std::span<const scene::MatKey> mats;
    std::span<const scene::Batch> batches;
    std::span<const scene::Batch> sky;
};

// What one upload replaces; what is not given stays as it is.
struct Subida {
    // The glyph atlas: the font texture is replaced.
    const text::Font* fonte = nullptr;
    // A map: its images, materials and batches replace the previous map's, whose textures and
    // buffers are deleted.
    std::optional<Mapa> mapa;
    // A match's models: they replace every uploaded model, whose buffers and textures are
    // deleted, and model i gets slot i.
    std::optional<std::vector<const chara::CharaData*>> modelos;
    // Sprite textures: `soltar` names indices no longer used, deleted first (their slots are
    // taken again by later pictures, so the indices in use never move); then each of
    // `sprites` is uploaded (LINEAR, CLAMP_TO_EDGE) and `sobe` answers its index, or
    // `sem_sprite` for a picture whose bytes do not match its size.
    std::span<const uint32_t> soltar;
    std::span<const ImagemSpr> sprites;
};

inline constexpr uint32_t sem_sprite = UINT32_MAX;

// An uploaded skinned model, addressed by its slot in Gpu::charas (slots are only appended).
struct GChara {
    struct Chunk {
        std::vector<uint16_t> ossos; // skeleton bone of each palette entry; at most 32
        size_t mat = 0;
        GLuint vbo = 0, ibo = 0;
        GLuint vao = 0; // 0 on GL ES 2: the draw sets the attributes itself
        uint32_t n_idx = 0;
    };
    // A world material whose second texture (`lux`) is a chrome mask, plus the emissive image
    // named by the first text of the key's `pair` and the four numbers of its second text.
    struct Mat {
        GMat m;
        GLuint emis = 0;           // 0: no emissive
        std::array<float, 4> em{}; // u speed, v speed, hue, wave
    };
    std::vector<Chunk> chunks;
    std::vector<Mat> mats;
    std::vector<GLuint> texs; // the model's own textures, deleted with the Gpu
};

// The emissive parameters of a parameter text: up to four comma-separated numbers (u speed,
// v speed, hue, wave), each trimmed; a piece that is not a whole finite number reads 0.
std::array<float, 4> emissao(std::string_view texto);

// An instant fixed once per process: the first character draw sets it, and emissive animation
// runs on the seconds since.
class Instante {
  public:
    // Seconds from the instant to `agora`, setting the instant to `agora` on the first call;
    // 0 when `agora` is earlier.
    double desde(double agora);
    std::optional<double> get() const; // none before the first call
  private:
    std::once_flag once_;
    std::atomic<bool> pronto_{false};
    double t_ = 0;
};
extern Instante T0;

// Uniform locations of the character program.
struct CharaLocs {
    std::optional<GLint> uB, uCh, uEm, uEmP, uDis, uDisV, uDisC, uDisTn;
};

class Gpu {
  public:
    // Builds the eight programs, the white texture and the stream buffer on the current
    // context. The error is the info log of the first program that failed.
    static Res<Gpu> novo(const gl::Gl& gl, const Shaders& shaders = shaders_padrao());

    Gpu(Gpu&&) = default;
    Gpu& operator=(Gpu&&) = delete; // would drop the target's GL objects unseen
    ~Gpu();                         // deletes its GL objects: the context must still be current

    // A first draw of every program in the states the passes give it (map and sky with and
    // without lightmaps, opaque, alpha-tested and blended; characters with a chrome mask and an
    // emissive image, over the world and in the first-person pass; effects blended, added and
    // over everything; the 2D passes) into a 1 x 1 target of its own, with a small map and model
    // made for it and deleted after. A driver that builds its code for a program's state at the
    // first draw (the software renderer does) builds it here, not in the frame that receives a
    // match's world. Leaves no map, model or effect texture uploaded and the framebuffer and
    // viewport as they were. False, with nothing drawn, when the context cannot make the target.
    bool aquece();

    // ---- The two calls of the game ----

    // Replaces what `s` gives: see Subida. Answers the sprite index of each of `s.sprites`.
    std::vector<uint32_t> sobe(const Subida& s);
    // The font, map and models of `s` as `sobe` replaces them, cut in steps (one texture with its
    // mipmaps, one batch, the sky, one model) so that a big world does not stall one frame:
    // each call runs the next steps for about `orcamento` seconds and at most
    // `bytes_por_parte` of pixels and vertices (at least one step), and answers true once all
    // are done. Every call takes the same `s`, whose data lives until the last; `p` holds how
    // far it came (a fresh one starts over; one dropped half-way leaves only objects that the
    // next upload deletes). The old map and models go at the first step. Sprites are `sobe`'s.
    bool sobe_parte(const Subida& s, Progresso& p, double orcamento);
    // The software renderer turns uploads and mipmaps into work it does at the frame's end,
    // which the processor time of the calls does not show: the bytes bound it as well.
    static constexpr uint64_t bytes_por_parte = uint64_t{6} << 20;
    // Draws one frame into framebuffer `fbo`; gives its draw calls.
    Contagem desenha(uint32_t fbo, const Quadro& q);

    // ---- The passes that `desenha` runs, each callable alone ----

    // One map pass: clear, sky, culled opaque map by material, characters, blended map back
    // to front. `w`, `h` in pixels.
    void mapa(int w, int h, const Camera& cam, std::span<const uint8_t> quebras,
              std::span<const Figura> figuras, std::span<const GExtra> extras);

    // Draws the listed batches of the map (or the sky) with matrix `m`; gives the number of
    // draw calls.
    uint32_t draw_list(std::span<const uint32_t> lista, bool ceu, const glm::mat4& m);

    // ---- Skinned characters (chara.cpp) ----
    // Uploads a character model (its images, one buffer pair per chunk with indices) into a
    // new slot and gives the slot.
    uint32_t load_chara(const chara::CharaData& c);
    // Draws character `slot` posed by its skin matrices `ossos` (world bone matrix times inverse
    // bind, by skeleton bone; none: the bind pose) with matrix `m`; gives the number of draw
    // calls (0 for a slot that was never uploaded). A palette bone beyond `ossos` takes bone 0.
    // On GL ES 3 each chunk has a vertex array object; within a pass, a chunk sends only the
    // state that differs from the previous chunk's (a draw alone assumes nothing).
    uint32_t draw_chara(uint32_t slot, const glm::mat4& m, std::span<const glm::mat4> ossos);
    // The first-person pass: clears the depth buffer and draws the first min(n, 3) figures of
    // `lista` with `m` over whatever is there; `espelho` draws them mirrored (clockwise fronts).
    void fp(const glm::mat4& m, std::span<const Figura> lista, size_t n, bool espelho);
    // ---- end of the skinned characters ----

    // Sprite batches in order, each through draw_spr, cut to its scissor box when it has one
    // (sprites.cpp).
    void lotes_spr(int w, int h, std::span<const LoteSpr> lotes);
    // Deletes the sprite textures `soltar` and uploads `imagens` into free or new slots.
    std::vector<uint32_t> sobe_sprites(std::span<const uint32_t> soltar,
                                       std::span<const ImagemSpr> imagens);

    // Replaces the map (or sky) batches, deleting the buffers of the old ones.
    void troca_batches(bool ceu, std::vector<GBatch> novos);

    // ---- 2D, text and effect passes (draw2d.cpp, fx2d.cpp) ----
    // They draw over what is there (depth test off, blended) and leave blending off. `w`, `h`
    // are the drawable's size in pixels. Every pass adds its draw calls to the frame's count.

    // Coloured rectangles and round dots: one draw call.
    void hud(int w, int h, std::span<const Quad> quads);
    // Quads of sprite texture `spr` (an index into the sprite textures), through draw_spr.
    void sprites(int w, int h, size_t spr, std::span<const text::TQuad> quads);
    // A ready 2D vertex list (floats_2d per vertex) with sprite texture `spr`; nothing is drawn
    // when `spr` is beyond the sprite textures.
    void draw_spr(int w, int h, size_t spr, std::span<const float> verts);
    // Quads laid out on the glyph atlas; nothing is drawn before set_font or for no quads.
    void text(int w, int h, std::span<const text::TQuad> quads);
    // Replaces the font texture with the font's atlas.
    void set_font(const text::Font& font);
    // Uploads the atlas when the font marked it changed, and clears the mark; true when it did.
    bool atualiza_fonte(text::Font& font);
    // Effect batches in the given order with view-projection `vp`. `imagens` are the effect
    // images by texture number, absent while not loaded: a batch whose image is absent is
    // skipped this frame, one whose number lies beyond the images is skipped always.
    void fx(const glm::mat4& vp, std::span<const LoteFx> lotes,
            std::span<const std::optional<scene::Img>> imagens);
    // ---- end of the passes ----

  private:
    friend struct Sonda; // the tests look inside (tests/support/sonda.h)

    Gpu() = default;

    // One step of `sobe_parte`; gives the bytes it handed to GL.
    uint64_t passo_subida(const Subida& s, Progresso& p);
    // Deletes every uploaded model's buffers and textures and empties the slots.
    void apaga_charas();
    // The map's textures (of its materials, without the white one), each once.
    std::vector<GLuint> texturas_do_mapa() const;

    gl::Gl gl;
    std::array<GProg, 3> mundo; // 0 lightmap, 1 lit per vertex, 2 sky
    GProg chara;
    GProg prog_fx;         // effects (3D coloured textured triangles)
    GLuint prog_cor = 0;   // 2D colour (rectangles and dots)
    GLuint prog_fonte = 0; // 2D text
    GLuint prog_tex = 0;   // 2D textured
    CharaLocs chara_locs;
    GLuint branca = 0; // 1x1 white
    GLuint stream = 0; // refilled by every 2D and effect draw
    bool vaos = false; // the map's batches each have a vertex array object (com_vaos)
    std::vector<GMat> mats;
    // The textures of a map being uploaded in steps, until its materials take them.
    std::unordered_map<std::string, GLuint> tex_novas;
    std::vector<GBatch> batches; // the map's
    std::vector<GBatch> sky;
    std::vector<GChara> charas;
    std::unordered_map<uint64_t, GLuint> dissolve;
    glm::vec3 tinta{1.0f};
    std::vector<GLuint> fx_tex;       // by effect texture number, 0 until uploaded
    std::vector<GLuint> spr_tex;      // sprite textures by index; 0 in a freed slot
    std::vector<uint32_t> spr_livres; // freed slots, taken again by the next uploads
    GLuint fonte = 0;                 // glyph atlas, 0 = none
    uint32_t draws = 0;               // draw calls of the current frame

    // What the character draws of the current pass have set; nothing is known at its start.
    struct EstadoChara {
        bool prog = false;
        std::optional<glm::mat4> mvp;
        std::optional<GLenum> unidade;            // the active texture unit
        std::array<std::optional<GLuint>, 2> tex; // bound to units 0 and 1
        std::optional<glm::vec3> cor;             // uColor
        std::optional<float> atest, ch;           // uAtest, uCh
        bool sem_emissao = false;                 // uEmP holds zeros
        std::optional<int> cull;                  // 0 off, else the face culled
        std::optional<GLuint> vao;                // bound vertex array
        bool atributos = false;                   // GL ES 2: attributes 0 to 4 enabled
    } chara_est_;
    // One character within the pass whose state `chara_est_` holds, and the pass's end: the
    // default vertex array bound, texture unit 0 active, attribute 4 off.
    uint32_t chara_no_passo(uint32_t slot, const glm::mat4& m, std::span<const glm::mat4> ossos);
    void chara_fim();

    // Index lists of the map pass, kept between frames so drawing does not allocate.
    std::vector<uint32_t> lista_ceu_, opacos_, misturados_;

    // 2D passes: the vertex list, kept between draws so drawing does not allocate.
    std::vector<float> verts2d_;
    void estado_2d(GLuint prog, int w, int h);
    void envia_2d(std::span<const float> verts);

    // Moves hand over the GL objects: only the last owner deletes them.
    struct Dono {
        bool v = true;
        Dono() = default;
        Dono(Dono&& o) noexcept : v(std::exchange(o.v, false)) {}
    } dono_;
};

// Uploads RGBA8 pixels (rows top first) as a 2D texture, left bound. Powers of two get
// mipmaps and repeat; other sizes clamp without mipmaps.
GLuint upload_tex(const gl::Gl& gl, uint32_t w, uint32_t h, std::span<const uint8_t> px);

// One GBatch per scene batch that has indices, in order; with a vertex array object each when
// the context has them (`com_vaos`), so drawing one is a bind and a draw call.
std::vector<GBatch> upload_batches(const gl::Gl& gl, std::span<const scene::Batch> batches,
                                   bool vaos = false);

// The batches with indices, each run of batches that share material, gate and draw distance
// joined into one while its vertices fit 16-bit indices; the triangles keep their order.
std::vector<scene::Batch> junta_seguidos(std::span<const scene::Batch> batches);

// Vertex array objects are used on GL ES 3 and later; the GL ES 2 path sets the attributes
// per draw as it always did.
bool com_vaos(const gl::Gl& gl);

// False when the box lies wholly behind one of the planes (a, b, c, d).
bool visible(const std::array<glm::vec4, 6>& planos, const glm::vec3& min, const glm::vec3& max);

// Whether a batch with `gate` shows under the breakable states.
bool gate_ok(uint32_t gate, std::span<const uint8_t> estados);

} // namespace qz::gfx
