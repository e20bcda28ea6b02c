// The process-wide table of GL entry points: one pointer per function the backend calls, filled once by
// the device on its GL thread. Fields carry the GL names, so backend code reads gl.glBindBuffer(...).
//
// One GL device at a time: the table, like the binding caches of the command lists, is process-wide.
#pragma once

#include <GL/glcorearb.h>

#include <cassert>
#include <functional>
#include <thread>

namespace rhi {

// ES and extension values that the desktop header lacks.
constexpr GLenum GLLowerLeftExt = 0x8CA1;
// Passed as the `depth` argument of the clip-control call, with the same number as desktop
// GL_ZERO_TO_ONE. It makes clip-space depth run from 0 to 1 instead of GL's default -1 to 1. With
// the default depth range, a z/w of 0.25 is then stored as 0.25, where the default convention
// would give (0.25 + 1) / 2 = 0.625. Projection matrices and depth clears have to agree with
// whichever convention is active.
constexpr GLenum GLZeroToOneExt = 0x935F;
using PFNGLCLIPCONTROLEXTPROC = void(APIENTRYP)(GLenum origin, GLenum depth);

// X(name, type, optional)
#define RHI_GL_FUNCTIONS(X)                                                                                  \
    X(glGetString, PFNGLGETSTRINGPROC, false)                                                                \
    X(glGetStringi, PFNGLGETSTRINGIPROC, false)                                                              \
    X(glGetIntegerv, PFNGLGETINTEGERVPROC, false)                                                            \
    X(glGetError, PFNGLGETERRORPROC, false)                                                                  \
    X(glEnable, PFNGLENABLEPROC, false)                                                                      \
    X(glDisable, PFNGLDISABLEPROC, false)                                                                    \
    X(glEnablei, PFNGLENABLEIPROC, false)                                                                    \
    X(glDisablei, PFNGLDISABLEIPROC, false)                                                                  \
    X(glViewport, PFNGLVIEWPORTPROC, false)                                                                  \
    X(glScissor, PFNGLSCISSORPROC, false)                                                                    \
    X(glDepthRangef, PFNGLDEPTHRANGEFPROC, false)                                                            \
    X(glColorMaski, PFNGLCOLORMASKIPROC, false)                                                              \
    X(glDepthMask, PFNGLDEPTHMASKPROC, false)                                                                \
    X(glDepthFunc, PFNGLDEPTHFUNCPROC, false)                                                                \
    X(glCullFace, PFNGLCULLFACEPROC, false)                                                                  \
    X(glFrontFace, PFNGLFRONTFACEPROC, false)                                                                \
    X(glPolygonOffset, PFNGLPOLYGONOFFSETPROC, false)                                                        \
    X(glBlendFuncSeparatei, PFNGLBLENDFUNCSEPARATEIPROC, false)                                              \
    X(glBlendEquationSeparatei, PFNGLBLENDEQUATIONSEPARATEIPROC, false)                                      \
    X(glPixelStorei, PFNGLPIXELSTOREIPROC, false)                                                            \
    X(glFlush, PFNGLFLUSHPROC, false)                                                                        \
    X(glFinish, PFNGLFINISHPROC, false)                                                                      \
    X(glGetInternalformativ, PFNGLGETINTERNALFORMATIVPROC, false)                                            \
    X(glGenBuffers, PFNGLGENBUFFERSPROC, false)                                                              \
    X(glDeleteBuffers, PFNGLDELETEBUFFERSPROC, false)                                                        \
    X(glBindBuffer, PFNGLBINDBUFFERPROC, false)                                                              \
    X(glBufferData, PFNGLBUFFERDATAPROC, false)                                                              \
    X(glBufferSubData, PFNGLBUFFERSUBDATAPROC, false)                                                        \
    X(glBindBufferRange, PFNGLBINDBUFFERRANGEPROC, false)                                                    \
    X(glBindBufferBase, PFNGLBINDBUFFERBASEPROC, false)                                                      \
    X(glCopyBufferSubData, PFNGLCOPYBUFFERSUBDATAPROC, false)                                                \
    X(glMapBufferRange, PFNGLMAPBUFFERRANGEPROC, false)                                                      \
    X(glUnmapBuffer, PFNGLUNMAPBUFFERPROC, false)                                                            \
    X(glGenTextures, PFNGLGENTEXTURESPROC, false)                                                            \
    X(glDeleteTextures, PFNGLDELETETEXTURESPROC, false)                                                      \
    X(glBindTexture, PFNGLBINDTEXTUREPROC, false)                                                            \
    X(glActiveTexture, PFNGLACTIVETEXTUREPROC, false)                                                        \
    X(glTexParameteri, PFNGLTEXPARAMETERIPROC, false)                                                        \
    X(glTexStorage1D, PFNGLTEXSTORAGE1DPROC, true)                                                           \
    X(glTexStorage2D, PFNGLTEXSTORAGE2DPROC, false)                                                          \
    X(glTexStorage3D, PFNGLTEXSTORAGE3DPROC, false)                                                          \
    X(glTexStorage2DMultisample, PFNGLTEXSTORAGE2DMULTISAMPLEPROC, false)                                    \
    X(glTexSubImage1D, PFNGLTEXSUBIMAGE1DPROC, true)                                                         \
    X(glTexSubImage2D, PFNGLTEXSUBIMAGE2DPROC, false)                                                        \
    X(glTexSubImage3D, PFNGLTEXSUBIMAGE3DPROC, false)                                                        \
    X(glTexBuffer, PFNGLTEXBUFFERPROC, false)                                                                \
    X(glCopyImageSubData, PFNGLCOPYIMAGESUBDATAPROC, false)                                                  \
    X(glBindImageTexture, PFNGLBINDIMAGETEXTUREPROC, false)                                                  \
    X(glGenSamplers, PFNGLGENSAMPLERSPROC, false)                                                            \
    X(glDeleteSamplers, PFNGLDELETESAMPLERSPROC, false)                                                      \
    X(glBindSampler, PFNGLBINDSAMPLERPROC, false)                                                            \
    X(glSamplerParameteri, PFNGLSAMPLERPARAMETERIPROC, false)                                                \
    X(glSamplerParameterf, PFNGLSAMPLERPARAMETERFPROC, false)                                                \
    X(glSamplerParameterfv, PFNGLSAMPLERPARAMETERFVPROC, false)                                              \
    X(glGenFramebuffers, PFNGLGENFRAMEBUFFERSPROC, false)                                                    \
    X(glDeleteFramebuffers, PFNGLDELETEFRAMEBUFFERSPROC, false)                                              \
    X(glBindFramebuffer, PFNGLBINDFRAMEBUFFERPROC, false)                                                    \
    X(glFramebufferTexture2D, PFNGLFRAMEBUFFERTEXTURE2DPROC, false)                                          \
    X(glDrawBuffers, PFNGLDRAWBUFFERSPROC, false)                                                            \
    X(glReadBuffer, PFNGLREADBUFFERPROC, false)                                                              \
    X(glCheckFramebufferStatus, PFNGLCHECKFRAMEBUFFERSTATUSPROC, false)                                      \
    X(glBlitFramebuffer, PFNGLBLITFRAMEBUFFERPROC, false)                                                    \
    X(glClearBufferfv, PFNGLCLEARBUFFERFVPROC, false)                                                        \
    X(glClearBufferiv, PFNGLCLEARBUFFERIVPROC, false)                                                        \
    X(glClearBufferuiv, PFNGLCLEARBUFFERUIVPROC, false)                                                      \
    X(glClearBufferfi, PFNGLCLEARBUFFERFIPROC, false)                                                        \
    X(glReadPixels, PFNGLREADPIXELSPROC, false)                                                              \
    X(glCreateShader, PFNGLCREATESHADERPROC, false)                                                          \
    X(glShaderSource, PFNGLSHADERSOURCEPROC, false)                                                          \
    X(glCompileShader, PFNGLCOMPILESHADERPROC, false)                                                        \
    X(glGetShaderiv, PFNGLGETSHADERIVPROC, false)                                                            \
    X(glGetShaderInfoLog, PFNGLGETSHADERINFOLOGPROC, false)                                                  \
    X(glDeleteShader, PFNGLDELETESHADERPROC, false)                                                          \
    X(glCreateProgram, PFNGLCREATEPROGRAMPROC, false)                                                        \
    X(glAttachShader, PFNGLATTACHSHADERPROC, false)                                                          \
    X(glLinkProgram, PFNGLLINKPROGRAMPROC, false)                                                            \
    X(glProgramBinary, PFNGLPROGRAMBINARYPROC, false)                                                        \
    X(glGetProgramBinary, PFNGLGETPROGRAMBINARYPROC, false)                                                  \
    X(glProgramParameteri, PFNGLPROGRAMPARAMETERIPROC, false)                                                \
    X(glGetProgramiv, PFNGLGETPROGRAMIVPROC, false)                                                          \
    X(glGetProgramInfoLog, PFNGLGETPROGRAMINFOLOGPROC, false)                                                \
    X(glDeleteProgram, PFNGLDELETEPROGRAMPROC, false)                                                        \
    X(glUseProgram, PFNGLUSEPROGRAMPROC, false)                                                              \
    X(glGetUniformLocation, PFNGLGETUNIFORMLOCATIONPROC, false)                                              \
    X(glUniform1fv, PFNGLUNIFORM1FVPROC, false)                                                              \
    X(glUniform2fv, PFNGLUNIFORM2FVPROC, false)                                                              \
    X(glUniform3fv, PFNGLUNIFORM3FVPROC, false)                                                              \
    X(glUniform4fv, PFNGLUNIFORM4FVPROC, false)                                                              \
    X(glUniform1iv, PFNGLUNIFORM1IVPROC, false)                                                              \
    X(glUniform2iv, PFNGLUNIFORM2IVPROC, false)                                                              \
    X(glUniform3iv, PFNGLUNIFORM3IVPROC, false)                                                              \
    X(glUniform4iv, PFNGLUNIFORM4IVPROC, false)                                                              \
    X(glUniform1uiv, PFNGLUNIFORM1UIVPROC, false)                                                            \
    X(glUniform2uiv, PFNGLUNIFORM2UIVPROC, false)                                                            \
    X(glUniform3uiv, PFNGLUNIFORM3UIVPROC, false)                                                            \
    X(glUniform4uiv, PFNGLUNIFORM4UIVPROC, false)                                                            \
    X(glUniformMatrix4fv, PFNGLUNIFORMMATRIX4FVPROC, false)                                                  \
    X(glGenVertexArrays, PFNGLGENVERTEXARRAYSPROC, false)                                                    \
    X(glDeleteVertexArrays, PFNGLDELETEVERTEXARRAYSPROC, false)                                              \
    X(glBindVertexArray, PFNGLBINDVERTEXARRAYPROC, false)                                                    \
    X(glEnableVertexAttribArray, PFNGLENABLEVERTEXATTRIBARRAYPROC, false)                                    \
    X(glVertexAttribFormat, PFNGLVERTEXATTRIBFORMATPROC, false)                                              \
    X(glVertexAttribIFormat, PFNGLVERTEXATTRIBIFORMATPROC, false)                                            \
    X(glVertexAttribBinding, PFNGLVERTEXATTRIBBINDINGPROC, false)                                            \
    X(glVertexBindingDivisor, PFNGLVERTEXBINDINGDIVISORPROC, false)                                          \
    X(glBindVertexBuffer, PFNGLBINDVERTEXBUFFERPROC, false)                                                  \
    X(glDrawArraysInstanced, PFNGLDRAWARRAYSINSTANCEDPROC, false)                                            \
    X(glDrawElementsInstancedBaseVertex, PFNGLDRAWELEMENTSINSTANCEDBASEVERTEXPROC, false)                    \
    X(glDrawRangeElements, PFNGLDRAWRANGEELEMENTSPROC, false)                                                \
    X(glDispatchCompute, PFNGLDISPATCHCOMPUTEPROC, false)                                                    \
    X(glMemoryBarrier, PFNGLMEMORYBARRIERPROC, false)                                                        \
    X(glFenceSync, PFNGLFENCESYNCPROC, false)                                                                \
    X(glClientWaitSync, PFNGLCLIENTWAITSYNCPROC, false)                                                      \
    X(glDeleteSync, PFNGLDELETESYNCPROC, false)                                                              \
    X(glDebugMessageCallback, PFNGLDEBUGMESSAGECALLBACKPROC, true)                                           \
    X(glClipControl, PFNGLCLIPCONTROLPROC, true)                                                             \
    X(glClipControlEXT, PFNGLCLIPCONTROLEXTPROC, true)

// The fields come from RHI_GL_FUNCTIONS, the same list that drives the loader and the count, so
// adding one row there adds the field, its lookup and its place in the total together. The row's
// name is also the string given to `lookup`, so it must be spelled exactly as the driver exports
// it. A misspelt mandatory name makes loading fail, while a misspelt optional one just stays null.
// The row's type is applied with reinterpret_cast, so the compiler can't catch a signature that
// differs from the real entry point.
struct GLFunctions {
// A row such as X(glFlush, PFNGLFLUSHPROC, false) becomes the field `PFNGLFLUSHPROC glFlush =
// nullptr;`. The `optional` flag is dropped here, so nothing in the field's type shows that it may
// be null after a successful load. Code that uses a row marked true, such as glTexStorage1D,
// glTexSubImage1D or glDebugMessageCallback, must test the pointer first, because calling a null
// function pointer is undefined. glClipControl and glClipControlEXT are separate optional rows, so
// one, both or neither can be set.
#define RHI_GL_FIELD(name, type, optional) type name = nullptr;
    // The list puts no separator between its rows, so the macro handed to it must expand to
    // something complete by itself; here the semicolon inside RHI_GL_FIELD ends each declaration.
    // The helper macro is undefined right after use to keep it out of every file that includes
    // this header, while RHI_GL_FUNCTIONS stays defined because the loader and the count expand it
    // again.
    RHI_GL_FUNCTIONS(RHI_GL_FIELD)
#undef RHI_GL_FIELD
};

// The table. Entries are null until loaded, and optional ones stay null when the driver lacks them.
extern GLFunctions gl;

// Fills the table through `lookup`. Optional names are kept only where `available(name)` says the driver
// has them; a mandatory name that comes back null writes "rhi_gles: missing entry point %s.\n". Returns
// false when a mandatory one is missing.
bool loadGLFunctions(const std::function<void*(const char*)>& lookup,
                     const std::function<bool(const char*)>& available);

// The thread that loaded the table, the only one that may call GL; debug builds check it at the
// backend's GL entry points.
extern std::thread::id glOwnerThread;
// Compares the calling thread with the one loadGLFunctions recorded. Until a load has run,
// glOwnerThread holds the default id, which matches no running thread, so the assertion fails
// everywhere, including on the thread that will later own GL. If thread A loads the table, a call
// from A passes and a call from B aborts. With NDEBUG defined the assert expands to nothing and
// the function does no work. The id is a plain variable without a lock, so the load must be
// complete, and visible to other threads, before they call this.
inline void assertGLThread() {
    assert(std::this_thread::get_id() == glOwnerThread);
}

// Number of entry points in the table.
size_t glFunctionCount();

} // namespace rhi
