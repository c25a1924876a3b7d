// The accelerated renderer on X11: OpenGL through GLX on a connection of the
// device's own.  The back buffer is a pixel-buffer object, mapped for the
// caller to fill and uploaded into a texture of the image's size, which is
// drawn over the window and swapped.  The context is current only inside a
// call (from LockBackBuffer to UnlockBackBuffer for the lock), so the
// application's thread and the processing thread may take turns.
//
// The window's size is asked before each draw: a window that has gone is
// never drawn into, and the image is stretched to the client area as
// Direct3D's Present does.
#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/accelerated.h"
#include "platform/posix/gl_library.h"
#include "platform/posix/live_window_x11.h"

namespace platform {
namespace {

using gl::Gl;

constexpr int32_t kMaxDimension = 32767;  // X11 coordinates are 16-bit
constexpr int32_t kPitchAlignment = 64;   // rows start on a cache line

bool HasWord(const char* list, const char* word) {
  if (list == nullptr) return false;
  const size_t length = std::strlen(word);
  for (const char* p = list; (p = std::strstr(p, word)) != nullptr; p += length) {
    const bool starts = p == list || p[-1] == ' ';
    const bool ends = p[length] == ' ' || p[length] == '\0';
    if (starts && ends) return true;
  }
  return false;
}

}  // namespace

class AcceleratedDevice {
 public:
  ~AcceleratedDevice();

  int32_t Create(Window window, int32_t width, int32_t height);
  int32_t Check() const { return connection_->Usable() ? kAcceleratedOk : kAcceleratedFail; }
  int32_t Clear(uint8_t red, uint8_t green, uint8_t blue);
  int32_t Lock(LockedBuffer* locked);
  int32_t Unlock();
  int32_t Present();

 private:
  bool Bind();
  void Unbind();
  bool WindowSize(int32_t* width, int32_t* height);
  size_t BufferBytes() const { return static_cast<size_t>(pitch_) * static_cast<size_t>(height_); }

  std::unique_ptr<x11::Connection> connection_ = std::make_unique<x11::Connection>();
  Window window_ = 0;
  GLXContext context_ = nullptr;
  GLuint texture_ = 0;
  GLuint buffer_ = 0;
  int32_t width_ = 0, height_ = 0, pitch_ = 0;
  bool mapRange_ = false;
  bool locked_ = false;
  // Written by every call that makes the context current.  The caller never
  // runs two calls on one device at once; should it ever, ThreadSanitizer
  // reports it here, in the kit's own code, and not only as races between
  // the driver's calls, which the test suite's suppressions leave out for
  // Mesa's software rasteriser (tests/tsan.supp).
  uint64_t binds_ = 0;
};

AcceleratedDevice::~AcceleratedDevice() {
  // The context's objects go with it (it shares none).
  if (connection_->Usable()) {
    if (context_ != nullptr) {
      const auto lock = x11::ExtensionListLock();
      Gl().DestroyContext(connection_->display(), context_);
    }
    connection_->Close();
  } else if (connection_->display() != nullptr) {
    // The server went away, maybe in the middle of a GL call, which then
    // leaves the display locked: closing it would wait for ever.  It is
    // kept, with its context, for the rest of the process (whose end may
    // still wait for it, in the GL library's own teardown).
    static auto* lost = new std::vector<std::unique_ptr<x11::Connection>>;
    static std::mutex lostMutex;
    std::lock_guard<std::mutex> lock(lostMutex);
    lost->push_back(std::move(connection_));
  }
}

bool AcceleratedDevice::Bind() {
  ++binds_;
  return connection_->Usable() &&
         Gl().MakeCurrent(connection_->display(), window_, context_) == True &&
         connection_->Usable();
}

void AcceleratedDevice::Unbind() {
  if (connection_->Usable()) Gl().MakeCurrent(connection_->display(), None, nullptr);
}

bool AcceleratedDevice::WindowSize(int32_t* width, int32_t* height) {
  if (!connection_->Usable()) return false;
  Window root = 0;
  int x = 0, y = 0;
  unsigned int w = 0, h = 0, border = 0, depth = 0;
  if (XGetGeometry(connection_->display(), window_, &root, &x, &y, &w, &h, &border, &depth) == 0 ||
      !connection_->Usable()) {
    return false;
  }
  *width = static_cast<int32_t>(w);
  *height = static_cast<int32_t>(h);
  return true;
}

int32_t AcceleratedDevice::Create(Window window, int32_t width, int32_t height) {
  const gl::Api& a = Gl();
  if (!connection_->Open()) return kAcceleratedFail;
  Display* d = connection_->display();
  XWindowAttributes attributes{};
  if (XGetWindowAttributes(d, window, &attributes) == 0 || attributes.c_class != InputOutput ||
      attributes.visual == nullptr || !connection_->Usable()) {
    return kAcceleratedFail;
  }
  {
    // The connection's first GLX calls add it to the GL library's list of
    // displays, which, like libXext's lists, is shared by the process: under
    // the same lock as every connection's opening and closing.
    const auto lock = x11::ExtensionListLock();
    GLXFBConfig config = gl::ConfigForVisual(d, XScreenNumberOfScreen(attributes.screen),
                                             XVisualIDFromVisual(attributes.visual));
    if (config == nullptr) return kAcceleratedFail;
    context_ = a.CreateNewContext(d, config, GLX_RGBA_TYPE, nullptr, True);
  }
  if (context_ == nullptr || !connection_->Usable()) return kAcceleratedFail;
  window_ = window;
  width_ = width;
  height_ = height;
  pitch_ = (width * 4 + kPitchAlignment - 1) / kPitchAlignment * kPitchAlignment;
  if (!Bind()) return kAcceleratedFail;

  bool ok = gl::VersionIsEnough();
  GLint maxSize = 0;
  a.GetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
  ok = ok && width <= maxSize && height <= maxSize;
  if (ok) {
    const auto* version = reinterpret_cast<const char*>(a.GetString(GL_VERSION));
    const auto* extensions = reinterpret_cast<const char*>(a.GetString(GL_EXTENSIONS));
    mapRange_ = a.MapBufferRange != nullptr &&
                ((version != nullptr && version[0] >= '3' && version[0] <= '9') ||
                 HasWord(extensions, "GL_ARB_map_buffer_range"));
    // Swap interval 0: a swap never waits for the vertical blank.
    const char* glx = a.QueryExtensionsString(d, XScreenNumberOfScreen(attributes.screen));
    if (a.SwapIntervalEXT != nullptr && HasWord(glx, "GLX_EXT_swap_control")) {
      a.SwapIntervalEXT(d, window_, 0);
    } else if (a.SwapIntervalMESA != nullptr && HasWord(glx, "GLX_MESA_swap_control")) {
      a.SwapIntervalMESA(0);
    }

    a.GenTextures(1, &texture_);
    a.BindTexture(GL_TEXTURE_2D, texture_);
    a.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    a.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    a.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    a.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    // The buffer's own layout, so that an upload is a copy: an RGB texture
    // costs a conversion per upload, and so does a sized GL_RGBA8 on Mesa,
    // which then stores red first (5.0 ms against 0.9 ms for 2592 x 1944 on
    // llvmpipe); the unsized GL_RGBA lets the driver keep the layout it is
    // given.  The unused byte never reaches the window as alpha: colour from
    // the texture, alpha 1.
    a.TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, GL_BGRA,
                 GL_UNSIGNED_INT_8_8_8_8_REV, nullptr);
    const GLfloat opaque[4] = {0, 0, 0, 1};
    a.TexEnvfv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_COLOR, opaque);
    a.TexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_COMBINE);
    a.TexEnvi(GL_TEXTURE_ENV, GL_COMBINE_RGB, GL_REPLACE);
    a.TexEnvi(GL_TEXTURE_ENV, GL_SOURCE0_RGB, GL_TEXTURE);
    a.TexEnvi(GL_TEXTURE_ENV, GL_COMBINE_ALPHA, GL_REPLACE);
    a.TexEnvi(GL_TEXTURE_ENV, GL_SOURCE0_ALPHA, GL_CONSTANT);
    a.Enable(GL_TEXTURE_2D);
    a.PixelStorei(GL_UNPACK_ALIGNMENT, 4);
    a.PixelStorei(GL_UNPACK_ROW_LENGTH, pitch_ / 4);

    a.GenBuffers(1, &buffer_);
    a.BindBuffer(GL_PIXEL_UNPACK_BUFFER, buffer_);
    a.BufferData(GL_PIXEL_UNPACK_BUFFER, static_cast<GLsizeiptr>(BufferBytes()), nullptr,
                 GL_STREAM_DRAW);
    a.BindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
    ok = a.GetError() == GL_NO_ERROR && texture_ != 0 && buffer_ != 0;
  }
  Unbind();
  return ok && connection_->Usable() ? kAcceleratedOk : kAcceleratedFail;
}

int32_t AcceleratedDevice::Clear(uint8_t red, uint8_t green, uint8_t blue) {
  const gl::Api& a = Gl();
  int32_t w = 0, h = 0;
  if (!WindowSize(&w, &h) || !Bind()) return kAcceleratedFail;
  a.Viewport(0, 0, w, h);
  a.ClearColor(red / 255.0f, green / 255.0f, blue / 255.0f, 1.0f);
  a.Clear(GL_COLOR_BUFFER_BIT);
  a.SwapBuffers(connection_->display(), window_);
  Unbind();
  return connection_->Usable() ? kAcceleratedOk : kAcceleratedFail;
}

int32_t AcceleratedDevice::Lock(LockedBuffer* locked) {
  const gl::Api& a = Gl();
  if (locked_ || !Bind()) return kAcceleratedFail;
  a.BindBuffer(GL_PIXEL_UNPACK_BUFFER, buffer_);
  const auto bytes = static_cast<GLsizeiptr>(BufferBytes());
  void* bits = nullptr;
  if (mapRange_) {
    // The whole buffer is written: the driver need not keep or wait for its
    // old contents.
    bits = a.MapBufferRange(GL_PIXEL_UNPACK_BUFFER, 0, bytes,
                            GL_MAP_WRITE_BIT | GL_MAP_INVALIDATE_BUFFER_BIT);
  } else {
    a.BufferData(GL_PIXEL_UNPACK_BUFFER, bytes, nullptr, GL_STREAM_DRAW);
    bits = a.MapBuffer(GL_PIXEL_UNPACK_BUFFER, GL_WRITE_ONLY);
  }
  if (bits == nullptr) {
    a.BindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
    Unbind();
    return kAcceleratedFail;
  }
  locked_ = true;
  locked->bits = static_cast<uint8_t*>(bits);
  locked->pitch = pitch_;
  locked->width = width_;
  locked->height = height_;
  return kAcceleratedOk;
}

int32_t AcceleratedDevice::Unlock() {
  const gl::Api& a = Gl();
  if (!locked_) return kAcceleratedFail;
  locked_ = false;
  if (!connection_->Usable()) return kAcceleratedFail;
  // False: the buffer's contents were lost while mapped; nothing to upload.
  const bool kept = a.UnmapBuffer(GL_PIXEL_UNPACK_BUFFER) == GL_TRUE;
  if (kept) {
    a.BindTexture(GL_TEXTURE_2D, texture_);
    a.TexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width_, height_, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV,
                    nullptr);
  }
  a.BindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
  Unbind();
  return kept && connection_->Usable() ? kAcceleratedOk : kAcceleratedFail;
}

int32_t AcceleratedDevice::Present() {
  const gl::Api& a = Gl();
  int32_t w = 0, h = 0;
  if (!WindowSize(&w, &h) || !Bind()) return kAcceleratedFail;
  a.Viewport(0, 0, w, h);
  // Texture row 0 is the image's top row.
  a.Begin(GL_QUADS);
  a.TexCoord2f(0, 0);
  a.Vertex2f(-1, 1);
  a.TexCoord2f(1, 0);
  a.Vertex2f(1, 1);
  a.TexCoord2f(1, 1);
  a.Vertex2f(1, -1);
  a.TexCoord2f(0, 1);
  a.Vertex2f(-1, -1);
  a.End();
  a.SwapBuffers(connection_->display(), window_);
  Unbind();
  return connection_->Usable() ? kAcceleratedOk : kAcceleratedFail;
}

int32_t CreateAcceleratedDevice(void* window, int32_t width, int32_t height,
                                AcceleratedDevice** device) {
  if (device == nullptr) return kAcceleratedPointer;
  *device = nullptr;
  if (window == nullptr || width < 1 || height < 1 || width > kMaxDimension ||
      height > kMaxDimension || int64_t{width} * 4 * height > INT_MAX) {
    return kAcceleratedFail;
  }
  if (!gl::Loaded()) return kAcceleratedFail;  // no probe has succeeded
  auto made = std::make_unique<AcceleratedDevice>();
  const int32_t status =
      made->Create(static_cast<Window>(reinterpret_cast<uintptr_t>(window)), width, height);
  if (status < 0) return status;
  *device = made.release();
  return kAcceleratedOk;
}

void DestroyAcceleratedDevice(AcceleratedDevice* device) { delete device; }

int32_t CheckAccelerated(AcceleratedDevice* device) {
  return device != nullptr ? device->Check() : kAcceleratedPointer;
}

int32_t ClearAccelerated(AcceleratedDevice* device, uint8_t red, uint8_t green, uint8_t blue) {
  return device != nullptr ? device->Clear(red, green, blue) : kAcceleratedPointer;
}

int32_t LockBackBuffer(AcceleratedDevice* device, LockedBuffer* locked) {
  if (device == nullptr || locked == nullptr) return kAcceleratedPointer;
  return device->Lock(locked);
}

int32_t UnlockBackBuffer(AcceleratedDevice* device) {
  return device != nullptr ? device->Unlock() : kAcceleratedPointer;
}

int32_t PresentAccelerated(AcceleratedDevice* device) {
  return device != nullptr ? device->Present() : kAcceleratedPointer;
}

}  // namespace platform
