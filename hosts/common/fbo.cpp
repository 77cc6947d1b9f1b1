/*
 * Keeps the GL names in file-level variables that the calls share, with a zero fbo meaning that
 * nothing has been made. After qz_fbo_inicio the host must give the colour storage before
 * qz_fbo_fim, which copies its size to the depth buffer.
 */
#include "fbo.h"

#include <GLES3/gl3.h>

#include <cstring>

namespace {

GLuint fbo = 0;
GLuint cor = 0;
GLuint prof = 0;
// Whether the context that made the objects is ES 3: ES 2 has no invalidate call, and there
// the discard is only skipped (it is a hint, never needed for correct pictures).
bool es3 = false;

constexpr GLenum fora[2] = {GL_DEPTH_ATTACHMENT, GL_STENCIL_ATTACHMENT};

// "OpenGL ES 3.2" passes on the digit after the prefix; "OpenGL ES 2.0", or a string without the
// prefix, does not.
bool versao_es3() {
    const auto* v = reinterpret_cast<const char*>(glGetString(GL_VERSION));
    constexpr char prefixo[] = "OpenGL ES ";
    if (!v || std::strncmp(v, prefixo, sizeof prefixo - 1) != 0) return false;
    const char d = v[sizeof prefixo - 1];
    return d >= '3' && d <= '9';
}

} // namespace

extern "C" void qz_fbo_inicio(void) {
    if (fbo == 0) {
        glGenFramebuffers(1, &fbo);
        glGenRenderbuffers(1, &cor);
        glGenRenderbuffers(1, &prof);
        es3 = versao_es3();
    }
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    glBindRenderbuffer(GL_RENDERBUFFER, cor);
}

extern "C" uint32_t qz_fbo_fim(int32_t* w, int32_t* h) {
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, cor);
    GLint lw = 0, lh = 0;
    glGetRenderbufferParameteriv(GL_RENDERBUFFER, GL_RENDERBUFFER_WIDTH, &lw);
    glGetRenderbufferParameteriv(GL_RENDERBUFFER, GL_RENDERBUFFER_HEIGHT, &lh);
    if (w) *w = lw;
    if (h) *h = lh;
    glBindRenderbuffer(GL_RENDERBUFFER, prof);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, lw, lh);
    // One renderbuffer is attached at both points separately because ES 2 has no combined
    // depth-stencil attachment.
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, prof);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_STENCIL_ATTACHMENT, GL_RENDERBUFFER, prof);
    // The depth set-up replaced this binding; the colour buffer must be bound again for later
    // presenting.
    glBindRenderbuffer(GL_RENDERBUFFER, cor);
    return glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE ? fbo : 0;
}

extern "C" void qz_fbo_mostra(void) {
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    if (es3) glInvalidateFramebuffer(GL_FRAMEBUFFER, 2, fora);
    glBindRenderbuffer(GL_RENDERBUFFER, cor);
}

extern "C" void qz_fbo_termina(void) {
    glFinish();
}

extern "C" void qz_fbo_libera(void) {
    glDeleteRenderbuffers(1, &prof);
    glDeleteRenderbuffers(1, &cor);
    glDeleteFramebuffers(1, &fbo);
    // Zeroed names make the next qz_fbo_inicio generate new objects and check the version again.
    fbo = cor = prof = 0;
}
