/*
 * Fills a table of GL entry points by name, then asks the current context for its version and
 * extension list. The lookups must come first, because those queries already go through the table.
 * The version text decides how the extensions are read: one by one from major version 3 on when
 * GetStringi was found, else as one text cut at spaces.
 */
#include "platform/gl.h"

#include <dlfcn.h>

#include <algorithm>
#include <charconv>
#include <string>

#include <fmt/format.h>

#include "base/log.h"

namespace qz::gl {

namespace {

// Extension lists are the driver's, but a broken one must not make us loop for ever.
constexpr GLint max_extensoes = 4096;

const char* texto(const GLubyte* s) {
    return reinterpret_cast<const char*>(s);
}

// On success the digits are dropped from s, so the caller goes on right after them; on failure s
// is unchanged.
bool le_int(std::string_view& s, int& v) {
    auto [fim, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc{} || v < 0) return false;
    s.remove_prefix(static_cast<size_t>(fim - s.data()));
    return true;
}

} // namespace

void faltando(const char* nome) {
    fatal(fmt::format("GL: funcao {} nao encontrada", nome));
}

bool Gl::tem(std::string_view extensao) const {
    return std::ranges::find(extensoes, extensao) != extensoes.end();
}

void* busca_padrao(const char* nome) {
    if (void* p = dlsym(RTLD_DEFAULT, nome)) return p;
    using Egl = void* (*)(const char*);
    static const Egl egl = reinterpret_cast<Egl>(dlsym(RTLD_DEFAULT, "eglGetProcAddress"));
    return egl ? egl(nome) : nullptr;
}

bool le_versao(std::string_view s, bool& es, int& major, int& minor) {
    constexpr std::string_view prefixo_es = "OpenGL ES";
    es = s.starts_with(prefixo_es);
    if (es) {
        s.remove_prefix(prefixo_es.size());
        // "OpenGL ES-CM 1.1", "OpenGL ES 3.2": the number follows the profile, if any.
        const size_t d = s.find_first_of("0123456789");
        if (d == std::string_view::npos) return false;
        s.remove_prefix(d);
    }
    // For "OpenGL ES 3.2 Mesa", s is now "3.2 Mesa": major takes 3, the point is dropped and minor
    // takes 2; the rest is ignored.
    if (!le_int(s, major) || s.empty() || s.front() != '.') return false;
    s.remove_prefix(1);
    return le_int(s, minor);
}

Gl carrega(Busca busca) {
    Gl g;
// The name is stored even when the lookup gives null, as the fatal error at the first call prints
// it.
#define QZ_GL_BUSCA(f, sig)                                                                        \
    g.f.nome = "gl" #f;                                                                            \
    g.f.p = reinterpret_cast<decltype(g.f.p)>(busca("gl" #f));
    QZ_GL_FUNCOES(QZ_GL_BUSCA)
#undef QZ_GL_BUSCA

    const GLubyte* v = g.GetString.p ? g.GetString(GL_VERSION) : nullptr;
    if (!v) fatal("GL: contexto sem versao");
    g.versao = texto(v);
    if (!le_versao(g.versao, g.es, g.major, g.minor))
        fatal(fmt::format("GL: versao ilegivel: {}", g.versao));

    // GL 3 and later list extensions one by one; older contexts give one spaced text.
    if (g.major >= 3 && g.GetStringi.p) {
        GLint n = 0;
        g.GetIntegerv(GL_NUM_EXTENSIONS, &n);
        n = std::clamp(n, 0, max_extensoes);
        for (GLint i = 0; i < n; ++i)
            if (const GLubyte* e = g.GetStringi(GL_EXTENSIONS, static_cast<GLuint>(i)))
                g.extensoes.emplace_back(texto(e));
    } else if (const GLubyte* e = g.GetString(GL_EXTENSIONS)) {
        std::string_view s = texto(e);
        while (!s.empty()) {
            const size_t fim = std::min(s.find(' '), s.size());
            if (fim > 0) g.extensoes.emplace_back(s.substr(0, fim));
            // The last name may have no space after it, so fim + 1 would pass the end; two spaces
            // in a row give fim 0 and no entry.
            s.remove_prefix(std::min(fim + 1, s.size()));
        }
    }
    return g;
}

} // namespace qz::gl
