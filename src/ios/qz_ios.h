/* The core's exported entry points: the only functions the host shell calls. Plain C so that
 * the host's bridging header can import it. Every other symbol of the library stays hidden.
 * Texts are NUL-terminated UTF-8; a text the core returns is released with qz_ios_free. */
#ifndef QZ_IOS_H
#define QZ_IOS_H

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

#ifdef __cplusplus
}
#endif

#endif
