#include "egl.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GLES3/gl3.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace qz::host {

namespace {

// One display per process, made on first use and kept: Mesa's teardown at exit buys nothing.
EGLDisplay display() {
    static EGLDisplay d = [] {
        // Software rendering on the calling thread: deterministic, and light on a shared
        // machine; the environment may still choose otherwise.
        setenv("LIBGL_ALWAYS_SOFTWARE", "1", 0);
        setenv("GALLIUM_DRIVER", "llvmpipe", 0);
        setenv("LP_NUM_THREADS", "0", 0);
        auto get = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(
            eglGetProcAddress("eglGetPlatformDisplayEXT"));
        if (!get) return EGL_NO_DISPLAY;
        EGLDisplay dpy = get(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
        if (dpy == EGL_NO_DISPLAY || !eglInitialize(dpy, nullptr, nullptr)) return EGL_NO_DISPLAY;
        if (!eglBindAPI(EGL_OPENGL_ES_API)) return EGL_NO_DISPLAY;
        return dpy;
    }();
    return d;
}

int32_t lado(double pontos, double escala) {
    const double v = std::round(pontos * escala);
    if (!(v > 0)) return 0;
    return static_cast<int32_t>(std::min(v, lado_max));
}

} // namespace

VistaEgl::~VistaEgl() {
    solta_contexto();
}

bool VistaEgl::cria_contexto(int versao) {
    EGLDisplay dpy = display();
    if (dpy == EGL_NO_DISPLAY) return false;
    const EGLint bit = versao >= 3 ? EGL_OPENGL_ES3_BIT : EGL_OPENGL_ES2_BIT;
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
    if (!eglChooseConfig(dpy, cfg_attrs, &cfg, 1, &n) || n < 1) return false;
    const EGLint ctx_attrs[] = {EGL_CONTEXT_CLIENT_VERSION, versao, EGL_NONE};
    EGLContext c = eglCreateContext(dpy, cfg, EGL_NO_CONTEXT, ctx_attrs);
    if (c == EGL_NO_CONTEXT) return false;
    ctx_ = c;
    versao_ = versao;
    return true;
}

bool VistaEgl::torna_atual() {
    return ctx_ && eglMakeCurrent(display(), EGL_NO_SURFACE, EGL_NO_SURFACE, ctx_) == EGL_TRUE;
}

bool VistaEgl::aloca_cor() {
    const int32_t w = lado(tam.w, esc), h = lado(tam.h, esc);
    for (int i = 0; i < 16 && glGetError() != GL_NO_ERROR; ++i) {
    }
    // GL_RGBA8 is GL_RGBA8_OES on ES 2 (same value; Mesa has the extension).
    glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, w, h);
    if (glGetError() != GL_NO_ERROR) return false;
    w_ = w;
    h_ = h;
    return true;
}

void VistaEgl::apresenta() {
    // No swap ends a surfaceless frame, so the driver would queue frame after frame and pay
    // for them all in one long stall much later. One frame stays in flight instead, as behind
    // a phone's present: this frame's commands go to the rasteriser and the previous frame's
    // fence is waited for, so the core's work on the next frame overlaps this one's drawing.
    // ES 2 has no fences: there the frame is finished here.
    if (versao_ >= 3) {
        GLsync nova = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
        glFlush();
        espera_cerca();
        cerca_ = nova;
    } else {
        glFinish();
    }
    if (apresentou) apresentou();
}

void VistaEgl::espera_cerca() {
    if (!cerca_) return;
    auto* c = static_cast<GLsync>(cerca_);
    glClientWaitSync(c, GL_SYNC_FLUSH_COMMANDS_BIT, GL_TIMEOUT_IGNORED);
    glDeleteSync(c);
    cerca_ = nullptr;
}

void VistaEgl::solta_contexto() {
    if (display() == EGL_NO_DISPLAY) return;
    // The fence belongs to the context about to go.
    if (cerca_ && eglGetCurrentContext() == ctx_) espera_cerca();
    cerca_ = nullptr;
    eglMakeCurrent(display(), EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    if (ctx_) eglDestroyContext(display(), ctx_);
    ctx_ = nullptr;
}

Som VistaEgl::som() {
    Som s; // no output device: nothing plays, nothing routes
    return s;
}

Imagem VistaEgl::le() const {
    return le_framebuffer(w_, h_);
}

} // namespace qz::host
