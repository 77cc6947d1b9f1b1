// The OpenGL ES entry points, looked up by name among the symbols the host already loaded, in
// one table of function pointers; the core calls GL only through it. Main (GL) thread only.
// Does not create contexts or surfaces: the host makes a context current before `carrega`.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Types and constants only: a direct call to a GL prototype would bypass the table.
#ifndef GL_GLES_PROTOTYPES
#define GL_GLES_PROTOTYPES 0
#endif
#include <GLES3/gl3.h>

namespace qz::gl {

// Ends the process naming an entry point that the loader did not find; called at its first use.
[[noreturn]] void faltando(const char* nome);

// One entry point: the pointer and its name (for the fatal error when it is missing).
template <class F> struct Fn;
template <class R, class... A> struct Fn<R(A...)> {
    R(GL_APIENTRY* p)(A...) = nullptr;
    const char* nome = "";
    R operator()(A... a) const {
        if (!p) [[unlikely]]
            faltando(nome);
        return p(a...);
    }
};

// Every GL call of the core, as (name without the "gl" prefix, signature).
#define QZ_GL_FUNCOES(X)                                                                           \
    X(ActiveTexture, void(GLenum))                                                                 \
    X(AttachShader, void(GLuint, GLuint))                                                          \
    X(BindAttribLocation, void(GLuint, GLuint, const GLchar*))                                     \
    X(BindBuffer, void(GLenum, GLuint))                                                            \
    X(BindFramebuffer, void(GLenum, GLuint))                                                       \
    X(BindRenderbuffer, void(GLenum, GLuint))                                                      \
    X(BindTexture, void(GLenum, GLuint))                                                           \
    X(BindVertexArray, void(GLuint))                                                               \
    X(BlendFunc, void(GLenum, GLenum))                                                             \
    X(BufferData, void(GLenum, GLsizeiptr, const void*, GLenum))                                   \
    X(BufferSubData, void(GLenum, GLintptr, GLsizeiptr, const void*))                              \
    X(CheckFramebufferStatus, GLenum(GLenum))                                                      \
    X(Clear, void(GLbitfield))                                                                     \
    X(ClearColor, void(GLfloat, GLfloat, GLfloat, GLfloat))                                        \
    X(ColorMask, void(GLboolean, GLboolean, GLboolean, GLboolean))                                 \
    X(CompileShader, void(GLuint))                                                                 \
    X(CreateProgram, GLuint())                                                                     \
    X(CreateShader, GLuint(GLenum))                                                                \
    X(CullFace, void(GLenum))                                                                      \
    X(DeleteBuffers, void(GLsizei, const GLuint*))                                                 \
    X(DeleteFramebuffers, void(GLsizei, const GLuint*))                                            \
    X(DeleteProgram, void(GLuint))                                                                 \
    X(DeleteRenderbuffers, void(GLsizei, const GLuint*))                                           \
    X(DeleteShader, void(GLuint))                                                                  \
    X(DeleteTextures, void(GLsizei, const GLuint*))                                                \
    X(DeleteVertexArrays, void(GLsizei, const GLuint*))                                            \
    X(DepthFunc, void(GLenum))                                                                     \
    X(DepthMask, void(GLboolean))                                                                  \
    X(Disable, void(GLenum))                                                                       \
    X(DisableVertexAttribArray, void(GLuint))                                                      \
    X(DrawArrays, void(GLenum, GLint, GLsizei))                                                    \
    X(DrawElements, void(GLenum, GLsizei, GLenum, const void*))                                    \
    X(Enable, void(GLenum))                                                                        \
    X(EnableVertexAttribArray, void(GLuint))                                                       \
    X(Finish, void())                                                                              \
    X(Flush, void())                                                                               \
    X(FramebufferRenderbuffer, void(GLenum, GLenum, GLenum, GLuint))                               \
    X(FramebufferTexture2D, void(GLenum, GLenum, GLenum, GLuint, GLint))                           \
    X(FrontFace, void(GLenum))                                                                     \
    X(GenBuffers, void(GLsizei, GLuint*))                                                          \
    X(GenFramebuffers, void(GLsizei, GLuint*))                                                     \
    X(GenRenderbuffers, void(GLsizei, GLuint*))                                                    \
    X(GenTextures, void(GLsizei, GLuint*))                                                         \
    X(GenVertexArrays, void(GLsizei, GLuint*))                                                     \
    X(GenerateMipmap, void(GLenum))                                                                \
    X(GetError, GLenum())                                                                          \
    X(GetIntegerv, void(GLenum, GLint*))                                                           \
    X(GetProgramInfoLog, void(GLuint, GLsizei, GLsizei*, GLchar*))                                 \
    X(GetProgramiv, void(GLuint, GLenum, GLint*))                                                  \
    X(GetShaderInfoLog, void(GLuint, GLsizei, GLsizei*, GLchar*))                                  \
    X(GetShaderiv, void(GLuint, GLenum, GLint*))                                                   \
    X(GetString, const GLubyte*(GLenum))                                                           \
    X(GetStringi, const GLubyte*(GLenum, GLuint))                                                  \
    X(GetTexParameteriv, void(GLenum, GLenum, GLint*))                                             \
    X(GetUniformLocation, GLint(GLuint, const GLchar*))                                            \
    X(IsEnabled, GLboolean(GLenum))                                                                \
    X(LinkProgram, void(GLuint))                                                                   \
    X(PixelStorei, void(GLenum, GLint))                                                            \
    X(PolygonOffset, void(GLfloat, GLfloat))                                                       \
    X(ReadPixels, void(GLint, GLint, GLsizei, GLsizei, GLenum, GLenum, void*))                     \
    X(RenderbufferStorage, void(GLenum, GLenum, GLsizei, GLsizei))                                 \
    X(Scissor, void(GLint, GLint, GLsizei, GLsizei))                                               \
    X(ShaderSource, void(GLuint, GLsizei, const GLchar* const*, const GLint*))                     \
    X(TexImage2D,                                                                                  \
      void(GLenum, GLint, GLint, GLsizei, GLsizei, GLint, GLenum, GLenum, const void*))            \
    X(TexParameteri, void(GLenum, GLenum, GLint))                                                  \
    X(TexSubImage2D,                                                                               \
      void(GLenum, GLint, GLint, GLint, GLsizei, GLsizei, GLenum, GLenum, const void*))            \
    X(Uniform1f, void(GLint, GLfloat))                                                             \
    X(Uniform1i, void(GLint, GLint))                                                               \
    X(Uniform2f, void(GLint, GLfloat, GLfloat))                                                    \
    X(Uniform3f, void(GLint, GLfloat, GLfloat, GLfloat))                                           \
    X(Uniform4f, void(GLint, GLfloat, GLfloat, GLfloat, GLfloat))                                  \
    X(Uniform4fv, void(GLint, GLsizei, const GLfloat*))                                            \
    X(UniformMatrix4fv, void(GLint, GLsizei, GLboolean, const GLfloat*))                           \
    X(UseProgram, void(GLuint))                                                                    \
    X(VertexAttribPointer, void(GLuint, GLint, GLenum, GLboolean, GLsizei, const void*))           \
    X(Viewport, void(GLint, GLint, GLsizei, GLsizei))

// The loaded table with what the context says about itself.
struct Gl {
#define QZ_GL_CAMPO(f, sig) Fn<sig> f;
    QZ_GL_FUNCOES(QZ_GL_CAMPO)
#undef QZ_GL_CAMPO

    bool es = false; // OpenGL ES (the device case), else desktop OpenGL
    int major = 0;   // version read from GL_VERSION
    int minor = 0;
    std::string versao; // the GL_VERSION text
    std::vector<std::string> extensoes;

    bool tem(std::string_view extensao) const;
};

// Finds one entry point by name; nullptr when the process does not have it.
using Busca = void* (*)(const char* nome);

// The process's own symbols first (dlsym with the default handle), then eglGetProcAddress when
// the process has it (drivers that export only through EGL).
void* busca_padrao(const char* nome);

// Looks up every entry point with `busca` (missing ones fail at their first call) and reads the
// version and extensions of the current context. A context that cannot report its version (no
// context current, or a text without a version number) is a fatal error.
Gl carrega(Busca busca = busca_padrao);

// "OpenGL ES 3.2 Mesa ..." → ES 3.2; "4.6 (Compatibility Profile) ..." → desktop 4.6. False
// when the text holds no version number.
bool le_versao(std::string_view texto, bool& es, int& major, int& minor);

} // namespace qz::gl
