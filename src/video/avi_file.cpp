#include "video/avi_file.h"

#include <cstring>
#include <filesystem>
#include <system_error>

#include "util/little_endian.h"

namespace kit {
namespace {

constexpr int32_t kJunkBytes = 1816;
constexpr long kMoviSizePos = 2040;
constexpr long kRiffSizePos = 4;
constexpr uint32_t kIndexKeyFrame = 0x10;
constexpr uint32_t kAviHasIndex = 0x10;
constexpr uint32_t kAviTrustChunkType = 0x800;
constexpr int32_t kIndexBlockEntries = 256;  // index entries written with one call

void PutFourcc(uint8_t* at, const char* fourcc) { std::memcpy(at, fourcc, 4); }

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

void CAVIFile::Put(const void* data, std::size_t bytes) {
  if (bytes != 0 && std::fwrite(data, 1, bytes, file) != bytes) writeFailed = true;
}

void CAVIFile::PutU32(uint32_t value) {
  uint8_t bytes[4];
  PutLe32(bytes, value);
  Put(bytes, sizeof bytes);
}

void CAVIFile::Seek(int64_t position) {
  if (std::fseek(file, static_cast<long>(position), SEEK_SET) != 0) writeFailed = true;
}

int32_t CAVIFile::Position() {
  const long position = std::ftell(file);
  if (position < 0) writeFailed = true;
  return static_cast<int32_t>(position);
}

void CAVIFile::BeginChunk(const char* fourcc) {
  if (depth + 1 >= kMaxDepth) return;
  Put(fourcc, 4);
  PutU32(0);
  ++depth;
  chunkStarts[depth] = Position();
}

void CAVIFile::BeginList(const char* fourcc, const char* type) {
  BeginChunk(fourcc);
  Put(type, 4);
}

void CAVIFile::EndChunk() {
  if (depth < 0) return;
  const int32_t start = chunkStarts[depth];
  const int32_t size = Position() - start;
  Seek(start - 4);
  PutU32(static_cast<uint32_t>(size));
  if (std::fseek(file, 0, SEEK_END) != 0) writeFailed = true;
  --depth;
}

void CAVIFile::WriteJunk() {
  static const uint8_t kZeros[kJunkBytes] = {};
  Put("JUNK", 4);
  PutU32(kJunkBytes);
  Put(kZeros, sizeof kZeros);
}

bool CAVIFile::Open(const char* name, int32_t frameWidth, int32_t frameHeight, int32_t framesPerSecond,
                    int32_t initialLength) {
  if (file != nullptr || name == nullptr) return false;
  if (frameWidth < 1 || frameHeight < 1 || framesPerSecond < 1) return false;
  const int64_t frameBytes = FrameBytes(frameWidth, frameHeight);
  if (FinishedFileBytes(1, frameBytes) > kMaxFileBytes) return false;
  const uint32_t f = static_cast<uint32_t>(frameBytes);

  file = std::fopen(name, "wb");
  if (file == nullptr) return false;
  // No buffer of the stream's own: a write fails where it is made, and nothing
  // is left pending when the file is cut back.
  std::setvbuf(file, nullptr, _IONBF, 0);
  fileName = name;
  writeFailed = false;
  width = frameWidth;
  height = frameHeight;
  fps = framesPerSecond;
  depth = -1;
  frameCount = 0;

  BeginList("RIFF", "AVI ");
  BeginList("LIST", "hdrl");

  BeginChunk("avih");
  avihPos = Position();
  std::memset(mainHeader, 0, sizeof mainHeader);
  PutLe32(mainHeader + 0, static_cast<uint32_t>(1000000 / fps));  // microseconds per frame
  PutLe32(mainHeader + 12, kAviHasIndex | kAviTrustChunkType);   // flags
  PutLe32(mainHeader + 24, 1);                                    // streams
  PutLe32(mainHeader + 28, f);                                    // suggested buffer size
  PutLe32(mainHeader + 32, static_cast<uint32_t>(width));
  PutLe32(mainHeader + 36, static_cast<uint32_t>(height));
  Put(mainHeader, sizeof mainHeader);
  EndChunk();

  BeginList("LIST", "strl");
  BeginChunk("strh");
  strhPos = Position();
  std::memset(streamHeader, 0, sizeof streamHeader);
  PutFourcc(streamHeader + 0, "vids");
  PutFourcc(streamHeader + 4, "DIB ");
  PutLe32(streamHeader + 20, 1);                                     // scale
  PutLe32(streamHeader + 24, static_cast<uint32_t>(fps));            // rate
  PutLe32(streamHeader + 32, static_cast<uint32_t>(initialLength));  // length
  PutLe32(streamHeader + 36, f);                                     // suggested buffer size
  PutLe16(streamHeader + 52, static_cast<uint32_t>(width));               // frame rectangle right
  PutLe16(streamHeader + 54, static_cast<uint32_t>(height));              // and bottom
  Put(streamHeader, sizeof streamHeader);
  EndChunk();

  BeginChunk("strf");
  uint8_t bitmapHeader[40] = {};
  PutLe32(bitmapHeader + 0, sizeof bitmapHeader);
  PutLe32(bitmapHeader + 4, static_cast<uint32_t>(width));
  PutLe32(bitmapHeader + 8, static_cast<uint32_t>(height));  // positive: bottom-up rows
  PutLe16(bitmapHeader + 12, 1);                                  // planes
  PutLe16(bitmapHeader + 14, 24);                                 // bits per pixel
  PutLe32(bitmapHeader + 20, f);                             // image size
  Put(bitmapHeader, sizeof bitmapHeader);
  EndChunk();  // strf
  EndChunk();  // strl
  EndChunk();  // hdrl

  WriteJunk();
  BeginList("LIST", "movi");  // its size is written by Close
  dataEnd = kHeaderBytes;

  PutFourcc(frameChunkHeader, "00db");
  PutLe32(frameChunkHeader + 4, f);
  if (writeFailed) {
    // No room even for the header: no file is left behind.
    std::fclose(file);
    file = nullptr;
    std::remove(fileName.c_str());
    return false;
  }
  return true;
}

bool CAVIFile::WriteFrame(const uint8_t* data, int32_t length) {
  if (file == nullptr || data == nullptr || length < 0 || writeFailed) return false;
  Put(frameChunkHeader, sizeof frameChunkHeader);
  Put(data, static_cast<std::size_t>(length));
  if (writeFailed) return false;
  ++frameCount;
  dataEnd += 8 + static_cast<int64_t>(length);
  return true;
}

bool CAVIFile::WouldOverflow(int32_t frameBytes) const {
  if (frameBytes < 0) return true;
  if (file == nullptr) return false;
  return FinishedFileBytes(static_cast<int64_t>(frameCount) + 1, frameBytes) > kMaxFileBytes;
}

void CAVIFile::WriteIndex(int32_t frames, int32_t frameBytes) {
  PutFourcc(indexHeader, "idx1");
  PutLe32(indexHeader + 4, static_cast<uint32_t>(static_cast<int64_t>(frames) * 16));
  Put(indexHeader, sizeof indexHeader);
  // Offsets count from the "movi" identifier: the first chunk is 4 bytes on.
  int64_t offset = 4;
  PutFourcc(indexEntry, "00db");
  PutLe32(indexEntry + 4, kIndexKeyFrame);
  PutLe32(indexEntry + 12, static_cast<uint32_t>(frameBytes));
  uint8_t block[kIndexBlockEntries * sizeof indexEntry];
  int32_t inBlock = 0;
  for (int32_t i = 0; i < frames; ++i) {
    PutLe32(indexEntry + 8, static_cast<uint32_t>(offset));
    std::memcpy(block + inBlock * sizeof indexEntry, indexEntry, sizeof indexEntry);
    if (++inBlock == kIndexBlockEntries) {
      Put(block, sizeof block);
      inBlock = 0;
    }
    offset += static_cast<int64_t>(frameBytes) + 8;
  }
  Put(block, static_cast<std::size_t>(inBlock) * sizeof indexEntry);
}

bool CAVIFile::Finish(int32_t frames, int64_t at, int32_t frameBytes) {
  writeFailed = false;
  Seek(at);
  WriteIndex(frames, frameBytes);
  const int64_t length = at + 8 + static_cast<int64_t>(frames) * 16;

  Seek(avihPos);
  PutLe32(mainHeader + 16, static_cast<uint32_t>(frames));  // total frames
  Put(mainHeader, sizeof mainHeader);

  Seek(strhPos);
  PutLe32(streamHeader + 32, static_cast<uint32_t>(frames));  // length
  Put(streamHeader, sizeof streamHeader);

  Seek(kMoviSizePos);
  PutU32(static_cast<uint32_t>(4 + static_cast<int64_t>(frames) * (static_cast<int64_t>(frameBytes) + 8)));
  Seek(kRiffSizePos);
  PutU32(static_cast<uint32_t>(length - 8));
  return !writeFailed;
}

void CAVIFile::Salvage(int32_t frameBytes) {
  const int64_t chunk = 8 + static_cast<int64_t>(frameBytes);
  int32_t keep = frameCount;
  for (;;) {
    const int64_t end = dataEnd - static_cast<int64_t>(frameCount - keep) * chunk;
    // Cutting the file back frees the room of a partly written chunk and of
    // the frames dropped.  Where it cannot be cut, the index overwrites them
    // (no new room needed) and the rest stays behind the RIFF's end.
    std::error_code ignored;
    std::filesystem::resize_file(fileName, static_cast<std::uintmax_t>(end), ignored);
    if (Finish(keep, end, frameBytes)) break;
    if (keep == 0) return;  // not even an empty index: left as it is
    // Drop as many frames as the index of the rest needs room.
    const int64_t room = 8 + static_cast<int64_t>(keep) * 16;
    const int64_t drop = room <= chunk ? 1 : (room + chunk - 1) / chunk;
    keep = drop >= keep ? 0 : keep - static_cast<int32_t>(drop);
  }
  dataEnd -= static_cast<int64_t>(frameCount - keep) * chunk;
  frameCount = keep;
}

bool CAVIFile::Close(int32_t frameBytes) {
  if (file == nullptr) return true;
  bool complete = !writeFailed && Finish(frameCount, dataEnd, frameBytes);
  if (!complete) Salvage(frameBytes);
  if (std::fclose(file) != 0) complete = false;
  file = nullptr;
  depth = -1;
  return complete;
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
