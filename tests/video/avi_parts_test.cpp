// CAVIFile past its first RIFF: recordings that end within the first part keep
// the single-RIFF layout byte for byte; longer ones continue in RIFF AVIX
// parts with a standard index (ix00) per part, a super index (indx) in the
// stream's header list and the total frame count in odml/dmlh, read back by
// ffprobe, ffmpeg and GStreamer.  Small part sizes stand in for the 2 GiB of a
// real part, so that many parts are made from little data.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "files/file_test_support.h"
#include "files/test_pattern.h"
#include "support/sim_fixture.h"
#include "video/avi_file.h"

namespace {

using filetest::Fourcc;
using filetest::Le16;
using filetest::Le32;
using kit::CAVIFile;

[[maybe_unused]] uint64_t Le64(const std::vector<uint8_t>& b, std::size_t at) {
  return Le32(b, at) | static_cast<uint64_t>(Le32(b, at + 4)) << 32;
}

// A 64-bit FNV-1a digest of a file's bytes, taken 8 bytes at a time (the tail
// byte by byte), with its length mixed in.
uint64_t Digest(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<char> block(1 << 20);
  uint64_t hash = 14695981039346656037ull;
  uint64_t length = 0;
  while (in) {
    in.read(block.data(), static_cast<std::streamsize>(block.size()));
    const std::size_t got = static_cast<std::size_t>(in.gcount());
    std::size_t i = 0;
    for (; i + 8 <= got; i += 8) {
      uint64_t word;
      std::memcpy(&word, block.data() + i, 8);
      hash = (hash ^ word) * 1099511628211ull;
    }
    for (; i < got; ++i) hash = (hash ^ static_cast<uint8_t>(block[i])) * 1099511628211ull;
    length += got;
  }
  return (hash ^ length) * 1099511628211ull;
}

// Frame n of a recording: the test pattern of its number, copied as the
// recorder copies it, or for the large cases every byte n.
using FrameFill = std::function<void(int n, int32_t width, int32_t height, uint8_t* frame)>;

void PatternFill(int n, int32_t width, int32_t height, uint8_t* frame) {
  CAVIFile::CopyRowsFlippedPadded(filetest::MakePattern(width, height, n).data(), width, height, frame);
}

void ByteFill(int n, int32_t width, int32_t height, uint8_t* frame) {
  std::memset(frame, n & 0xFF, static_cast<std::size_t>(CAVIFile::FrameBytes(width, height)));
}

class AviPartsTest : public filetest::FileTest {
 protected:
  // Records `frames` frames into `avi` (opened here) and closes it; false when
  // a call failed.
  static bool Record(CAVIFile& avi, const std::string& path, int32_t width, int32_t height, int32_t fps,
                     int frames, const FrameFill& fill) {
    if (!avi.Open(path.c_str(), width, height, fps, 10)) return false;
    const int32_t frameBytes = static_cast<int32_t>(CAVIFile::FrameBytes(width, height));
    std::vector<uint8_t> buffer(static_cast<std::size_t>(frameBytes));
    bool ok = true;
    for (int n = 0; n < frames; ++n) {
      fill(n, width, height, buffer.data());
      ok &= avi.WriteFrame(buffer.data(), frameBytes);
    }
    return avi.Close(frameBytes) && ok;
  }
};

// Digests of the files the single-RIFF writer made for the same frames before
// it learnt to continue past its first part.  The last case is the largest
// file it made: 142 full-size frames, one more would pass 2^31 - 1 bytes.
TEST_F(AviPartsTest, ARecordingWithinTheFirstPartIsTheSingleRiffFile) {
  struct Case {
    const char* what;
    int32_t width, height, fps;
    int frames;
    FrameFill fill;
    uint64_t digest;
  };
  const Case cases[] = {
      {"no frame", 640, 480, 25, 0, PatternFill, 0x3dcd017eae65f9f4ull},
      {"three padded frames", 642, 31, 7, 3, PatternFill, 0x1030775baf09fb5cull},
      {"one frame a second", 33, 17, 1, 1, PatternFill, 0x9180bf2e518481a9ull},
      {"the largest single-RIFF file", 2592, 1944, 25, 142, ByteFill, 0xcf39e9760605fdb2ull},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const bool large = c.frames > 100;
#if defined(__SANITIZE_THREAD__)
    if (large) continue;  // 2 GiB written and read back: a layout case, too slow under TSan
#endif
    const std::string path = large ? testsupport::LargeFileDir() + "/varnel-parts-" +
                                         std::to_string(std::random_device()()) + ".avi"
                                   : Path("single.avi");
    CAVIFile avi;
    ASSERT_TRUE(Record(avi, path, c.width, c.height, c.fps, c.frames, c.fill));
    const uint64_t digest = Digest(path);
    if (large) std::remove(path.c_str());
    EXPECT_EQ(digest, c.digest);
  }
}

}  // namespace
