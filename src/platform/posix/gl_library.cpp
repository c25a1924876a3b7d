// libGL.so.1 loaded at run time, and the probe of the accelerated renderer on
// X11: a GL context made current on a window of the default visual.
#include "platform/posix/gl_library.h"

#include <dlfcn.h>
#include <link.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <set>
#include <string>

#include "platform/accelerated.h"
#include "platform/posix/live_window_x11.h"

namespace platform {
namespace gl {
namespace {

Api g_api;
void* g_module = nullptr;            // kept once it has everything
std::atomic<bool> g_loaded{false};   // g_api complete
std::atomic<bool> g_usable{false};   // the probe made a context
std::mutex g_mutex;                  // Load and the probe

template <typename F>
bool Symbol(F* out, const char* name) {
  *out = reinterpret_cast<F>(dlsym(g_module, name));
  return *out != nullptr;
}

// Entry points past OpenGL 1.1 may be reached only through GetProcAddress.
template <typename F>
bool Extension(const Api& api, F* out, const char* name) {
  *out = reinterpret_cast<F>(dlsym(g_module, name));
  if (*out == nullptr) {
    *out = reinterpret_cast<F>(api.GetProcAddress(reinterpret_cast<const GLubyte*>(name)));
  }
  return *out != nullptr;
}

bool Resolve(Api& a) {
  bool ok = Symbol(&a.QueryExtension, "glXQueryExtension") &&
            Symbol(&a.QueryVersion, "glXQueryVersion") &&
            Symbol(&a.QueryExtensionsString, "glXQueryExtensionsString") &&
            Symbol(&a.GetFBConfigs, "glXGetFBConfigs") &&
            Symbol(&a.GetFBConfigAttrib, "glXGetFBConfigAttrib") &&
            Symbol(&a.CreateNewContext, "glXCreateNewContext") &&
            Symbol(&a.DestroyContext, "glXDestroyContext") &&
            Symbol(&a.MakeCurrent, "glXMakeCurrent") &&
            Symbol(&a.SwapBuffers, "glXSwapBuffers") &&
            Symbol(&a.GetProcAddress, "glXGetProcAddressARB");
  ok = ok && Symbol(&a.GetString, "glGetString") && Symbol(&a.GetError, "glGetError") &&
       Symbol(&a.GetIntegerv, "glGetIntegerv") && Symbol(&a.Viewport, "glViewport") &&
       Symbol(&a.ClearColor, "glClearColor") && Symbol(&a.Clear, "glClear") &&
       Symbol(&a.Enable, "glEnable") && Symbol(&a.Disable, "glDisable") &&
       Symbol(&a.GenTextures, "glGenTextures") && Symbol(&a.DeleteTextures, "glDeleteTextures") &&
       Symbol(&a.BindTexture, "glBindTexture") && Symbol(&a.TexParameteri, "glTexParameteri") &&
       Symbol(&a.TexEnvi, "glTexEnvi") && Symbol(&a.TexEnvfv, "glTexEnvfv") && Symbol(&a.TexImage2D, "glTexImage2D") &&
       Symbol(&a.TexSubImage2D, "glTexSubImage2D") && Symbol(&a.PixelStorei, "glPixelStorei") &&
       Symbol(&a.Begin, "glBegin") && Symbol(&a.End, "glEnd") &&
       Symbol(&a.TexCoord2f, "glTexCoord2f") && Symbol(&a.Vertex2f, "glVertex2f") &&
       Symbol(&a.Finish, "glFinish");
  ok = ok && Extension(a, &a.GenBuffers, "glGenBuffers") &&
       Extension(a, &a.DeleteBuffers, "glDeleteBuffers") &&
       Extension(a, &a.BindBuffer, "glBindBuffer") && Extension(a, &a.BufferData, "glBufferData") &&
       Extension(a, &a.MapBuffer, "glMapBuffer") && Extension(a, &a.UnmapBuffer, "glUnmapBuffer");
  if (!ok) return false;
  // Optional: looked up only, used where the context's extensions say so.
  Extension(a, &a.MapBufferRange, "glMapBufferRange");
  Extension(a, &a.SwapIntervalEXT, "glXSwapIntervalEXT");
  Extension(a, &a.SwapIntervalMESA, "glXSwapIntervalMESA");
  return true;
}

std::set<std::string> LoadedModules() {
  std::set<std::string> names;
  dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void* out) {
        if (info->dlpi_name != nullptr && info->dlpi_name[0] != '\0') {
          static_cast<std::set<std::string>*>(out)->insert(info->dlpi_name);
        }
        return 0;
      },
      &names);
  return names;
}

// The driver that the GL library loads for a display is unloaded again when
// the display closes, and loaded afresh (tens of milliseconds) for the next.
// It stays instead, as the GL library itself does: also so that nothing it
// still holds is taken away at its unload (nor reported lost by leak checkers).
void KeepModulesLoadedSince(const std::set<std::string>& before) {
  for (const std::string& name : LoadedModules()) {
    if (before.count(name) != 0) continue;
    if (void* module = dlopen(name.c_str(), RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE)) {
      dlclose(module);  // RTLD_NODELETE stays
    }
  }
}

// A GL context of the default visual's configuration made current on a small
// unmapped window of that visual, and OpenGL 2.1 there.
bool ContextCanBeMade() {
  const std::set<std::string> before = LoadedModules();
  const Api& a = g_api;
  x11::Connection connection;
  if (!connection.Open()) return false;
  Display* d = connection.display();
  // GLX's first calls on a connection add it to the GL library's list of
  // displays, shared by the process: under the lock of every connection's
  // opening and closing (released before the connection closes).
  const auto lock = x11::ExtensionListLock();
  int errorBase = 0, eventBase = 0, major = 0, minor = 0;
  if (!a.QueryExtension(d, &errorBase, &eventBase) || !a.QueryVersion(d, &major, &minor) ||
      major < 1 || (major == 1 && minor < 3)) {
    return false;
  }
  const int screen = DefaultScreen(d);
  Visual* visual = DefaultVisual(d, screen);
  GLXFBConfig config = ConfigForVisual(d, screen, XVisualIDFromVisual(visual));
  if (config == nullptr) return false;

  XSetWindowAttributes attributes{};
  const Window window = XCreateWindow(d, RootWindow(d, screen), 0, 0, 4, 4, 0, CopyFromParent,
                                      InputOutput, CopyFromParent, 0, &attributes);
  XSync(d, False);
  if (!connection.Usable()) return false;
  bool ok = false;
  GLXContext context = a.CreateNewContext(d, config, GLX_RGBA_TYPE, nullptr, True);
  if (context != nullptr) {
    if (a.MakeCurrent(d, window, context)) {
      ok = VersionIsEnough();
      a.MakeCurrent(d, None, nullptr);
    }
    if (ok) KeepModulesLoadedSince(before);
    a.DestroyContext(d, context);
  }
  if (connection.Usable()) {
    XDestroyWindow(d, window);
    XSync(d, False);
  }
  return ok && connection.Usable();
}

}  // namespace

const Api& Gl() { return g_api; }
bool Loaded() { return g_loaded.load(std::memory_order_acquire); }

bool Load() {
  std::lock_guard<std::mutex> lock(g_mutex);
  if (g_loaded.load(std::memory_order_relaxed)) return true;
  g_module = dlopen("libGL.so.1", RTLD_NOW | RTLD_LOCAL);
  if (g_module == nullptr) return false;
  if (!Resolve(g_api)) {  // nobody reads g_api before g_loaded
    g_api = Api{};
    dlclose(g_module);  // not a GL library the renderer can use
    g_module = nullptr;
    return false;
  }
  g_loaded.store(true, std::memory_order_release);
  return true;
}

GLXFBConfig ConfigForVisual(Display* display, int screen, VisualID visual) {
  const Api& a = g_api;
  int count = 0;
  GLXFBConfig* configs = a.GetFBConfigs(display, screen, &count);
  if (configs == nullptr) return nullptr;
  GLXFBConfig best = nullptr;
  int bestScore = -1;
  for (int i = 0; i < count; ++i) {
    int id = 0, drawables = 0, render = 0, doubled = 0, caveat = 0;
    a.GetFBConfigAttrib(display, configs[i], GLX_VISUAL_ID, &id);
    a.GetFBConfigAttrib(display, configs[i], GLX_DRAWABLE_TYPE, &drawables);
    a.GetFBConfigAttrib(display, configs[i], GLX_RENDER_TYPE, &render);
    a.GetFBConfigAttrib(display, configs[i], GLX_DOUBLEBUFFER, &doubled);
    a.GetFBConfigAttrib(display, configs[i], GLX_CONFIG_CAVEAT, &caveat);
    if (static_cast<VisualID>(id) != visual || (drawables & GLX_WINDOW_BIT) == 0 ||
        (render & GLX_RGBA_BIT) == 0) {
      continue;
    }
    const int score = (doubled ? 2 : 0) + (caveat != GLX_SLOW_CONFIG ? 1 : 0);
    if (score > bestScore) {
      best = configs[i];
      bestScore = score;
    }
  }
  XFree(configs);
  return best;
}

bool VersionIsEnough() {
  const auto* text = reinterpret_cast<const char*>(g_api.GetString(GL_VERSION));
  int major = 0, minor = 0;
  if (text == nullptr || std::sscanf(text, "%d.%d", &major, &minor) != 2) return false;
  return major > 2 || (major == 2 && minor >= 1);
}

}  // namespace gl

bool ProbeAccelerated() {
  if (gl::g_usable.load()) return true;
  if (!gl::Load()) return false;
  std::lock_guard<std::mutex> lock(gl::g_mutex);
  if (!gl::g_usable.load() && gl::ContextCanBeMade()) gl::g_usable.store(true);
  return gl::g_usable.load();
}

}  // namespace platform
