#include "video/avi_file.h"

#include <cstring>

#include "util/little_endian.h"

namespace kit {
namespace {

constexpr int32_t kJunkBytes = 1816;
constexpr long kMoviSizePos = 2040;
constexpr long kRiffSizePos = 4;
constexpr uint32_t kIndexKeyFrame = 0x10;
constexpr uint32_t kAviHasIndex = 0x10;
constexpr uint32_t kAviTrustChunkType = 0x800;


void PutFourcc(uint8_t* at, const char* fourcc) { std::memcpy(at, fourcc, 4); }

void Write(std::FILE* file, const void* data, std::size_t bytes) { std::fwrite(data, 1, bytes, file); }

void WriteLe32(std::FILE* file, uint32_t value) {
  uint8_t bytes[4];
  PutLe32(bytes, value);
  Write(file, bytes, sizeof bytes);
}

// Lowest byte first, one byte at a time.
void PutcLe32(std::FILE* file, uint32_t value) {
  for (int i = 0; i < 4; ++i) std::fputc(static_cast<int>((value >> (8 * i)) & 0xFF), file);
}

int64_t RowStride(int32_t width) { return (static_cast<int64_t>(width) * 3 + 3) & ~int64_t{3}; }

// Length of the finished file after `frames` frames of `frameBytes`.
int64_t FinishedFileBytes(int64_t frames, int64_t frameBytes) {
  return CAVIFile::kHeaderBytes + frames * (8 + frameBytes) + 8 + frames * 16;
}

}  // namespace

int64_t CAVIFile::FrameBytes(int32_t width, int32_t height) {
  if (width < 1 || height < 1) return 0;
  return RowStride(width) * height;
}

void CAVIFile::BeginChunk(const char* fourcc) {
  if (depth + 1 >= kMaxDepth) return;
  Write(file, fourcc, 4);
  WriteLe32(file, 0);
  ++depth;
  chunkStarts[depth] = static_cast<int32_t>(std::ftell(file));
}

void CAVIFile::BeginList(const char* fourcc, const char* type) {
  BeginChunk(fourcc);
  Write(file, type, 4);
}

void CAVIFile::EndChunk() {
  if (depth < 0) return;
  const int32_t start = chunkStarts[depth];
  const int32_t size = static_cast<int32_t>(std::ftell(file)) - start;
  std::fseek(file, start - 4, SEEK_SET);
  WriteLe32(file, static_cast<uint32_t>(size));
  std::fseek(file, 0, SEEK_END);
  --depth;
}

void CAVIFile::WriteJunk() {
  static const uint8_t kZeros[kJunkBytes] = {};
  Write(file, "JUNK", 4);
  WriteLe32(file, kJunkBytes);
  Write(file, kZeros, sizeof kZeros);
}

bool CAVIFile::Open(const char* fileName, int32_t frameWidth, int32_t frameHeight, int32_t framesPerSecond,
                    int32_t initialLength) {
  if (file != nullptr || fileName == nullptr) return false;
  if (frameWidth < 1 || frameHeight < 1 || framesPerSecond < 1) return false;
  const int64_t frameBytes = FrameBytes(frameWidth, frameHeight);
  if (FinishedFileBytes(1, frameBytes) > kMaxFileBytes) return false;
  const uint32_t f = static_cast<uint32_t>(frameBytes);

  file = std::fopen(fileName, "wb");
  if (file == nullptr) return false;
  width = frameWidth;
  height = frameHeight;
  fps = framesPerSecond;
  depth = -1;
  frameCount = 0;

  BeginList("RIFF", "AVI ");
  BeginList("LIST", "hdrl");

  BeginChunk("avih");
  avihPos = static_cast<int32_t>(std::ftell(file));
  std::memset(mainHeader, 0, sizeof mainHeader);
  PutLe32(mainHeader + 0, static_cast<uint32_t>(1000000 / fps));  // microseconds per frame
  PutLe32(mainHeader + 12, kAviHasIndex | kAviTrustChunkType);   // flags
  PutLe32(mainHeader + 24, 1);                                    // streams
  PutLe32(mainHeader + 28, f);                                    // suggested buffer size
  PutLe32(mainHeader + 32, static_cast<uint32_t>(width));
  PutLe32(mainHeader + 36, static_cast<uint32_t>(height));
  Write(file, mainHeader, sizeof mainHeader);
  EndChunk();

  BeginList("LIST", "strl");
  BeginChunk("strh");
  strhPos = static_cast<int32_t>(std::ftell(file));
  std::memset(streamHeader, 0, sizeof streamHeader);
  PutFourcc(streamHeader + 0, "vids");
  PutFourcc(streamHeader + 4, "DIB ");
  PutLe32(streamHeader + 20, 1);                                     // scale
  PutLe32(streamHeader + 24, static_cast<uint32_t>(fps));            // rate
  PutLe32(streamHeader + 32, static_cast<uint32_t>(initialLength));  // length
  PutLe32(streamHeader + 36, f);                                     // suggested buffer size
  PutLe16(streamHeader + 52, static_cast<uint32_t>(width));          // frame rectangle right
  PutLe16(streamHeader + 54, static_cast<uint32_t>(height));         // and bottom
  Write(file, streamHeader, sizeof streamHeader);
  EndChunk();

  BeginChunk("strf");
  uint8_t bitmapHeader[40] = {};
  PutLe32(bitmapHeader + 0, sizeof bitmapHeader);
  PutLe32(bitmapHeader + 4, static_cast<uint32_t>(width));
  PutLe32(bitmapHeader + 8, static_cast<uint32_t>(height));  // positive: bottom-up rows
  PutLe16(bitmapHeader + 12, 1);                             // planes
  PutLe16(bitmapHeader + 14, 24);                            // bits per pixel
  PutLe32(bitmapHeader + 20, f);                             // image size
  Write(file, bitmapHeader, sizeof bitmapHeader);
  EndChunk();  // strf
  EndChunk();  // strl
  EndChunk();  // hdrl

  WriteJunk();
  BeginList("LIST", "movi");  // its size is written by Close

  PutFourcc(frameChunkHeader, "00db");
  PutLe32(frameChunkHeader + 4, f);
  std::fflush(file);  // the 2048 header bytes are on disk from here on
  return true;
}

void CAVIFile::WriteFrame(const uint8_t* data, int32_t length) {
  if (file == nullptr || data == nullptr || length < 0) return;
  Write(file, frameChunkHeader, sizeof frameChunkHeader);
  Write(file, data, static_cast<std::size_t>(length));
  ++frameCount;
}

bool CAVIFile::WouldOverflow(int32_t frameBytes) const {
  if (frameBytes < 0) return true;
  if (file == nullptr) return false;
  return FinishedFileBytes(static_cast<int64_t>(frameCount) + 1, frameBytes) > kMaxFileBytes;
}

void CAVIFile::WriteIndex(int32_t frameBytes) {
  PutFourcc(indexHeader, "idx1");
  PutLe32(indexHeader + 4, static_cast<uint32_t>(static_cast<int64_t>(frameCount) * 16));
  Write(file, indexHeader, sizeof indexHeader);
  // Offsets count from the "movi" identifier: the first chunk is 4 bytes on.
  int64_t offset = 4;
  PutFourcc(indexEntry, "00db");
  PutLe32(indexEntry + 4, kIndexKeyFrame);
  PutLe32(indexEntry + 12, static_cast<uint32_t>(frameBytes));
  for (int32_t i = 0; i < frameCount; ++i) {
    PutLe32(indexEntry + 8, static_cast<uint32_t>(offset));
    Write(file, indexEntry, sizeof indexEntry);
    offset += static_cast<int64_t>(frameBytes) + 8;
  }
}

void CAVIFile::Close(int32_t frameBytes) {
  if (file == nullptr) return;
  WriteIndex(frameBytes);
  const int64_t length = std::ftell(file);

  std::fseek(file, avihPos, SEEK_SET);
  PutLe32(mainHeader + 16, static_cast<uint32_t>(frameCount));  // total frames
  Write(file, mainHeader, sizeof mainHeader);

  std::fseek(file, strhPos, SEEK_SET);
  PutLe32(streamHeader + 32, static_cast<uint32_t>(frameCount));  // length
  Write(file, streamHeader, sizeof streamHeader);

  std::fseek(file, kMoviSizePos, SEEK_SET);
  PutcLe32(file, static_cast<uint32_t>(4 + static_cast<int64_t>(frameCount) * (static_cast<int64_t>(frameBytes) + 8)));
  std::fseek(file, kRiffSizePos, SEEK_SET);
  PutcLe32(file, static_cast<uint32_t>(length - 8));

  std::fclose(file);
  file = nullptr;
  depth = -1;
}

void CAVIFile::CopyRowsFlipped(int32_t totalBytes, const uint8_t* source, uint8_t* target,
                               int32_t rowBytes) {
  if (source == nullptr || target == nullptr || totalBytes < 1 || rowBytes < 1) return;
  const std::size_t rows = static_cast<std::size_t>(totalBytes / rowBytes);
  const std::size_t row = static_cast<std::size_t>(rowBytes);
  for (std::size_t i = 0; i < rows; ++i) {
    std::memcpy(target + i * row, source + (rows - 1 - i) * row, row);
  }
}

void CAVIFile::CopyRowsFlippedPadded(const uint8_t* topDownPixels, int32_t width, int32_t height,
                                     uint8_t* target) {
  if (topDownPixels == nullptr || target == nullptr || width < 1 || height < 1) return;
  const std::size_t rowBytes = static_cast<std::size_t>(width) * 3;
  const std::size_t stride = static_cast<std::size_t>(RowStride(width));
  const std::size_t pad = stride - rowBytes;
  const std::size_t rows = static_cast<std::size_t>(height);
  for (std::size_t y = 0; y < rows; ++y, target += stride) {
    std::memcpy(target, topDownPixels + (rows - 1 - y) * rowBytes, rowBytes);  // bottom row first
    if (pad != 0) std::memset(target + rowBytes, 0, pad);
  }
}

}  // namespace kit
