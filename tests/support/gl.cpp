#include "support/gl.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <png.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include <fmt/format.h>

namespace qz::test {

namespace {

[[noreturn]] void sem_gl(const std::string& motivo) {
    std::fprintf(stderr, "GL headless: %s (EGL 0x%x)\n", motivo.c_str(), eglGetError());
    std::abort();
}

// A context made once per process and never destroyed: tests run one per process, and tearing
// Mesa down at exit buys nothing.
struct Contexto {
    EGLDisplay dpy = EGL_NO_DISPLAY;
    EGLContext ctx = EGL_NO_CONTEXT;
    gl::Gl gl;
};

// Software rendering, rasterised on the calling thread: deterministic and light on a shared
// machine. The environment may still choose otherwise.
// Without the shader cache Mesa starts no thread of its own: its cache thread was being ended by
// Mesa's exit handler while the leak checker stopped the process's threads, and the checker's
// tracer crashed now and then ("LeakSanitizer has encountered a fatal error"). The leak check
// now runs before the exit handlers (fim.cpp), and scripts/test gives the suite a shared cache in
// the build folder; a program run by hand still goes without one.
// Set before main, while the program has no other thread: the first context is made after a
// test's game has started its loaders, and a setenv beside a loader's getenv (the HTTP library's
// start reads the environment) crashed the loader.
const bool ambiente_do_gl = [] {
    setenv("LIBGL_ALWAYS_SOFTWARE", "1", 0);
    setenv("GALLIUM_DRIVER", "llvmpipe", 0);
    setenv("LP_NUM_THREADS", "0", 0);
    setenv("MESA_SHADER_CACHE_DISABLE", "true", 0);
    return true;
}();

Contexto* cria() {
    auto* c = new Contexto;
    auto get_platform = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(
        eglGetProcAddress("eglGetPlatformDisplayEXT"));
    if (!get_platform) sem_gl("sem eglGetPlatformDisplayEXT");
    c->dpy = get_platform(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    if (c->dpy == EGL_NO_DISPLAY) sem_gl("sem display surfaceless");
    if (!eglInitialize(c->dpy, nullptr, nullptr)) sem_gl("eglInitialize falhou");
    if (!eglBindAPI(EGL_OPENGL_ES_API)) sem_gl("eglBindAPI falhou");

    for (const EGLint versao : {3, 2}) {
        const EGLint bit = versao == 3 ? EGL_OPENGL_ES3_BIT : EGL_OPENGL_ES2_BIT;
        // Surfaceless displays offer no window configs, the default surface type.
        const EGLint cfg_attrs[] = {EGL_SURFACE_TYPE,
                                    EGL_PBUFFER_BIT,
                                    EGL_RENDERABLE_TYPE,
                                    bit,
                                    EGL_RED_SIZE,
                                    8,
                                    EGL_GREEN_SIZE,
                                    8,
                                    EGL_BLUE_SIZE,
                                    8,
                                    EGL_ALPHA_SIZE,
                                    8,
                                    EGL_NONE};
        EGLConfig cfg = nullptr;
        EGLint n = 0;
        if (!eglChooseConfig(c->dpy, cfg_attrs, &cfg, 1, &n) || n < 1) continue;
        const EGLint ctx_attrs[] = {EGL_CONTEXT_CLIENT_VERSION, versao, EGL_NONE};
        c->ctx = eglCreateContext(c->dpy, cfg, EGL_NO_CONTEXT, ctx_attrs);
        if (c->ctx != EGL_NO_CONTEXT) break;
    }
    if (c->ctx == EGL_NO_CONTEXT) sem_gl("nenhum contexto ES 3 nem ES 2");
    if (!eglMakeCurrent(c->dpy, EGL_NO_SURFACE, EGL_NO_SURFACE, c->ctx))
        sem_gl("eglMakeCurrent falhou");
    c->gl = gl::carrega();
    return c;
}

std::string pasta_falhas() {
    const char* b = std::getenv("QZ_TEST_BUILD");
    std::string p = std::string(b ? b : QZ_BUILD_DIR) + "/render_falhas";
    std::error_code ec;
    std::filesystem::create_directories(p, ec);
    return p;
}

std::string caminho_golden(const std::string& nome) {
    const char* s = std::getenv("QZ_TEST_SOURCE");
    return std::string(s ? s : QZ_SOURCE_DIR) + "/tests/render/golden/" + nome + ".png";
}

} // namespace

const gl::Gl& gl_headless() {
    static Contexto* c = cria();
    return c->gl;
}

std::array<uint8_t, 4> Rgba::at(uint32_t x, uint32_t y) const {
    const size_t i = (size_t{y} * w + x) * 4;
    return {px.at(i), px.at(i + 1), px.at(i + 2), px.at(i + 3)};
}

Fbo::Fbo(const gl::Gl& gl, int w, int h) : gl_(gl), w_(w), h_(h) {
    gl.GenTextures(1, &cor_);
    gl.BindTexture(GL_TEXTURE_2D, cor_);
    gl.TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    gl.GenRenderbuffers(1, &prof_);
    gl.BindRenderbuffer(GL_RENDERBUFFER, prof_);
    gl.RenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT16, w, h);
    gl.GenFramebuffers(1, &fbo_);
    gl.BindFramebuffer(GL_FRAMEBUFFER, fbo_);
    gl.FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, cor_, 0);
    gl.FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, prof_);
    const GLenum st = gl.CheckFramebufferStatus(GL_FRAMEBUFFER);
    if (st != GL_FRAMEBUFFER_COMPLETE) sem_gl(fmt::format("framebuffer incompleto 0x{:x}", st));
    gl.Viewport(0, 0, w, h);
}

Fbo::~Fbo() {
    gl_.BindFramebuffer(GL_FRAMEBUFFER, 0);
    gl_.DeleteFramebuffers(1, &fbo_);
    gl_.DeleteRenderbuffers(1, &prof_);
    gl_.DeleteTextures(1, &cor_);
}

Rgba Fbo::read() const {
    Rgba r{static_cast<uint32_t>(w_), static_cast<uint32_t>(h_), {}};
    std::vector<uint8_t> baixo(size_t(w_) * h_ * 4);
    gl_.PixelStorei(GL_PACK_ALIGNMENT, 1);
    gl_.ReadPixels(0, 0, w_, h_, GL_RGBA, GL_UNSIGNED_BYTE, baixo.data());
    // GL reads bottom row first; images here are top row first.
    r.px.resize(baixo.size());
    const size_t linha = size_t(w_) * 4;
    for (int y = 0; y < h_; ++y)
        std::copy_n(&baixo[size_t(h_ - 1 - y) * linha], linha, &r.px[size_t(y) * linha]);
    return r;
}

bool write_png(const std::string& path, const Rgba& img) {
    png_image im{};
    im.version = PNG_IMAGE_VERSION;
    im.width = img.w;
    im.height = img.h;
    im.format = PNG_FORMAT_RGBA;
    const bool ok = png_image_write_to_file(&im, path.c_str(), 0, img.px.data(), 0, nullptr) != 0;
    png_image_free(&im);
    return ok;
}

std::optional<Rgba> read_png(const std::string& path) {
    png_image im{};
    im.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&im, path.c_str())) return std::nullopt;
    im.format = PNG_FORMAT_RGBA;
    // Goldens are small; anything large is not one of ours.
    if (im.width == 0 || im.height == 0 || im.width > 4096 || im.height > 4096) {
        png_image_free(&im);
        return std::nullopt;
    }
    Rgba r{im.width, im.height, std::vector<uint8_t>(PNG_IMAGE_SIZE(im))};
    if (!png_image_finish_read(&im, nullptr, r.px.data(), 0, nullptr)) {
        png_image_free(&im);
        return std::nullopt;
    }
    return r;
}

testing::AssertionResult golden(const Rgba& img, const std::string& nome, Tolerancia tol) {
    const std::string ref = caminho_golden(nome);
    if (const char* u = std::getenv("QZ_GOLDEN_UPDATE"); u && std::string_view(u) == "1") {
        if (!write_png(ref, img)) return testing::AssertionFailure() << "nao gravou " << ref;
        return testing::AssertionSuccess() << "golden regravado: " << ref;
    }
    const std::string dir = pasta_falhas();
    const std::string atual = dir + "/" + nome + "_atual.png";
    auto esp = read_png(ref);
    if (!esp) {
        write_png(atual, img);
        return testing::AssertionFailure() << "golden ausente: " << ref << " (imagem atual em "
                                           << atual << "; QZ_GOLDEN_UPDATE=1 grava)";
    }
    if (esp->w != img.w || esp->h != img.h) {
        write_png(atual, img);
        return testing::AssertionFailure() << "tamanho " << img.w << "x" << img.h << ", golden "
                                           << esp->w << "x" << esp->h << " (" << atual << ")";
    }
    Rgba diff{img.w, img.h, std::vector<uint8_t>(img.px.size())};
    size_t ruins = 0;
    int pior = 0;
    for (size_t i = 0; i < img.px.size(); i += 4) {
        int d = 0;
        for (size_t c = 0; c < 4; ++c)
            d = std::max(d, std::abs(int(img.px[i + c]) - int(esp->px[i + c])));
        pior = std::max(pior, d);
        if (d > tol.niveis) ++ruins;
        // Difference image: red grows with the largest channel difference, opaque.
        diff.px[i] = static_cast<uint8_t>(std::min(255, d * 8));
        diff.px[i + 1] = diff.px[i + 2] = d > tol.niveis ? 0 : 40;
        diff.px[i + 3] = 255;
    }
    const size_t total = img.px.size() / 4;
    if (double(ruins) <= tol.parcela * double(total)) return testing::AssertionSuccess();
    const std::string e = dir + "/" + nome + "_esperado.png", df = dir + "/" + nome + "_diff.png";
    write_png(atual, img);
    write_png(e, *esp);
    write_png(df, diff);
    return testing::AssertionFailure()
           << ruins << " de " << total << " pixels diferem mais de " << tol.niveis
           << " niveis (pior " << pior << "); veja " << atual << ", " << e << ", " << df;
}

testing::AssertionResult cor_perto(std::array<uint8_t, 4> got, std::array<int, 4> want, int tol) {
    for (size_t c = 0; c < 4; ++c)
        if (std::abs(int(got[c]) - want[c]) > tol)
            return testing::AssertionFailure()
                   << fmt::format("cor ({}, {}, {}, {}), esperada ({}, {}, {}, {}) +-{}", got[0],
                                  got[1], got[2], got[3], want[0], want[1], want[2], want[3], tol);
    return testing::AssertionSuccess();
}

} // namespace qz::test
