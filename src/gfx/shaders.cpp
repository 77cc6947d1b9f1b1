// The stage sources of the eight programs. Version and default precision lines are added by
// the program builder, so these read the same on OpenGL ES and desktop OpenGL.
#include "gfx/gpu.h"

namespace qz::gfx {

namespace {

// Texture coordinates (and the lamp grid) want high precision where the fragment stage has it.
// Desktop GLSL 1.20 knows no precision qualifiers at all.
constexpr const char* precisao_uv = R"(
#ifdef GL_ES
#ifdef GL_FRAGMENT_PRECISION_HIGH
#define UVP highp
#else
#define UVP mediump
#endif
#else
#define UVP
#endif
)";

// Shared lighting from a normal; the result is brought towards display gamma.
constexpr const char* luz = R"(
vec3 luz(vec3 n) {
    float h = 0.5 * n.y + 0.5;
    vec3 l = mix(vec3(0.080, 0.080, 0.102), vec3(1.0), h)
           + 0.6 * max(dot(n, vec3(0.43, 0.86, 0.29)), 0.0);
    return pow(l, vec3(0.4545));
}
)";

// Colour grading: more saturation and a little contrast.
constexpr const char* viva = R"(
vec3 viva(vec3 c) {
    float L = dot(c, vec3(0.299, 0.587, 0.114));
    vec3 s = L + 1.35 * (c - L);
    return clamp((s - 0.5) * 1.08 + 0.5, 0.0, 1.0);
}
)";

// Light is computed per vertex and interpolated as `vLuz`. `aNrm` passes through no matrix, so it
// must already be in the space of the light direction fixed in `luz`, whose source has to come
// before this one.
constexpr const char* mundo_vs = R"(
attribute vec3 aPos;
attribute vec3 aNrm;
attribute vec2 aUv;
attribute vec2 aUv2;
uniform mat4 uMvp;
varying vec2 vUv;
varying vec2 vUv2;
varying vec3 vLuz;
void main() {
    vUv = aUv;
    vUv2 = aUv2;
    vLuz = luz(aNrm);
    gl_Position = uMvp * vec4(aPos, 1.0);
}
)";

// The lamp texel is doubled: a stored 0.5 leaves the tinted texture as it is, and 1.0 doubles it
// before `viva` clamps. Alpha equal to `uAtest` passes, so a threshold of 0 discards nothing.
// `vLuz` is declared but not read.
constexpr const char* lux_fs = R"(
uniform sampler2D uTex;
uniform sampler2D uLux;
uniform vec3 uColor;
uniform float uAtest;
varying UVP vec2 vUv;
varying UVP vec2 vUv2;
varying vec3 vLuz;
void main() {
    vec4 t = texture2D(uTex, vUv);
    if (t.a < uAtest) discard;
    gl_FragColor = vec4(viva(t.rgb * uColor * texture2D(uLux, vUv2).rgb * 2.0), t.a);
}
)";

// Same as `lux_fs`, but the interpolated vertex light takes the place of the lamp texture, with no
// doubling.
constexpr const char* luz_fs = R"(
uniform sampler2D uTex;
uniform vec3 uColor;
uniform float uAtest;
varying UVP vec2 vUv;
varying UVP vec2 vUv2;
varying vec3 vLuz;
void main() {
    vec4 t = texture2D(uTex, vUv);
    if (t.a < uAtest) discard;
    gl_FragColor = vec4(viva(t.rgb * uColor * vLuz), t.a);
}
)";

// The texture goes out without tint, light or grading, and its alpha is ignored. The varyings
// match those `mundo_vs` writes.
constexpr const char* ceu_fs = R"(
uniform sampler2D uTex;
varying UVP vec2 vUv;
varying UVP vec2 vUv2;
varying vec3 vLuz;
void main() {
    gl_FragColor = vec4(texture2D(uTex, vUv).rgb, 1.0);
}
)";

// Maps pixels with the origin at the top left to clip space, turning y over. With `uScr` (800,
// 600), the point (400, 150) gives (0, 0.5). Both parts of `uScr` must be non-zero.
constexpr const char* vs2d = R"(
attribute vec2 aPos;
attribute vec2 aUv;
attribute vec4 aCol;
uniform vec2 uScr;
varying vec2 vUv;
varying vec4 vCol;
void main() {
    vUv = aUv;
    vCol = aCol;
    gl_Position = vec4(aPos.x / uScr.x * 2.0 - 1.0, 1.0 - aPos.y / uScr.y * 2.0, 0.0, 1.0);
}
)";

// Rectangles carry uv (-9, -9) and stay solid; dots carry -1..1 and fade out between radius
// 0.92 and 1 (smoothstep needs its edges in increasing order, hence 1 - smoothstep).
constexpr const char* cor_fs = R"(
varying vec2 vUv;
varying vec4 vCol;
void main() {
    float a = vCol.a;
    if (vUv.x > -5.0) {
        float d = length(vUv);
        if (d > 1.0) discard;
        a *= 1.0 - smoothstep(0.92, 1.0, d);
    }
    gl_FragColor = vec4(vCol.rgb, a);
}
)";

// Bone palette: three rows of a 3x4 matrix per bone. The rows are loaded as the columns of a
// mat4, so multiplying the row vector on the left applies the bone.
constexpr const char* chara_vs = R"(
attribute vec3 aPos;
attribute vec3 aNrm;
attribute vec2 aUv;
attribute vec4 aIdx;
attribute vec4 aW;
uniform mat4 uMvp;
uniform vec4 uB[96];
varying vec2 vUv;
varying vec2 vNy;
varying vec3 vLuz;
mat4 osso(float i) {
    int b = int(i + 0.5) * 3;
    return mat4(uB[b], uB[b + 1], uB[b + 2], vec4(0.0, 0.0, 0.0, 1.0));
}
void main() {
    mat4 m = osso(aIdx.x) * aW.x + osso(aIdx.y) * aW.y + osso(aIdx.z) * aW.z
           + osso(aIdx.w) * aW.w;
    vec3 n = normalize((vec4(aNrm, 0.0) * m).xyz);
    vUv = aUv;
    vNy = vec2(n.y, 0.0);
    vLuz = luz(n);
    gl_Position = uMvp * (vec4(aPos, 1.0) * m);
}
)";

constexpr const char* chara_fs = R"(
uniform sampler2D uTex;
uniform sampler2D uMask;
uniform sampler2D uDn;
uniform sampler2D uDp;
uniform sampler2D uEmis;
uniform vec3 uColor;
uniform float uAtest;
uniform float uCh;
uniform vec4 uEm;
uniform vec4 uEmP;
uniform vec4 uDis;
uniform vec4 uDisV;
uniform vec4 uDisC;
uniform vec3 uDisTn;
varying UVP vec2 vUv;
varying vec2 vNy;
varying vec3 vLuz;
void main() {
    vec4 t = texture2D(uTex, vUv);
    if (t.a < uAtest) discard;
    vec3 c = t.rgb * uColor * vLuz;
    if (uCh > 0.5) {
        float y = vNy.x;
        vec3 env = y > 0.0
            ? mix(vec3(0.96, 0.97, 0.98), vec3(0.56, 0.64, 0.72), y)
            : mix(vec3(0.42, 0.43, 0.45), vec3(0.11, 0.11, 0.12), -y);
        c = mix(c, env, texture2D(uMask, vUv).r * 0.85);
    }
    vec4 o = vec4(viva(c), t.a);
    if (uEmP.w > 0.5) {
        vec3 e = pow(texture2D(uEmis, vUv + uEm.xy).rgb, vec3(2.2));
        if (uEmP.x > 0.0) {
            vec3 k = vec3(0.57735);
            float co = cos(uEm.z);
            float si = sin(uEm.z);
            e = max(e * co + cross(k, e) * si + k * dot(k, e) * (1.0 - co), 0.0);
        }
        if (uEmP.y > 0.0)
            e *= 0.3 + 0.7 * max(0.0, sin(6.2832 * ((vUv.x + vUv.y) * 3.0 - uEm.w)));
        if (uEmP.x < 0.0) {
            UVP vec2 g = vUv * (-uEmP.x);
            UVP vec2 cel = floor(g);
            UVP float hs = fract(sin(dot(cel, vec2(12.9898, 78.233))) * 43758.5453);
            float bulbo = 1.0 - smoothstep(0.12, 0.5, length(fract(g) - 0.5));
            float aceso = uEmP.y < 0.0 ? step(0.42, fract(hs * 7.13 + uEmP.z)) : 1.0;
            vec3 lamp = hs < 0.4 ? vec3(1.0, 0.05, 0.03)
                      : hs < 0.62 ? vec3(1.0, 0.7, 0.1)
                      : hs < 0.82 ? vec3(0.12, 1.0, 0.25)
                      : vec3(1.0, 0.93, 0.75);
            e = max(max(e.r, e.g), e.b)
              * (lamp * bulbo * (0.08 + 1.5 * aceso) + vec3(1.0, 0.3, 0.15) * 0.1);
        }
        o.rgb = min(o.rgb + min(e * 4.0, 1.0), 1.0);
    }
    if (uDisV.z > 0.5) {
        o.rgb = mix(o.rgb, texture2D(uDp, vUv + uDis.z * uDisV.xy).rgb * uDisTn, uDis.w);
        float w = texture2D(uDn, vUv).r;
        if (w >= uDis.x) {
            if (w >= uDis.x + uDis.y) discard;
            o = uDisC;
        }
    }
    gl_FragColor = o;
}
)";

// Only the texture's alpha counts, as coverage; the colour comes from the vertex.
constexpr const char* fonte_fs = R"(
uniform sampler2D uFont;
varying vec2 vUv;
varying vec4 vCol;
void main() {
    gl_FragColor = vec4(vCol.rgb, vCol.a * texture2D(uFont, vUv).a);
}
)";

// The vertex colour scales all four channels, so opaque white draws the texture unchanged.
constexpr const char* tex_fs = R"(
uniform sampler2D uTex;
varying vec2 vUv;
varying vec4 vCol;
void main() {
    gl_FragColor = texture2D(uTex, vUv) * vCol;
}
)";

// Writes the same varyings as `vs2d`, but places points in 3D through `uMvp` instead of in screen
// pixels.
constexpr const char* fx_vs = R"(
attribute vec3 aPos;
attribute vec2 aUv;
attribute vec4 aCol;
uniform mat4 uMvp;
varying vec2 vUv;
varying vec4 vCol;
void main() {
    vUv = aUv;
    vCol = aCol;
    gl_Position = uMvp * vec4(aPos, 1.0);
}
)";

// Joins the pieces in the order given. GLSL needs a function or macro defined before its use, so
// callers put helpers first. Each piece starts and ends with a line break, which keeps every `#`
// directive on a line of its own.
std::string junta(std::initializer_list<const char*> partes) {
    std::string s;
    for (const char* p : partes)
        s += p;
    return s;
}

} // namespace

// Built once, on the first call; the reference stays valid until static objects are destroyed at
// exit.
const Shaders& shaders_padrao() {
    // The designated fields must follow the order in which `Shaders` declares them. Sources that
    // use none of `luz`, `viva` or `UVP` go in without `junta`.
    static const Shaders f{
        .mundo_vs = junta({luz, mundo_vs}),
        .lux_fs = junta({precisao_uv, viva, lux_fs}),
        .luz_fs = junta({precisao_uv, viva, luz_fs}),
        .ceu_fs = junta({precisao_uv, ceu_fs}),
        .vs2d = vs2d,
        .cor_fs = cor_fs,
        .chara_vs = junta({luz, chara_vs}),
        .chara_fs = junta({precisao_uv, viva, chara_fs}),
        .fonte_fs = fonte_fs,
        .tex_fs = tex_fs,
        .fx_vs = fx_vs,
    };
    return f;
}

} // namespace qz::gfx
