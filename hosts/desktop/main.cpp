// The desktop host: an SDL2 window with a GL ES context (3, else 2) that runs the core as the
// phone's host does. The core draws into the framebuffer helper's own framebuffer, which is
// copied to the window at every present; mouse and touch become touches in pixels; losing
// focus or minimising pauses; the core's sound goes to SDL's audio device, and audio device
// changes make the core reopen its output.
#include <GLES3/gl3.h>
#include <SDL.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "common/controlador.h"
#include "common/diario.h"
#include "common/imagem.h"
#include "common/nucleo.h"

namespace qz::host {
namespace {

namespace fs = std::filesystem;

constexpr uint64_t id_mouse = 1; // finger identities are even, see `id_dedo`
constexpr double tick = 1.0 / 60.0;

// Shifting left clears the low bit and adding 2 keeps finger 0 away from 0, so finger 0 becomes 2
// and finger 5 becomes 12. None can equal the mouse's odd identity, so a mouse drag and a finger
// may be down together.
uint64_t id_dedo(SDL_FingerID f) {
    return (static_cast<uint64_t>(f) << 1) + 2;
}

// ES 2 has no framebuffer blit: the picture is copied into a texture and drawn as one quad,
// with the state the quad touches put back for the core.
class Quad {
  public:
    // `w` x `h` is the core's picture and `jw` x `jh` the window's drawable, both in pixels; the
    // quad stretches one over the other. If the program cannot be built nothing is drawn, and the
    // next call tries again. The framebuffer binding is left on the window, so `apresenta`
    // restores it.
    void desenha(GLuint fbo, int32_t w, int32_t h, int32_t jw, int32_t jh) {
        if (!prog_ && !cria()) return;
        GLint prog = 0, ativa = 0, tex = 0, buf = 0, vp[4] = {};
        glGetIntegerv(GL_CURRENT_PROGRAM, &prog);
        glGetIntegerv(GL_ACTIVE_TEXTURE, &ativa);
        // The 2D texture binding belongs to the active unit, so unit 0 is selected before it is
        // read. The sampler `t` is never set and keeps its default, unit 0.
        glActiveTexture(GL_TEXTURE0);
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &tex);
        glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &buf);
        glGetIntegerv(GL_VIEWPORT, vp);
        const GLenum caps[] = {GL_BLEND, GL_DEPTH_TEST, GL_SCISSOR_TEST, GL_CULL_FACE,
                               GL_STENCIL_TEST};
        GLboolean ligado[5];
        for (int i = 0; i < 5; ++i)
            ligado[i] = glIsEnabled(caps[i]);
        GLint attr = 0;
        glGetVertexAttribiv(0, GL_VERTEX_ATTRIB_ARRAY_ENABLED, &attr);

        glBindFramebuffer(GL_FRAMEBUFFER, fbo);
        glBindTexture(GL_TEXTURE_2D, tex_);
        // Storage is made again only when the size changes. After `esquece` the remembered size is
        // 0 x 0, which forces an allocation for the new context's texture.
        if (w != tw_ || h != th_) {
            glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
            tw_ = w;
            th_ = h;
        }
        // This copies from the bound framebuffer, so the core's must still be bound here and the
        // window's only afterwards.
        glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 0, 0, w, h);
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        // Whatever the core left enabled would act on the quad too: a scissor box would crop it,
        // and blending would mix it with the window's old contents.
        for (GLenum c : caps)
            glDisable(c);
        glViewport(0, 0, jw, jh);
        glUseProgram(prog_);
        // With no array buffer bound, the last argument of glVertexAttribPointer is an address in
        // our own memory; with one bound it would be read as an offset into that buffer.
        glBindBuffer(GL_ARRAY_BUFFER, 0);
        // Four corners in strip order, bottom left, bottom right, top left, top right, give two
        // triangles that cover the window.
        static const float canto[8] = {-1, -1, 1, -1, -1, 1, 1, 1};
        glEnableVertexAttribArray(0);
        glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, canto);
        glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);

        if (!attr) glDisableVertexAttribArray(0);
        glBindBuffer(GL_ARRAY_BUFFER, static_cast<GLuint>(buf));
        glUseProgram(static_cast<GLuint>(prog));
        glViewport(vp[0], vp[1], vp[2], vp[3]);
        // All five were disabled above, so only those that were on need a call.
        for (int i = 0; i < 5; ++i)
            if (ligado[i]) glEnable(caps[i]);
        // The binding goes back while unit 0 is still active; selecting the core's unit first
        // would put the texture on the wrong unit.
        glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(tex));
        glActiveTexture(static_cast<GLenum>(ativa));
    }
    // The GL objects die with their context.
    void esquece() { prog_ = tex_ = 0, tw_ = th_ = 0; }

  private:
    // Builds the program and its texture for the current context. Only the link status is checked,
    // because a shader that failed to compile makes the link fail as well. On failure `prog_`
    // stays 0.
    bool cria() {
        // `uv` maps clip coordinates to texture coordinates: -1 gives 0 and 1 gives 1, so the
        // picture fills the quad exactly.
        const char* vs = "attribute vec2 p; varying vec2 uv;\n"
                         "void main() { uv = p * 0.5 + 0.5; gl_Position = vec4(p, 0.0, 1.0); }\n";
        const char* fs = "precision mediump float; varying vec2 uv; uniform sampler2D t;\n"
                         "void main() { gl_FragColor = texture2D(t, uv); }\n";
        const GLuint v = glCreateShader(GL_VERTEX_SHADER), f = glCreateShader(GL_FRAGMENT_SHADER);
        glShaderSource(v, 1, &vs, nullptr);
        glShaderSource(f, 1, &fs, nullptr);
        glCompileShader(v);
        glCompileShader(f);
        const GLuint p = glCreateProgram();
        glAttachShader(p, v);
        glAttachShader(p, f);
        // A location chosen by hand takes effect only at the next link, so this precedes
        // glLinkProgram; `desenha` relies on attribute 0.
        glBindAttribLocation(p, 0, "p");
        glLinkProgram(p);
        // The shaders are only marked here: they live on while attached and go with the program.
        glDeleteShader(v);
        glDeleteShader(f);
        GLint ok = 0;
        glGetProgramiv(p, GL_LINK_STATUS, &ok);
        if (!ok) {
            glDeleteProgram(p);
            return false;
        }
        prog_ = p;
        glGenTextures(1, &tex_);
        glBindTexture(GL_TEXTURE_2D, tex_);
        // The default minifying filter expects mipmaps, which this texture lacks, and ES 2 samples
        // sizes that are not powers of two, such as 1280 x 720, only with clamped edges. Without
        // these four settings the quad would come out black.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        return true;
    }
    GLuint prog_ = 0, tex_ = 0;
    int32_t tw_ = 0, th_ = 0;
};

// The window side of what `Controlador` drives. It borrows the window, which `roda` creates and
// destroys, but owns the GL context, which is deleted only in `solta_contexto`.
class VistaSdl : public Vista {
  public:
    explicit VistaSdl(SDL_Window* w) : win_(w) {}

    bool tem_janela() override { return win_ != nullptr; }
    // The size is in window units, the same as mouse events use; on a high-density screen the
    // drawable has more pixels, and `escala` gives the ratio.
    Tamanho tamanho() override {
        int w = 0, h = 0;
        SDL_GetWindowSize(win_, &w, &h);
        return {double(w), double(h)};
    }
    double escala() override {
        int w = 0, h = 0, dw = 0, dh = 0;
        SDL_GetWindowSize(win_, &w, &h);
        SDL_GL_GetDrawableSize(win_, &dw, &dh);
        // A drawable 2560 wide in a window 1280 wide gives 2.0. A zero width falls back to 1.0
        // rather than dividing by zero.
        return w > 0 && dw > 0 ? double(dw) / double(w) : 1.0;
    }
    bool cria_contexto(int versao) override {
        // SDL reads these attributes when the context is created, so they come first. A refused
        // version returns false with `ctx_` null and `versao_` unchanged, and the caller may ask
        // for another.
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_ES);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, versao);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 0);
        ctx_ = SDL_GL_CreateContext(win_);
        if (!ctx_) return false;
        versao_ = versao;
        // Vertical sync when there is one; the loop paces itself otherwise.
        SDL_GL_SetSwapInterval(1);
        return true;
    }
    bool torna_atual() override { return ctx_ && SDL_GL_MakeCurrent(win_, ctx_) == 0; }
    bool aloca_cor() override {
        int w = 0, h = 0;
        SDL_GL_GetDrawableSize(win_, &w, &h);
        // Old errors are drained so that the check after the allocation reports that call alone.
        // The limit of 16 keeps a context that reports errors without end from hanging the loop.
        for (int i = 0; i < 16 && glGetError() != GL_NO_ERROR; ++i) {
        }
        glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, w, h);
        if (glGetError() != GL_NO_ERROR) return false;
        // The size is recorded only once the storage exists, since `apresenta` copies exactly this
        // many pixels. The caller must have the renderbuffer bound.
        w_ = w;
        h_ = h;
        return true;
    }
    void apresenta() override {
        // The core's binding is read first and put back after the swap, so the core goes on
        // drawing where it was.
        GLint fbo = 0;
        glGetIntegerv(GL_FRAMEBUFFER_BINDING, &fbo);
        int jw = 0, jh = 0;
        SDL_GL_GetDrawableSize(win_, &jw, &jh);
        if (versao_ >= 3) {
            glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(fbo));
            glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
            // Source and destination rectangles are the same, so the blit copies pixel for pixel
            // from the lower left corner, without the stretching the quad does.
            glBlitFramebuffer(0, 0, w_, h_, 0, 0, w_, h_, GL_COLOR_BUFFER_BIT, GL_NEAREST);
        } else {
            quad_.desenha(static_cast<GLuint>(fbo), w_, h_, jw, jh);
        }
        // After the blit the read binding is still the core's framebuffer. Binding both targets to
        // 0 makes a read in `apresentou` see the window's picture.
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        if (apresentou) apresentou(jw, jh);
        SDL_GL_SwapWindow(win_);
        glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(fbo));
    }
    void solta_contexto() override {
        // The context is released from the thread before it is deleted. A second call finds `ctx_`
        // null and deletes nothing.
        if (win_) SDL_GL_MakeCurrent(win_, nullptr);
        if (ctx_) SDL_GL_DeleteContext(ctx_);
        ctx_ = nullptr;
        quad_.esquece();
    }
    double agora() override {
        return double(SDL_GetPerformanceCounter()) / double(SDL_GetPerformanceFrequency());
    }
    Som som() override {
        Som s;
        // Without the audio subsystem the result is a default `Som` with no route added.
        if (SDL_WasInit(SDL_INIT_AUDIO) == 0) return s;
        SDL_AudioSpec spec{};
        char* nome = nullptr;
        // SDL allocates the name and hands it over only on success, hence the free inside the
        // branch. On failure `hz` keeps its default.
        if (SDL_GetDefaultAudioInfo(&nome, &spec, 0) == 0) {
            s.hz = spec.freq;
            SDL_free(nome);
        }
        // SDL may return -1 when it cannot list the devices; the loop then does not run. At most
        // 16 names are taken, and a null name is skipped.
        const int n = SDL_GetNumAudioDevices(0);
        for (int i = 0; i < n && i < 16; ++i)
            if (const char* d = SDL_GetAudioDeviceName(i, 0)) s.rota.emplace_back(d);
        return s;
    }
    // The desktop's sound server always mixes and has no category to set.
    std::optional<ErroSom> som_ativa() override { return std::nullopt; }

    // After the copy to the window, before the swap: the window's framebuffer is bound.
    std::function<void(int32_t, int32_t)> apresentou;
    int versao() const { return versao_; }

  private:
    SDL_Window* win_;
    SDL_GLContext ctx_ = nullptr;
    int versao_ = 0;
    int32_t w_ = 0, h_ = 0;
    Quad quad_;
};

struct Opcoes {
    fs::path dados = dados_padrao();
    int w = 1280, h = 720;
    int64_t quadros = 0; // 0: until the game ends or the window closes
    int64_t foto = 0;
    fs::path saida = ".";
};

// The whole text must be a number within the range: "12x", "+5" and an empty string all fail. `v`
// may already hold a number that is out of range when this returns false, so callers give up on
// false.
bool inteiro(std::string_view s, int64_t& v, int64_t min, int64_t max) {
    auto [p, e] = std::from_chars(s.data(), s.data() + s.size(), v);
    return e == std::errc{} && p == s.data() + s.size() && v >= min && v <= max;
}

const char* const uso = R"(uso: qz_desktop [opcoes]
  --data DIR    data folder (partida.json is read from it; default ~/.local/share/qz)
  --size WxH    window size (default 1280x720)
  --frames N    close the window after N frames
  --shot N      after frame N write janela_N.png (the window's picture) into --out
  --out DIR     folder for the screenshot (default .)
)";

// Returns an empty string on success, otherwise the message to print; by then `o` may be partly
// filled.
std::string le(int argc, char** argv, Opcoes& o) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view a = argv[i];
        // Every option here takes a value, so this check comes before the name is looked at: an
        // unknown word at the end is reported as lacking its value.
        if (i + 1 >= argc) return fmt::format("{}: falta o valor", a);
        const std::string_view v = argv[++i];
        if (a == "--data") {
            o.dados = std::string(v);
        } else if (a == "--out") {
            o.saida = std::string(v);
        } else if (a == "--frames") {
            if (!inteiro(v, o.quadros, 1, INT64_C(1) << 40))
                return fmt::format("{}: valor invalido", a);
        } else if (a == "--shot") {
            if (!inteiro(v, o.foto, 1, INT64_C(1) << 40))
                return fmt::format("{}: valor invalido", a);
        } else if (a == "--size") {
            // The split is at the first x: "1280x720" gives 1280 and 720, while "1280x720x2"
            // leaves "720x2" as the height, which `inteiro` refuses.
            const size_t x = v.find('x');
            int64_t w = 0, h = 0;
            if (x == std::string_view::npos || !inteiro(v.substr(0, x), w, 1, 16384) ||
                !inteiro(v.substr(x + 1), h, 1, 16384))
                return fmt::format("{}: valor invalido", a);
            o.w = static_cast<int>(w);
            o.h = static_cast<int>(h);
        } else {
            return fmt::format("opcao desconhecida: {}", a);
        }
    }
    return {};
}

int roda(const Opcoes& o) {
    // One GL ES library for the window and the core, which finds its functions by name.
    SDL_SetHint(SDL_HINT_VIDEO_X11_FORCE_EGL, "1");
    // Both hints stop SDL from echoing one kind of input as the other; otherwise one finger would
    // reach the core twice, under two identities.
    SDL_SetHint(SDL_HINT_MOUSE_TOUCH_EVENTS, "0");
    SDL_SetHint(SDL_HINT_TOUCH_MOUSE_EVENTS, "0");
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
        std::fprintf(stderr, "qz_desktop: sem video: %s\n", SDL_GetError());
        return 1;
    }
    // The core plays its sound on the audio subsystem started here (it finds this process's SDL
    // by name); without it the core's output is the null one. No sound device is no reason not
    // to play: the audio state then reports no route.
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0)
        std::fprintf(stderr, "qz_desktop: sem audio: %s\n", SDL_GetError());
    SDL_Window* win =
        SDL_CreateWindow("QZ", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, o.w, o.h,
                         SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
    if (!win) {
        std::fprintf(stderr, "qz_desktop: sem janela: %s\n", SDL_GetError());
        SDL_Quit();
        return 1;
    }
    prepara_dados(o.dados);
    VistaSdl vista(win);
    int status = 0;
    bool acabou = false;
    {
        // The controller lives in an inner scope so that it is destroyed before the window and
        // SDL, while the view it was given still works.
        Controlador jogo(nucleo_real(), vista, o.dados);
        // This flag is the loop's only way out. It can be set during a call into `jogo`, so it is
        // tested again after the events.
        jogo.fim = [&] { acabou = true; };
        vista.apresentou = [&](int32_t w, int32_t h) {
            if (jogo.quadros() != o.foto) return;
            const Imagem img = le_framebuffer(w, h);
            // The error is not reported here: if the folder is lacking, writing the PNG fails and
            // that is printed. Frame 42 is written as janela_00042.png.
            std::error_code ec;
            fs::create_directories(o.saida, ec);
            const fs::path p = o.saida / fmt::format("janela_{:05}.png", o.foto);
            if (grava_png(p, img))
                std::printf("qz_desktop: foto %s\n", p.c_str());
            else
                std::fprintf(stderr, "qz_desktop: nao gravou %s\n", p.c_str());
        };

        jogo.aparece();
        if (!jogo.rodando()) {
            std::fprintf(stderr, "qz_desktop: o jogo nao iniciou (veja %s/jogo.log)\n",
                         o.dados.c_str());
            status = 1;
        }
        // True between `sai` and `entra`. Minimising can bring both a focus loss and a minimise
        // event, and the flag turns such a group into one call each way.
        bool fora = false;
        double proximo = vista.agora();
        while (!acabou) {
            SDL_Event e;
            while (SDL_PollEvent(&e)) {
                switch (e.type) {
                case SDL_QUIT:
                    jogo.termina();
                    break;
                case SDL_WINDOWEVENT:
                    switch (e.window.event) {
                    case SDL_WINDOWEVENT_SIZE_CHANGED:
                        jogo.layout();
                        break;
                    case SDL_WINDOWEVENT_FOCUS_LOST:
                    case SDL_WINDOWEVENT_MINIMIZED:
                    case SDL_WINDOWEVENT_HIDDEN:
                        if (!fora) jogo.sai();
                        fora = true;
                        break;
                    case SDL_WINDOWEVENT_FOCUS_GAINED:
                    case SDL_WINDOWEVENT_RESTORED:
                    case SDL_WINDOWEVENT_SHOWN:
                        if (fora) jogo.entra();
                        fora = false;
                        break;
                    }
                    break;
                case SDL_MOUSEBUTTONDOWN:
                case SDL_MOUSEBUTTONUP:
                    if (e.button.which != SDL_TOUCH_MOUSEID && e.button.button == SDL_BUTTON_LEFT)
                        jogo.toque(e.type == SDL_MOUSEBUTTONDOWN ? 0 : 2, id_mouse, e.button.x,
                                   e.button.y);
                    break;
                case SDL_MOUSEMOTION:
                    // Motion counts only while the left button is held, since a hovering pointer
                    // has no counterpart in touch.
                    if (e.motion.which != SDL_TOUCH_MOUSEID && (e.motion.state & SDL_BUTTON_LMASK))
                        jogo.toque(1, id_mouse, e.motion.x, e.motion.y);
                    break;
                case SDL_FINGERDOWN:
                case SDL_FINGERMOTION:
                case SDL_FINGERUP: {
                    const int32_t fase = e.type == SDL_FINGERDOWN     ? 0
                                         : e.type == SDL_FINGERMOTION ? 1
                                                                      : 2;
                    // SDL gives finger positions as fractions of the window, so they are scaled to
                    // the units of the mouse: 0.5 across a window 1280 wide is 640.
                    const Tamanho t = vista.tamanho();
                    jogo.toque(fase, id_dedo(e.tfinger.fingerId), double(e.tfinger.x) * t.w,
                               double(e.tfinger.y) * t.h);
                    break;
                }
                case SDL_AUDIODEVICEADDED:
                case SDL_AUDIODEVICEREMOVED:
                    // Microphones and other capture devices do not affect the output, so their
                    // events are dropped.
                    if (!e.adevice.iscapture)
                        jogo.som_volta({Aviso::rota, e.type == SDL_AUDIODEVICEADDED ? 1 : 2,
                                        "RouteChangeNotification"});
                    break;
                }
            }
            if (acabou) break;
            const double t = vista.agora();
            // The queue runs on every pass, even when `link_ativo` is false and no frame is drawn;
            // both get the same time `t`.
            jogo.fila().roda(t);
            if (jogo.link_ativo()) {
                jogo.quadro(t);
                if (o.quadros > 0 && jogo.quadros() >= o.quadros) jogo.termina();
            }
            // Vertical sync paces the loop when there is one; otherwise wait for the next tick.
            proximo = std::max(proximo + tick, vista.agora() - tick);
            const double espera = proximo - vista.agora();
            // SDL_Delay takes whole milliseconds, so a wait of 10.7 ms sleeps for 10. The deadline
            // keeps the fraction, so the rounding does not add up over frames.
            if (espera > 0.001) SDL_Delay(static_cast<Uint32>(espera * 1000));
        }
    }
    SDL_DestroyWindow(win);
    SDL_Quit();
    return status;
}

} // namespace
} // namespace qz::host

int main(int argc, char** argv) {
    qz::host::Opcoes o;
    // Help is recognised only as the sole argument, before `le`, which would demand a value for
    // it.
    if (argc == 2 && (std::strcmp(argv[1], "-h") == 0 || std::strcmp(argv[1], "--help") == 0)) {
        std::fputs(qz::host::uso, stdout);
        return 0;
    }
    if (auto e = qz::host::le(argc, argv, o); !e.empty()) {
        std::fprintf(stderr, "qz_desktop: %s\n%s", e.c_str(), qz::host::uso);
        return 2;
    }
    return qz::host::roda(o);
}
