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

// Bytes of a file at `at`, read without loading the file.
std::vector<uint8_t> ReadAt(const std::string& path, uint64_t at, std::size_t bytes) {
  std::ifstream in(path, std::ios::binary);
  in.seekg(static_cast<std::streamoff>(at));
  std::vector<uint8_t> out(bytes);
  in.read(reinterpret_cast<char*>(out.data()), static_cast<std::streamsize>(bytes));
  out.resize(static_cast<std::size_t>(in.gcount()));
  return out;
}

// One full-size frame more than the largest single-RIFF file: the first RIFF
// ends where that file ended (2146554712 bytes, its idx1 last), and the 143rd
// frame is the first chunk of a RIFF AVIX part, after the first RIFF's ix00.
TEST_F(AviPartsTest, TheFrameAfterTheLargestFirstRiffBeginsTheSecondPart) {
#if defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "2 GiB written: a layout case, too slow under ThreadSanitizer";
#endif
  const std::string path = testsupport::LargeFileDir() + "/varnel-parts-" + std::to_string(std::random_device()()) + ".avi";
  CAVIFile avi;
  const bool recorded = Record(avi, path, 2592, 1944, 25, 143, ByteFill);
  const int64_t f = 15116544;
  const uint64_t firstEnd = 2048 + 142 * (8 + f) + 8 + 142 * 16;
  const auto head = ReadAt(path, 0, 2048);
  const auto idx1 = ReadAt(path, 2048 + 142 * (8 + f), 8);
  const auto avix = ReadAt(path, firstEnd, 24 + 32 + 142 * 8 + 8 + 1);
  const int64_t size = filetest::FileSize(path);
  std::remove(path.c_str());
  ASSERT_TRUE(recorded);
  EXPECT_EQ(avi.PartCount(), 2);
  ASSERT_EQ(head.size(), 2048u);
  EXPECT_EQ(Le32(head, 4), firstEnd - 8) << "the first RIFF's size";
  EXPECT_EQ(Le32(head, 48), 142u);
  EXPECT_EQ(Le32(head, 140), 143u);
  ASSERT_EQ(idx1.size(), 8u);
  EXPECT_EQ(Fourcc(idx1, 0), "idx1");
  EXPECT_EQ(Le32(idx1, 4), 142u * 16);
  ASSERT_EQ(avix.size(), 24u + 32 + 142 * 8 + 8 + 1);
  EXPECT_EQ(Fourcc(avix, 0), "RIFF");
  EXPECT_EQ(Fourcc(avix, 8), "AVIX");
  EXPECT_EQ(Fourcc(avix, 24), "ix00");
  const std::size_t chunk = 24 + 32 + 142 * 8;
  EXPECT_EQ(Fourcc(avix, chunk), "00db");
  EXPECT_EQ(avix[chunk + 8], 142) << "frame 142 fills every byte with its number";
  EXPECT_EQ(static_cast<uint64_t>(size), firstEnd + chunk + 8 + f + 32 + 8);
}

// ---- Past the first RIFF ----

// Frames of 64 x 48 (chunks of 9224 bytes) in parts of at most 100000 bytes:
// ten frames a part.  The first RIFF ends at 94456 (2048 + 10 chunks + idx1);
// the second part's movi list begins with the first RIFF's ix00.
constexpr int32_t kW = 64, kH = 48, kF = kW * 3 * kH;
constexpr int64_t kChunk = 8 + kF;
constexpr int64_t kPart = 100000;
constexpr int64_t kFirstRiffEnd = 2048 + 10 * kChunk + 8 + 160;

struct ParsedPart {
  uint64_t riffStart, riffEnd;
  std::string type;
};

// The file as a row of RIFF chunks that covers it exactly.
std::vector<ParsedPart> RiffParts(const std::vector<uint8_t>& file) {
  std::vector<ParsedPart> parts;
  uint64_t at = 0;
  while (at + 12 <= file.size() && Fourcc(file, at) == "RIFF") {
    const uint64_t end = at + 8 + Le32(file, at + 4);
    parts.push_back({at, end, Fourcc(file, at + 8)});
    at = end;
  }
  EXPECT_EQ(at, file.size()) << "RIFF chunks end where the file ends";
  return parts;
}

// Follows the super index to every ix00 and every entry to its chunk: frame n
// (counted over all parts) must hold the pattern of n.  Returns the frames found.
int CheckIndexedFrames(const std::vector<uint8_t>& file, int32_t width, int32_t height) {
  EXPECT_EQ(Fourcc(file, 212), "indx");
  EXPECT_EQ(Le16(file, 220), 4u) << "longs per entry";
  EXPECT_EQ(file[223], 0) << "an index of indexes";
  EXPECT_EQ(Fourcc(file, 228), "00db");
  const uint32_t entries = Le32(file, 224);
  const uint32_t frameBytes = static_cast<uint32_t>(CAVIFile::FrameBytes(width, height));
  std::vector<uint8_t> expected(frameBytes);
  int n = 0;
  for (uint32_t e = 0; e < entries; ++e) {
    const std::size_t entry = 244 + 16 * e;
    const uint64_t ix = Le64(file, entry);
    EXPECT_EQ(Fourcc(file, ix), "ix00") << "entry " << e;
    EXPECT_EQ(Le32(file, entry + 8), Le32(file, ix + 4) + 8) << "entry " << e;
    const uint32_t frames = Le32(file, ix + 12);
    EXPECT_EQ(Le32(file, entry + 12), frames) << "duration of entry " << e;
    EXPECT_EQ(Le16(file, ix + 8), 2u);
    EXPECT_EQ(file[ix + 11], 1) << "an index of chunks";
    EXPECT_EQ(Fourcc(file, ix + 16), "00db");
    const uint64_t base = Le64(file, ix + 20);
    EXPECT_EQ(Fourcc(file, base), "movi");
    for (uint32_t i = 0; i < frames; ++i, ++n) {
      const uint64_t data = base + Le32(file, ix + 32 + 8 * i);
      EXPECT_EQ(Le32(file, ix + 36 + 8 * i), frameBytes) << "frame " << n << ": size, key frame";
      EXPECT_EQ(Fourcc(file, data - 8), "00db") << "frame " << n;
      PatternFill(n, width, height, expected.data());
      if (data + frameBytes > file.size() || std::memcmp(file.data() + data, expected.data(), frameBytes) != 0) {
        ADD_FAILURE() << "frame " << n << " is not where its index says";
        return n;
      }
    }
  }
  return n;
}

// A recording past the first RIFF, byte by byte: the first RIFF as a file of
// its own would have it (its idx1 and main header count its ten frames), AVIX
// parts within their limit, the super index and every ix00 leading to the
// right frame, the counts, and the header's padding turned into indx, odml and
// JUNK with the hdrl and strl sizes to match.
TEST_F(AviPartsTest, ARecordingContinuesInRiffAvixParts) {
  const std::string path = Path("parts.avi");
  CAVIFile avi(kPart);
  ASSERT_TRUE(Record(avi, path, kW, kH, 25, 35, PatternFill));
  EXPECT_EQ(avi.PartCount(), 4);
  EXPECT_EQ(avi.FrameCount(), 35);
  const auto file = filetest::ReadFile(path);

  const std::vector<ParsedPart> parts = RiffParts(file);
  ASSERT_EQ(parts.size(), 4u);
  EXPECT_EQ(parts[0].type, "AVI ");
  EXPECT_EQ(parts[0].riffEnd, static_cast<uint64_t>(kFirstRiffEnd));
  for (std::size_t i = 1; i < parts.size(); ++i) {
    EXPECT_EQ(parts[i].type, "AVIX") << i;
    EXPECT_LE(parts[i].riffEnd - parts[i].riffStart, static_cast<uint64_t>(kPart)) << i;
    EXPECT_EQ(Fourcc(file, parts[i].riffStart + 12), "LIST") << i;
    EXPECT_EQ(Le32(file, parts[i].riffStart + 16), parts[i].riffEnd - parts[i].riffStart - 20) << i;
    EXPECT_EQ(Fourcc(file, parts[i].riffStart + 20), "movi") << i;
  }
  // The first RIFF: movi of ten chunks, then idx1 of ten entries.
  const std::size_t idx1 = 2048 + 10 * kChunk;
  EXPECT_EQ(Le32(file, 2040), 4 + 10 * kChunk);
  EXPECT_EQ(Fourcc(file, idx1), "idx1");
  EXPECT_EQ(Le32(file, idx1 + 4), 160u);
  EXPECT_EQ(Le32(file, idx1 + 8 + 9 * 16 + 8), 4 + 9 * kChunk) << "offset of the tenth frame";
  // Header: the padding of the single-RIFF file, now indx (in strl), odml
  // (in hdrl) and a short JUNK, still up to the movi list at 2036.
  EXPECT_EQ(Le32(file, 16), 1996u) << "hdrl";
  EXPECT_EQ(Le32(file, 92), 1652u) << "strl";
  EXPECT_EQ(Le32(file, 216), 1528u) << "indx";
  EXPECT_EQ(Le32(file, 224), 4u) << "entries in use";
  EXPECT_EQ(Fourcc(file, 1748), "LIST");
  EXPECT_EQ(Le32(file, 1752), 260u);
  EXPECT_EQ(Fourcc(file, 1756), "odml");
  EXPECT_EQ(Fourcc(file, 1760), "dmlh");
  EXPECT_EQ(Le32(file, 1764), 248u);
  EXPECT_EQ(Le32(file, 1768), 35u) << "total frames";
  EXPECT_EQ(Fourcc(file, 2016), "JUNK");
  EXPECT_EQ(Le32(file, 2020), 12u);
  EXPECT_EQ(Fourcc(file, 2036), "LIST");
  EXPECT_EQ(Le32(file, 48), 10u) << "main header: frames of the first RIFF";
  EXPECT_EQ(Le32(file, 140), 35u) << "stream length: every frame";
  // The first RIFF's ix00 opens the second part's movi list.
  EXPECT_EQ(Le64(file, 244), static_cast<uint64_t>(kFirstRiffEnd + 24));
  EXPECT_EQ(CheckIndexedFrames(file, kW, kH), 35);
}

// The super index has room for kMaxParts parts: the recording ends when they
// are full (WouldOverflow), and a frame handed over anyway is refused without
// harm to the file.  Frames of 4 x 1 in parts of 4096 bytes: 56 frames in the
// first RIFF, 127 in the second (it also holds the first's ix00), 144 in each
// of the 92 others.
TEST_F(AviPartsTest, TheRecordingEndsWhenTheSuperIndexIsFull) {
  const std::string path = Path("full.avi");
  CAVIFile avi(4096);
  ASSERT_TRUE(avi.Open(path.c_str(), 4, 1, 25, 1));
  std::vector<uint8_t> frame(12);
  while (!avi.WouldOverflow(12) && avi.FrameCount() < 20000) {
    PatternFill(avi.FrameCount(), 4, 1, frame.data());
    ASSERT_TRUE(avi.WriteFrame(frame.data(), 12));
  }
  EXPECT_EQ(avi.PartCount(), CAVIFile::kMaxParts);
  EXPECT_EQ(avi.FrameCount(), 56 + 127 + 92 * 144);
  EXPECT_FALSE(avi.WriteFrame(frame.data(), 12)) << "no room for another part";
  EXPECT_TRUE(avi.Close(12));
  const auto file = filetest::ReadFile(path);
  EXPECT_EQ(RiffParts(file).size(), static_cast<std::size_t>(CAVIFile::kMaxParts));
  EXPECT_EQ(CheckIndexedFrames(file, 4, 1), 56 + 127 + 92 * 144);
  if (filetest::HaveTool("ffprobe")) {
    auto fields = filetest::ProbeVideo(path);
    EXPECT_EQ(fields["nb_read_frames"], std::to_string(56 + 127 + 92 * 144));
    EXPECT_EQ(fields["errors"], "");
  }
}

// What ffprobe, ffmpeg and GStreamer make of a recording of four parts: the
// frame count and duration, every frame decoded in its place, and a seek by
// time into the last part that lands on its frame (through the super index).
TEST_F(AviPartsTest, IndependentReadersReadEveryPart) {
  REQUIRE_TOOL("ffprobe", "ffmpeg");
  const std::string path = Path("readers.avi");
  CAVIFile avi(kPart);
  ASSERT_TRUE(Record(avi, path, kW, kH, 25, 35, PatternFill));
  ASSERT_EQ(avi.PartCount(), 4);
  std::string output;
  const std::string quoted = filetest::Quote(path);
  std::string probe = "ffprobe -v error -count_frames -show_entries stream=nb_frames,nb_read_frames,duration ";
  probe += "-show_entries format=duration -of default=nw=1 ";
  probe += quoted;
  ASSERT_EQ(filetest::Run(probe, &output),
            0)
      << output;
  EXPECT_EQ(output, "duration=1.400000\nnb_frames=35\nnb_read_frames=35\nduration=1.400000\n");

  ASSERT_EQ(filetest::Run("ffmpeg -nostdin -v error -i " + filetest::Quote(path) + " -f image2 -vcodec ppm " +
                              filetest::Quote(Path("f%d.ppm")),
                          &output),
            0)
      << output;
  for (int n = 0; n < 35; ++n) {
    filetest::Ppm frame;
    char name[32];
    std::snprintf(name, sizeof name, "f%d.ppm", n + 1);
    ASSERT_TRUE(filetest::ReadPpm(Path(name), &frame)) << n;
    EXPECT_TRUE(frame.rgb == filetest::ToRgb(filetest::MakePattern(kW, kH, n))) << "frame " << n;
  }
  EXPECT_FALSE(filetest::FileExists(Path("f36.ppm")));
  // Frame 32 begins at 1.28 s; ffmpeg seeks there by the index before it reads.
  ASSERT_EQ(filetest::Run("ffmpeg -nostdin -v error -ss 1.28 -i " + filetest::Quote(path) +
                              " -frames:v 1 -f image2 -vcodec ppm " + filetest::Quote(Path("seek.ppm")),
                          &output),
            0)
      << output;
  filetest::Ppm seek;
  ASSERT_TRUE(filetest::ReadPpm(Path("seek.ppm"), &seek));
  EXPECT_TRUE(seek.rgb == filetest::ToRgb(filetest::MakePattern(kW, kH, 32)));

  if (filetest::HaveTool("gst-launch-1.0")) {
    // GStreamer's demuxer takes the super index; one "chain" line a frame that
    // reaches the sink, the last one at 1.36 s.
    ASSERT_EQ(filetest::Run("gst-launch-1.0 -v filesrc location=" + quoted +
                                " ! avidemux ! fakesink silent=false 2>&1",
                            &output),
              0)
        << output;
    std::size_t frames = 0;
    for (std::size_t at = output.find("chain"); at != std::string::npos; at = output.find("chain", at + 1)) ++frames;
    EXPECT_EQ(frames, 35u) << output;
    EXPECT_NE(output.find("pts: 0:00:01.360000000"), std::string::npos) << output;
  }
}

// The volume's largest file, as the process's file size limit: the recorder's
// question WouldOverflow says "stop" at the last frame whose finished file
// still fits, wherever that falls (in the first RIFF or in a later part), and
// the file closes complete at or below the limit.
TEST_F(AviPartsTest, WouldOverflowKeepsTheFileWithinTheVolumesLargestFile) {
  REQUIRE_FILE_SIZE_LIMIT();
  GTEST_FLAG_SET(death_test_style, "fast");
  const struct {
    const char* what;
    int64_t limit;
    int frames;
  } cases[] = {
      {"within the first RIFF", 2048 + 4 * kChunk + 8 + 64 + 100, 4},
      {"in the third part", 2 * kFirstRiffEnd + 5 * kChunk, 25},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = Path("limit.avi");
    EXPECT_EXIT(
        {
          filetest::LimitFileSize(static_cast<uint64_t>(c.limit));
          CAVIFile avi(kPart);
          bool ok = avi.Open(path.c_str(), kW, kH, 25, 10) && avi.FileLimit() == static_cast<uint64_t>(c.limit);
          std::vector<uint8_t> frame(kF);
          while (ok && !avi.WouldOverflow(kF) && avi.FrameCount() < 1000) {
            PatternFill(avi.FrameCount(), kW, kH, frame.data());
            ok = avi.WriteFrame(frame.data(), kF);
          }
          ok &= avi.Close(kF) && avi.FrameCount() == c.frames;
          std::_Exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
    EXPECT_LE(filetest::FileSize(path), c.limit);
    if (filetest::HaveTool("ffprobe")) {
      auto fields = filetest::ProbeVideo(path);
      EXPECT_EQ(fields["nb_read_frames"], std::to_string(c.frames));
      EXPECT_EQ(fields["errors"], "");
    }
  }
}

// A volume that fills up in a later part: the file is finished with the frames
// written whole, as many as leave room for the last part's ix00; a part without
// room even for an empty ix00 goes, and when that leaves the first RIFF alone
// the file is the single-RIFF file of its frames, byte for byte.
TEST_F(AviPartsTest, AFullVolumePastTheFirstRiffLeavesACompleteFile) {
  REQUIRE_FILE_SIZE_LIMIT();
  GTEST_FLAG_SET(death_test_style, "fast");
  // Part 2 begins at kFirstRiffEnd, its first chunk 24 + 112 bytes on; part 3
  // at 186944, part 4 at 279320 with its first chunk at 279344.
  const struct {
    const char* what;
    int64_t limit;
    int kept, parts;
  } cases[] = {
      {"a chunk of part 4 cut short", 279344 + 2 * kChunk + 5000, 32, 4},
      {"part 4 without room for an empty ix00", 279344 + 10, 30, 3},
      {"the second part's head cut short", kFirstRiffEnd + 20, 10, 1},
  };
  CAVIFile single;
  ASSERT_TRUE(Record(single, Path("ten.avi"), kW, kH, 25, 10, PatternFill));
  const auto tenFrames = filetest::ReadFile(Path("ten.avi"));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = Path("full.avi");
    EXPECT_EXIT(
        {
          filetest::LimitFileSize(static_cast<uint64_t>(c.limit));
          CAVIFile avi(kPart);
          bool ok = avi.Open(path.c_str(), kW, kH, 25, 10);
          std::vector<uint8_t> frame(kF);
          for (int n = 0; n < 40 && ok; ++n) {
            PatternFill(n, kW, kH, frame.data());
            if (!avi.WriteFrame(frame.data(), kF)) break;
          }
          ok &= !avi.Close(kF) && avi.FrameCount() == c.kept && avi.PartCount() == c.parts;
          std::_Exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
    const auto file = filetest::ReadFile(path);
    EXPECT_EQ(RiffParts(file).size(), static_cast<std::size_t>(c.parts));
    if (c.parts == 1) {
      EXPECT_TRUE(file == tenFrames) << "the single-RIFF file of ten frames";
    } else {
      EXPECT_EQ(CheckIndexedFrames(file, kW, kH), c.kept);
      EXPECT_EQ(Le32(file, 140), static_cast<uint32_t>(c.kept));
    }
    if (filetest::HaveTool("ffprobe")) {
      auto fields = filetest::ProbeVideo(path);
      EXPECT_EQ(fields["nb_read_frames"], std::to_string(c.kept));
      EXPECT_EQ(fields["errors"], "");
    }
  }
}

}  // namespace
