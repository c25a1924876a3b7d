// The OpenGL entry points of the X11 accelerated renderer, from libGL.so.1
// loaded at run time: the kit links no GL library, so that it loads and runs
// where none is installed.  The headers give only the types and constants.
#pragma once

#include <GL/gl.h>
#include <GL/glx.h>

#include <cstdint>

namespace platform::gl {

// The entry points, filled once by Load and never changed afterwards.
struct Api {
  // GLX 1.3
  decltype(&::glXQueryExtension) QueryExtension = nullptr;
  decltype(&::glXQueryVersion) QueryVersion = nullptr;
  decltype(&::glXQueryExtensionsString) QueryExtensionsString = nullptr;
  decltype(&::glXGetFBConfigs) GetFBConfigs = nullptr;
  decltype(&::glXGetFBConfigAttrib) GetFBConfigAttrib = nullptr;
  decltype(&::glXCreateNewContext) CreateNewContext = nullptr;
  decltype(&::glXDestroyContext) DestroyContext = nullptr;
  decltype(&::glXMakeCurrent) MakeCurrent = nullptr;
  decltype(&::glXSwapBuffers) SwapBuffers = nullptr;
  decltype(&::glXGetProcAddressARB) GetProcAddress = nullptr;
  // Swap interval, whichever the driver offers (may stay null).
  PFNGLXSWAPINTERVALEXTPROC SwapIntervalEXT = nullptr;
  int (*SwapIntervalMESA)(unsigned int) = nullptr;

  // OpenGL 1.1
  decltype(&::glGetString) GetString = nullptr;
  decltype(&::glGetError) GetError = nullptr;
  decltype(&::glGetIntegerv) GetIntegerv = nullptr;
  decltype(&::glViewport) Viewport = nullptr;
  decltype(&::glClearColor) ClearColor = nullptr;
  decltype(&::glClear) Clear = nullptr;
  decltype(&::glEnable) Enable = nullptr;
  decltype(&::glDisable) Disable = nullptr;
  decltype(&::glGenTextures) GenTextures = nullptr;
  decltype(&::glDeleteTextures) DeleteTextures = nullptr;
  decltype(&::glBindTexture) BindTexture = nullptr;
  decltype(&::glTexParameteri) TexParameteri = nullptr;
  decltype(&::glTexEnvi) TexEnvi = nullptr;
  decltype(&::glTexEnvfv) TexEnvfv = nullptr;
  decltype(&::glTexImage2D) TexImage2D = nullptr;
  decltype(&::glTexSubImage2D) TexSubImage2D = nullptr;
  decltype(&::glPixelStorei) PixelStorei = nullptr;
  decltype(&::glBegin) Begin = nullptr;
  decltype(&::glEnd) End = nullptr;
  decltype(&::glTexCoord2f) TexCoord2f = nullptr;
  decltype(&::glVertex2f) Vertex2f = nullptr;
  decltype(&::glFinish) Finish = nullptr;

  // OpenGL 1.5 / 2.1: buffer objects as pixel-unpack buffers.
  PFNGLGENBUFFERSPROC GenBuffers = nullptr;
  PFNGLDELETEBUFFERSPROC DeleteBuffers = nullptr;
  PFNGLBINDBUFFERPROC BindBuffer = nullptr;
  PFNGLBUFFERDATAPROC BufferData = nullptr;
  PFNGLMAPBUFFERPROC MapBuffer = nullptr;
  PFNGLUNMAPBUFFERPROC UnmapBuffer = nullptr;
  // OpenGL 3.0 (may stay null): a mapping that need not wait for the last upload.
  PFNGLMAPBUFFERRANGEPROC MapBufferRange = nullptr;
};

// The loaded entry points; valid once Loaded() is true.
const Api& Gl();
bool Loaded();

// Loads libGL.so.1 and resolves every entry point the renderer needs; true
// when that succeeded now or before.  A library without them is let go again;
// one that has them stays loaded for the life of the process.
bool Load();

// The GLX configuration for windows of `visual`: RGBA, a window drawable,
// double-buffered where one is; null when there is none.  Needs Load().
GLXFBConfig ConfigForVisual(Display* display, int screen, VisualID visual);

// The current context's OpenGL version is at least 2.1.  Needs a current context.
bool VersionIsEnough();

}  // namespace platform::gl
