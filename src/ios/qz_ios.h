/* The core's exported entry points: the only functions the host shell calls. Plain C so that
 * the host's bridging header can import it. Every other symbol of the library stays hidden.
 * Texts are NUL-terminated UTF-8; a text the core returns is released with qz_ios_free. */
#ifndef QZ_IOS_H
#define QZ_IOS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#else
#include <stdbool.h>
#endif

#define QZ_EXPORT __attribute__((visibility("default")))

/* Brings the signed domain list of data folder `dir` up to date, settles the active domain and
 * answers {"home":"https://<active>/","d":[...],"min":0,"apk":""}. Blocks for seconds: call it
 * off the main thread. Null when `dir` is null. */
QZ_EXPORT char* qz_ios_lista(const char* dir);

/* Whether the web view may follow `url`: an https address on a listed domain or a subdomain
 * of one. Cheap; any thread. */
QZ_EXPORT bool qz_ios_url_ok(const char* url);

/* Releases a text returned by the core; null is ignored. */
QZ_EXPORT void qz_ios_free(char* s);

/* Starts the game from the contract file `contrato` (partida.json, written by the host) with
 * data folder `dir`, the drawable's size in pixels and its pixels-per-point scale. Call it on the
 * main thread with the GL context current and the framebuffer made. 1 when a game is running
 * (it may be one that shows a refusal and ends, or one without a contract), 0 when not. */
QZ_EXPORT int32_t qz_ios_start(const char* dir, const char* contrato, float w, float h,
                               float scale);

/* One display frame into framebuffer `fbo`, `dt` seconds after the previous one. True to go
 * on; false when there is no game or it has ended (the host then calls qz_ios_stop). While
 * paused it returns true at once and draws nothing. Main thread, like every entry point that
 * touches the game. */
QZ_EXPORT bool qz_ios_frame(uint32_t fbo, float dt);

/* New drawable size in pixels and pixels-per-point scale, used from the next frame. */
QZ_EXPORT void qz_ios_resize(float w, float h, float scale);

/* Non-zero pauses, zero resumes; both release every held touch and button. */
QZ_EXPORT void qz_ios_pause(int32_t flag);

/* Ends the game: closes the connection, drops the game state and then the renderer. Safe to
 * call with no game. */
QZ_EXPORT void qz_ios_stop(void);

/* The audio session was interrupted: the sound output is reopened. Any thread. */
QZ_EXPORT void qz_ios_audio_reset(void);

/* One touch event: phase 0 began, 1 moved, 2 ended, 3 cancelled (other values end the touch);
 * `id` stays the same for one finger; x, y in drawable pixels from the top left. */
QZ_EXPORT void qz_ios_touch(int32_t phase, uint64_t id, float x, float y);

/* One motion sample per display frame: rotation rate (rad/s) about x, y, z and gravity (g). */
QZ_EXPORT void qz_ios_gyro(float rx, float ry, float rz, float gx, float gy, float gz);

#ifdef __cplusplus
}
#endif

#endif
