// Snapshots and recordings through varnel::Camera: they return when the file
// is there (or throw, and then no file is claimed), and leave the camera
// started or stopped as they found it.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "cpp_api_fixture.h"
#include "qel_sim.h"

namespace cppapitest {
namespace {

using namespace std::chrono_literals;
using varnel::Camera;

class FilesTest : public CppApiTest {};

std::vector<uint8_t> ReadFile(const std::string& path) {
  // A file that is not there gives an empty vector instead of an error, so callers can poll for a
  // file still to be written.
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Reads a little-endian number of `bytes` bytes, starting with the highest. The bytes 0x80 0x02
// give 0x02 first, then 0x0280, which is 640. at() throws when the file is shorter than the offset
// asks for.
uint32_t Le(const std::vector<uint8_t>& b, size_t at, int bytes) {
  uint32_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = v << 8 | b.at(at + static_cast<size_t>(i));
  return v;
}

// The (first) value of a SHORT or LONG tag of the first directory of a
// little-endian TIFF file; 0 when it has none.
uint32_t TiffTag(const std::vector<uint8_t>& tiff, uint16_t tag) {
  if (tiff.size() < 8 || tiff[0] != 'I' || tiff[1] != 'I') return 0;
  // Byte 4 of the header holds the offset of the first directory, which starts with a 2-byte count
  // of its entries.
  const uint32_t ifd = Le(tiff, 4, 4);
  const uint32_t entries = Le(tiff, ifd, 2);
  for (uint32_t i = 0; i < entries; ++i) {
    // Entries are 12 bytes each: tag (2), type (2), count (4), value or offset (4).
    const size_t at = ifd + 2 + i * 12;
    if (Le(tiff, at, 2) != tag) continue;
    // Type 3 is SHORT with 2 bytes; every other type is read as a 4-byte LONG.
    const int size = Le(tiff, at + 2, 2) == 3 ? 2 : 4;
    // Three 16-bit sample depths take 3 * 2 = 6 bytes and so lie at an offset, while the single
    // one of a monochrome image stands in the entry itself.
    const uint32_t count = Le(tiff, at + 4, 4);
    // Values that do not fit the entry's 4 bytes are stored at an offset.
    const size_t value = count * size > 4 ? Le(tiff, at + 8, 4) : at + 8;
    return Le(tiff, value, size);
  }
  return 0;
}

TEST_F(FilesTest, ASnapshotOfAStoppedCameraIsWrittenAndTheCameraStoppedAgain) {
  struct Case {
    const char* cameras;
    const char* name;
    uint32_t bits;
    uint32_t samples;
  } cases[] = {{"type=4,bits=16", "mono16.tif", 16, 1},
               {"type=1,bits=16", "colour16.tif", 16, 3},
               {"type=1", "colour8.tif", 8, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cameras);
    Configure(c.cameras);
    // Destroyed at the end of each pass, so the camera is closed before the next Configure().
    Camera camera(0);
    camera.set_mode(1);
    // The camera was never started here, so snapshot() has to start it for the picture and stop it
    // again, which the next check confirms.
    camera.snapshot(File(c.name));
    EXPECT_FALSE(camera.started());
    const std::vector<uint8_t> tiff = ReadFile(File(c.name));
    // The TIFF tags checked are 256 width, 257 height, 258 bits per sample and 277 samples per
    // pixel.
    EXPECT_EQ(TiffTag(tiff, 256), 640u);
    EXPECT_EQ(TiffTag(tiff, 257), 480u);
    EXPECT_EQ(TiffTag(tiff, 258), c.bits);
    EXPECT_EQ(TiffTag(tiff, 277), c.samples);
  }
}

TEST_F(FilesTest, ARefusedSnapshotThrowsItsReasonAndWritesNothing) {
  struct Case {
    const char* what;
    std::string name;
    varnel::StartOptions options;
    bool startFirst;
    int code;
    const char* message;
  } cases[] = {
      {"no writer for png", File("a.png"), {}, false, VARNEL_ERR_ARGUMENT, "argument"},
      {"a folder that is not there", File("none/a.bmp"), {}, false, VARNEL_ERR_NOT_OPEN, ""},
      {"mode 0 without display", File("b.bmp"), {0, false, nullptr}, true, VARNEL_ERR_NOT_OPEN,
       "processing path"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Configure("type=1,fps=50");
    Camera camera(0);
    camera.set_mode(1);
    // Only the last case starts the camera first, with callback mode 0 and no display, where the
    // refusal comes from the missing processing path.
    if (c.startFirst) camera.start(c.options);
    int code = 0;
    std::string message;
    try {
      camera.snapshot(c.name);
    } catch (const varnel::Error& error) {
      code = error.code();
      message = error.what();
    }
    EXPECT_EQ(code, c.code) << message;
    // An empty expected message is found in any text, so the folder case checks the code alone.
    EXPECT_NE(message.find(c.message), std::string::npos) << message;
    EXPECT_FALSE(std::filesystem::exists(c.name));
    EXPECT_EQ(camera.started(), c.startFirst);
  }
}

TEST_F(FilesTest, InATriggerModeTheSnapshotComesWithTheNextFrame) {
  Configure("type=1,fps=50");
  Camera camera(0);
  camera.set_mode(1);
  camera.set_trigger(0);
  int code = 0;
  try {
    // Still stopped, so the call is refused at once instead of waiting for a trigger.
    camera.snapshot(File("early.jpg"));
  } catch (const varnel::Error& error) {
    code = error.code();
  }
  EXPECT_EQ(code, VARNEL_ERR_NOT_OPEN) << "a stopped camera would never write it";
  camera.start();
  // Returns before the file exists, as the frame comes only with the trigger below; the test
  // therefore polls for the file.
  camera.snapshot(File("triggered.jpg"));
  ASSERT_EQ(qel_sim_trigger(0), 0);
  EXPECT_TRUE(testsupport::WaitUntil([&] {
    const std::vector<uint8_t> jpeg = ReadFile(File("triggered.jpg"));
    // FF D9 is the JPEG end marker, so a half-written file does not pass. The size check comes
    // first because back() needs a vector that is not empty.
    return jpeg.size() > 4 && jpeg[jpeg.size() - 2] == 0xFF && jpeg.back() == 0xD9;
  }));
}

TEST_F(FilesTest, ARecordingReturnsFinishedWithItsFramesAndKeepsTheCameraAsItWas) {
  Configure("type=1,fps=50");
  Camera camera(0);
  camera.set_mode(1);
  // The first recording finds the camera stopped and the second finds it started with a callback;
  // each must leave it that way.
  const varnel::RecordResult stopped = camera.record(File("stopped.avi"), 1);
  EXPECT_FALSE(camera.started());

  std::atomic<int> frames{0};
  camera.start([&](const varnel::FrameView&) { frames.fetch_add(1); });
  const varnel::RecordResult running = camera.record(File("running.avi"), 1);
  EXPECT_TRUE(camera.started());
  const int seen = frames.load();
  EXPECT_TRUE(testsupport::WaitUntil([&] { return frames.load() > seen; }))
      << "the callback goes on";
  camera.stop();

  for (const varnel::RecordResult* r : {&stopped, &running}) {
    SCOPED_TRACE(r->path);
    const std::vector<uint8_t> avi = ReadFile(r->path);
    ASSERT_GT(avi.size(), 2056u);
    EXPECT_EQ(r->bytes, static_cast<int64_t>(avi.size()));
    // The RIFF size leaves out the 8 bytes of the tag and the size field themselves.
    EXPECT_EQ(Le(avi, 4, 4), avi.size() - 8) << "finished: the RIFF size is written";
    // Byte 48 is the frame total in the AVI main header.
    EXPECT_EQ(r->frames, static_cast<int64_t>(Le(avi, 48, 4)));
    EXPECT_GE(r->frames, 10);
    // 2048 bytes precede the frames, each frame has an 8-byte chunk header and 640 * 3 * 480 =
    // 921,600 bytes, and the index takes 8 bytes plus 16 per frame. Ten frames make 9,218,296
    // bytes.
    EXPECT_EQ(static_cast<int64_t>(avi.size()), 2048 + r->frames * (8 + 640 * 3 * 480) + 8 +
                                                    r->frames * 16);
    EXPECT_GE(r->seconds, 1.0);
    EXPECT_FALSE(r->size_limit);
  }
}

TEST_F(FilesTest, ARefusedRecordingThrowsItsReason) {
  struct Case {
    const char* what;
    std::string name;
    int seconds;
    varnel::StartOptions options;
    int code;
  } cases[] = {
      {"no AVI name", File("a.mp4"), 1, {}, VARNEL_ERR_ARGUMENT},
      {"no time", File("b.avi"), 0, {}, VARNEL_ERR_ARGUMENT},
      {"mode 0 without display", File("c.avi"), 1, {0, false, nullptr}, VARNEL_ERR_NOT_OPEN},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Configure("type=1,fps=50");
    Camera camera(0);
    camera.set_mode(1);
    // Started before each refused call, so the last check shows that a refusal does not stop the
    // camera.
    camera.start(c.options);
    int code = 0;
    try {
      camera.record(c.name, c.seconds);
    } catch (const varnel::Error& error) {
      code = error.code();
    }
    EXPECT_EQ(code, c.code);
    EXPECT_FALSE(std::filesystem::exists(c.name));
    EXPECT_TRUE(camera.started());
  }
}

}  // namespace
}  // namespace cppapitest
