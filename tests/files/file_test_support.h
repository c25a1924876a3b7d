// Helpers of the file-writer tests: a scratch directory per test, whole-file
// reads, little-endian fields, and the independent readers (Pillow, libtiff's
// and libjpeg's tools, ffprobe and ffmpeg) run as child processes.  What needs
// the operating system is in process_support_<os>.cpp.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace filetest {

// A test with a scratch directory of its own, removed at the end.
class FileTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  // Path of `name` inside the scratch directory.
  std::string Path(const std::string& name) const { return dir_ + "/" + name; }
  const std::string& Dir() const { return dir_; }

 private:
  std::string dir_;
};

std::vector<uint8_t> ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes);
bool FileExists(const std::string& path);
int64_t FileSize(const std::string& path);  // -1 when it does not exist

inline uint16_t Le16(const std::vector<uint8_t>& b, std::size_t at) {
  return static_cast<uint16_t>(b.at(at) | (b.at(at + 1) << 8));
}
inline uint32_t Le32(const std::vector<uint8_t>& b, std::size_t at) {
  return static_cast<uint32_t>(b.at(at)) | (static_cast<uint32_t>(b.at(at + 1)) << 8) |
         (static_cast<uint32_t>(b.at(at + 2)) << 16) | (static_cast<uint32_t>(b.at(at + 3)) << 24);
}
inline std::string Fourcc(const std::vector<uint8_t>& b, std::size_t at) {
  return std::string(reinterpret_cast<const char*>(b.data() + at), 4);
}

// Runs a shell command; returns its exit status (-1 when it could not run) and
// stores what it printed on both streams.  On Windows nothing can run: the
// readers are programs of the build machine.
int Run(const std::string& command, std::string* output = nullptr);
// A program of that name is on the search path.
bool HaveTool(const std::string& name);
// The Python interpreter that has Pillow ("" when none has): the one on the
// search path, else the system's own.
const std::string& PythonWithPillow();
// Single-quoted for the shell.
std::string Quote(const std::string& text);

// ffprobe's view of the first video stream of a file, every frame read: the
// fields codec_type, codec_name, width, height, r_frame_rate, nb_frames,
// nb_read_frames and pix_fmt, and under "errors" whatever else it printed
// (its complaints about the file).  Fails the test when ffprobe fails.
std::map<std::string, std::string> ProbeVideo(const std::string& path);

// Pillow's view of an image file: its mode ("RGB", "I;16", ...), size, and the
// pixel bytes in that mode (im.tobytes()).
struct PillowImage {
  std::string mode;
  int width = 0;
  int height = 0;
  std::vector<uint8_t> bytes;
};
// Opens `path` with Pillow; fails the test (and returns false) when it cannot.
bool LoadWithPillow(const std::string& path, PillowImage* image);

// A binary PPM (P6, maxval 255): RGB rows from top to bottom.
struct Ppm {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgb;
};
bool ReadPpm(const std::string& path, Ppm* image);
void WritePpm(const std::string& path, int width, int height, const std::vector<uint8_t>& rgb);

// Number of file descriptors this process has open; -1 where that is unknown.
int OpenDescriptorCount();

// Collects what the process writes to its standard error stream (file
// descriptor 2) between construction and Take().
class StderrCapture {
 public:
  explicit StderrCapture(const std::string& scratchFile);
  ~StderrCapture();
  std::string Take();

 private:
  std::string file_;
  int saved_ = -1;
};

// Lets this process write files of at most `bytes` bytes, with writes past the
// limit failing (EFBIG) instead of raising SIGXFSZ: a volume that fills up.  For
// death-test children, and only where CanLimitFileSize().
bool CanLimitFileSize();
void LimitFileSize(uint64_t bytes);

// The system's file that swallows whatever is written to it.
const char* NullDevice();

}  // namespace filetest

// Skip the test when a reader, or the means to fake a full volume, is missing.
#define REQUIRE_TOOL(tool, package)                                                          \
  do {                                                                                       \
    if (!::filetest::HaveTool(tool))                                                         \
      GTEST_SKIP() << "reader '" << (tool) << "' not available (Debian package " << (package) \
                   << ")";                                                                   \
  } while (0)

#define REQUIRE_PILLOW()                                                  \
  do {                                                                    \
    if (::filetest::PythonWithPillow().empty())                           \
      GTEST_SKIP() << "Pillow not available (Debian package python3-pil)"; \
  } while (0)

#define REQUIRE_FILE_SIZE_LIMIT()                                                            \
  do {                                                                                       \
    if (!::filetest::CanLimitFileSize())                                                     \
      GTEST_SKIP() << "no per-process file size limit here to stand in for a full volume"; \
  } while (0)
