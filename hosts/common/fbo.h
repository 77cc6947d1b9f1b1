/* The framebuffer the core draws into: a colour renderbuffer whose storage the host gives from
 * its drawable, plus a depth-and-stencil renderbuffer of the same size. One set per process.
 * Main thread only, with the host's GL context current; plain C so any host can call it. */
#ifndef QZ_FBO_H
#define QZ_FBO_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define QZ_FBO_EXPORT __attribute__((visibility("default")))

/* Makes the framebuffer and both renderbuffers on the first call (or the first after
 * qz_fbo_libera); binds the framebuffer and the colour renderbuffer, so that the host can give
 * the colour storage next. */
QZ_FBO_EXPORT void qz_fbo_inicio(void);

/* Attaches the colour storage, sizes the depth-and-stencil buffer to it, writes the pixel size
 * to `w` and `h` (either may be null) and returns the framebuffer name, or 0 when incomplete. */
QZ_FBO_EXPORT uint32_t qz_fbo_fim(int32_t* w, int32_t* h);

/* Before presenting: drops the depth and stencil contents and binds the colour renderbuffer. */
QZ_FBO_EXPORT void qz_fbo_mostra(void);

/* Waits for every GL command to finish (before the host goes to the background). */
QZ_FBO_EXPORT void qz_fbo_termina(void);

/* Deletes the three objects; the next qz_fbo_inicio makes a fresh set. */
QZ_FBO_EXPORT void qz_fbo_libera(void);

#ifdef __cplusplus
}
#endif

#endif
