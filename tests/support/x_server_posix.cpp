// Xvfb started with -displayfd: the server writes its display number to the
// descriptor once it accepts connections.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "support/x_server_posix.h"

// Xlibint.h (XESetWireToError) defines min and max as macros: after the C++ headers.
#include <X11/Xatom.h>
#include <X11/Xlibint.h>
#include <X11/Xutil.h>
#undef min
#undef max

namespace testsupport {
namespace {

using Clock = std::chrono::steady_clock;
// One deadline of this length covers both reading the display number and the first connection.
constexpr auto kStartLimit = std::chrono::seconds(20);
constexpr auto kStopLimit = std::chrono::seconds(10);

// Returning False makes Xlib drop the error without calling the error handler, whose default ends
// the process.
Bool IgnoreError(Display*, XErrorEvent*, xError*) { return False; }

// The program's file as the shell would find it on PATH; empty when it is not there.
std::string FindProgram(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string folders = path != nullptr ? path : "/usr/bin:/bin";
  size_t start = 0;
  while (start <= folders.size()) {
    // Without a further colon the end is clamped to the string's length, and an empty entry stands
    // for the current directory: "/a::/b" is searched as "/a", "." and "/b".
    const size_t end = std::min(folders.find(':', start), folders.size());
    const std::string folder = end > start ? folders.substr(start, end - start) : ".";
    const std::string file = folder + "/" + name;
    if (access(file.c_str(), X_OK) == 0) return file;
    start = end + 1;
  }
  return "";
}

Display* OpenTestDisplay() {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return nullptr;
  // The hook is set for each error code on this connection only; other connections in the process
  // keep their own handling.
  for (int code = 1; code < 256; ++code) XESetWireToError(display, code, IgnoreError);
  return display;
}

// Counts the zero bits below the mask's lowest set bit, which is the shift that brings a channel
// down to bit 0: 0xFF0000 gives 16, 0xFF gives 0. An empty mask also gives 0; without that test
// the loop would not end.
int Channel(unsigned long mask) {
  int shift = 0;
  while (mask != 0 && (mask & 1) == 0) {
    mask >>= 1;
    ++shift;
  }
  return shift;
}

std::string AtomName(Display* display, Atom atom) {
  if (atom == None) return "";
  char* name = XGetAtomName(display, atom);
  std::string text = name != nullptr ? name : "";
  if (name != nullptr) XFree(name);
  return text;
}

// A property's bytes and type; empty when it is not there.
std::string Property(Display* display, Window window, const char* name, std::string* type) {
  Atom actualType = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  std::string value;
  // The length is in units of 4 bytes, so at most 256 KiB are read. Only 8-bit data is taken as
  // text; a property of another format gives an empty value but still its type. If the call fails,
  // the caller's type stays as it was.
  if (XGetWindowProperty(display, window, XInternAtom(display, name, False), 0, 1 << 16, False,
                         AnyPropertyType, &actualType, &format, &count, &after, &data) == Success) {
    if (data != nullptr && format == 8) value.assign(reinterpret_cast<char*>(data), count);
    *type = AtomName(display, actualType);
  }
  if (data != nullptr) XFree(data);
  return value;
}

}  // namespace


// ---- The server --------------------------------------------------------------

XServer::XServer(const Options& options) {
  // The old value has to be saved before Start overwrites it; the destructor puts it back whether
  // the start succeeded or not.
  if (const char* display = std::getenv("DISPLAY")) {
    hadDisplay_ = true;
    oldDisplay_ = display;
  }
  started_ = Start(options);
  if (!started_) Kill();
}

// Starts the server, reads its display number from a pipe and then proves that a client can
// connect. A failure leaves its reason in error_; one after the fork also leaves the child in
// pid_, which the constructor ends through Kill.
bool XServer::Start(const Options& options) {
  const std::string program = FindProgram("Xvfb");
  if (program.empty()) {
    error_ = "no Xvfb on PATH (scripts/install-deps.sh installs it)";
    return false;
  }
  int pipe[2];
  // Both ends close on exec. The copy that dup2 makes at descriptor 3 does not inherit that flag,
  // so it alone carries the pipe into the server.
  if (pipe2(pipe, O_CLOEXEC) != 0) {
    error_ = "pipe2 failed";
    return false;
  }
  // Descriptor 3 in the server; the write end must not already be 3 (a dup2
  // onto itself would keep close-on-exec).
  const int writeEnd = fcntl(pipe[1], F_DUPFD_CLOEXEC, 10);
  close(pipe[1]);
  const std::string screen =
      std::to_string(options.width) + "x" + std::to_string(options.height) + "x24";
  std::vector<std::string> args = {"Xvfb", "-displayfd", "3", "-screen", "0", screen,
                                   "-nolisten", "tcp", "-noreset"};
  if (!options.sharedMemory) {
    args.push_back("-extension");
    args.push_back("MIT-SHM");
  }
  // The pointers lead into the strings of args, which must not change from here on. The array is
  // built before the fork because allocating memory in the child of a threaded process is not
  // async-signal-safe. execv needs the null at the end.
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  // fork and exec rather than posix_spawn: the server is told to end when the
  // test process does, however it ends (only async-signal-safe calls in the child).
  const pid_t parent = getpid();
  const pid_t pid = fork();
  if (pid == 0) {
    // Linux sends this signal when the thread that forked ends, not just when the whole process
    // does, so the server has to be started on a thread that outlives its use.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (getppid() != parent) _exit(127);  // the test ended before prctl
    const int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    dup2(null, 2);
    dup2(writeEnd, 3);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  // The parent must drop its write end: while it is open, a server that dies early would not show
  // as end of file, and the loop below would wait out the whole limit.
  close(writeEnd);
  if (pid < 0) {
    close(pipe[0]);
    error_ = "cannot start Xvfb: " + std::string(std::strerror(errno));
    return false;
  }
  pid_ = pid;

  // The display number, a line on the pipe.
  const auto deadline = Clock::now() + kStartLimit;
  std::string number;
  bool complete = false;
  while (!complete && Clock::now() < deadline) {
    pollfd readable{pipe[0], POLLIN, 0};
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    // The cast drops fractions of a millisecond; adding 1 keeps the last fraction from becoming a
    // busy loop of zero waits. A timeout or an interrupted call just goes back to the loop's
    // deadline check.
    if (poll(&readable, 1, static_cast<int>(left.count()) + 1) <= 0) continue;
    char c = 0;
    const ssize_t n = read(pipe[0], &c, 1);
    if (n <= 0) break;  // the server ended
    if (c == '\n') {
      complete = true;
    } else {
      number += c;
    }
  }
  close(pipe[0]);
  if (!complete || number.empty()) {
    error_ = "Xvfb told no display number";
    return false;
  }
  name_ = ":" + number;
  // Has to come before the connection attempts, since XOpenDisplay(nullptr) takes its address from
  // DISPLAY.
  setenv("DISPLAY", name_.c_str(), 1);

  // It accepts connections now; a try that fails is only repeated until the limit.
  while (Clock::now() < deadline) {
    if (Display* display = XOpenDisplay(nullptr)) {
      XCloseDisplay(display);
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  error_ = "no connection to Xvfb " + name_;
  return false;
}

// Asks with SIGTERM, polls until the limit and then forces the end with SIGKILL. The guard makes a
// second call, such as the destructor's after a test's own, do nothing; it also matters because
// kill with -1 would signal every process it may reach.
void XServer::Kill() {
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  const auto deadline = Clock::now() + kStopLimit;
  int status = 0;
  pid_t ended = 0;
  // 0 means still running. A result of -1, when there is no child to wait for, ends the loop too
  // and skips the SIGKILL.
  while ((ended = waitpid(pid_, &status, WNOHANG)) == 0 && Clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  if (ended == 0) {
    kill(pid_, SIGKILL);
    // This wait blocks, so that the killed child is reaped and leaves no zombie.
    waitpid(pid_, &status, 0);
  }
  pid_ = -1;
}

XServer::~XServer() {
  Kill();
  if (hadDisplay_) {
    setenv("DISPLAY", oldDisplay_.c_str(), 1);
  } else {
    unsetenv("DISPLAY");
  }
}

// ---- Clients -----------------------------------------------------------------

XClient::XClient() : display_(OpenTestDisplay()) {}

XClient::~XClient() {
  if (display_ != nullptr) XCloseDisplay(display_);
}

unsigned long XClient::CreateWindow(int32_t width, int32_t height, int depth) {
  if (display_ == nullptr) return 0;
  Display* d = display_;
  const int screen = DefaultScreen(d);
  XSetWindowAttributes attributes{};
  attributes.background_pixel = WhitePixel(d, screen);
  unsigned long mask = CWBackPixel;
  Visual* visual = DefaultVisual(d, screen);
  if (depth == 0) {
    depth = DefaultDepth(d, screen);
  } else {
    XVisualInfo info{};
    // Fails when the screen has no TrueColor visual of this depth; nothing has been created by
    // then.
    if (XMatchVisualInfo(d, screen, depth, TrueColor, &info) == 0) return 0;
    visual = info.visual;
    // A window of another depth than its parent's needs its own colormap and border.
    attributes.colormap = XCreateColormap(d, RootWindow(d, screen), visual, AllocNone);
    attributes.border_pixel = 0;
    // All 32 bits set: white, with the byte above the colours full as well.
    attributes.background_pixel = 0xFFFFFFFF;
    mask |= CWColormap | CWBorderPixel;
  }
  const Window window = XCreateWindow(d, RootWindow(d, screen), 0, 0, static_cast<unsigned>(width),
                                      static_cast<unsigned>(height), 0, depth, InputOutput, visual,
                                      mask, &attributes);
  XMapWindow(d, window);
  // The round trip makes the server handle the create and map requests before the id is returned,
  // so a client on another connection can use the window at once.
  XSync(d, False);
  return window;
}

bool XClient::DestroyWindow(unsigned long window) {
  if (display_ == nullptr) return false;
  XDestroyWindow(display_, window);
  XSync(display_, False);
  // True says that the connection was open, not that the window existed: protocol errors are
  // dropped.
  return true;
}

bool XClient::Resize(unsigned long window, int32_t width, int32_t height) {
  if (display_ == nullptr) return false;
  XResizeWindow(display_, window, static_cast<unsigned>(width), static_cast<unsigned>(height));
  XSync(display_, False);
  return true;
}

WindowFacts XClient::Facts(unsigned long window) {
  WindowFacts facts;
  Display* d = display_;
  XWindowAttributes attributes{};
  if (d == nullptr || XGetWindowAttributes(d, window, &attributes) == 0) return facts;
  facts.exists = true;
  facts.x = attributes.x;
  facts.y = attributes.y;
  facts.width = attributes.width;
  facts.height = attributes.height;
  facts.border = attributes.border_width;
  // The border lies on both sides: a width of 100 with a border of 2 gives 104.
  facts.outerWidth = attributes.width + 2 * attributes.border_width;
  facts.outerHeight = attributes.height + 2 * attributes.border_width;
  // IsViewable needs the window's ancestors to be mapped too.
  facts.mapped = attributes.map_state == IsViewable;
  facts.inputOutput = attributes.c_class == InputOutput;
  facts.eventMasks = attributes.all_event_masks;
  Window root = 0, parent = 0;
  Window* children = nullptr;
  unsigned int count = 0;
  if (XQueryTree(d, window, &root, &parent, &children, &count) != 0) {
    facts.topLevel = parent == root;
    if (children != nullptr) XFree(children);
  }
  XClassHint hint{};
  if (XGetClassHint(d, window, &hint) != 0) {
    facts.instanceName = hint.res_name != nullptr ? hint.res_name : "";
    facts.className = hint.res_class != nullptr ? hint.res_class : "";
    // Xlib allocates both strings, and the caller has to free them after copying.
    if (hint.res_name != nullptr) XFree(hint.res_name);
    if (hint.res_class != nullptr) XFree(hint.res_class);
  }
  facts.title = Property(d, window, "WM_NAME", &facts.titleType);
  facts.utf8Title = Property(d, window, "_NET_WM_NAME", &facts.utf8TitleType);
  return facts;
}

Picture XClient::Read(unsigned long window, int32_t x, int32_t y, int32_t width, int32_t height) {
  if (display_ == nullptr || width <= 0 || height <= 0) return {};
  XImage* image = XGetImage(display_, window, x, y, static_cast<unsigned>(width),
                            static_cast<unsigned>(height), AllPlanes, ZPixmap);
  if (image == nullptr) return {};
  const int red = Channel(image->red_mask), green = Channel(image->green_mask),
            blue = Channel(image->blue_mask);
  Picture picture(width, height);
  for (int32_t row = 0; row < height; ++row) {
    for (int32_t column = 0; column < width; ++column) {
      const unsigned long pixel = XGetPixel(image, column, row);
      // Each channel is masked out and moved to bit 0: with a red mask of 0xFF0000 and a shift of
      // 16, pixel 0x123456 gives r = 0x12. The values are not scaled, so the packing into 0xRRGGBB
      // below relies on channels of 8 bits.
      const uint32_t r = (pixel & image->red_mask) >> red, g = (pixel & image->green_mask) >> green,
                     b = (pixel & image->blue_mask) >> blue;
      picture.Set(column, row, r << 16 | g << 8 | b);
    }
  }
  XDestroyImage(image);
  return picture;
}

// The temporary client lives until the end of the full expression, so its connection closes after
// the facts are gathered.
WindowFacts ReadWindowFacts(unsigned long window) { return XClient().Facts(window); }

Picture ReadClient(unsigned long window, int32_t width, int32_t height) {
  return XClient().Read(window, 0, 0, width, height);
}

Picture WaitForClient(unsigned long window, int32_t width, int32_t height,
                      const std::function<bool(const Picture&)>& accept,
                      std::chrono::milliseconds limit, const std::function<void()>& draw) {
  // One connection serves all tries.
  XClient client;
  const auto deadline = Clock::now() + limit;
  Picture seen;
  for (;;) {
    if (draw) draw();
    seen = client.Read(window, 0, 0, width, height);
    if (!seen.Empty() && accept(seen)) return seen;
    // Checked after the read, so a zero limit still gets one try. On a timeout the result is the
    // refused picture or an empty one, and the caller has to tell them apart from success.
    if (Clock::now() >= deadline) return seen;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

}  // namespace testsupport
