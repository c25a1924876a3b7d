#include "video/avi_file.h"

#include <cstring>
#include <filesystem>
#include <system_error>

#include "platform/platform.h"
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
// Past the first RIFF, the header's padding from kJunkPos to the movi list holds
// the super index, the odml list and a shorter JUNK chunk.
constexpr int64_t kHdrlSizePos = 16;
constexpr int64_t kStrlSizePos = 92;
constexpr int64_t kJunkPos = 212;
constexpr uint32_t kSuperIndexBytes = 24 + 16 * CAVIFile::kMaxParts;  // indx data
constexpr uint32_t kDmlhBytes = 248;
constexpr uint32_t kOdmlBytes = 12 + 8 + kDmlhBytes;  // the whole LIST odml
constexpr uint32_t kShortJunkBytes = kJunkBytes - (8 + kSuperIndexBytes) - kOdmlBytes;  // its data
static_assert(kJunkBytes == 8 + kSuperIndexBytes + kOdmlBytes + kShortJunkBytes, "the padding's room");
constexpr int32_t kRiffHeadBytes = 24;  // "RIFF", size, "AVIX", "LIST", size, "movi"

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
  if (!platform::SeekFile(file, position)) writeFailed = true;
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
  if (FinishedFileBytes(1, frameBytes) > partLimit) return false;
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
  frameLength = -1;
  if (!platform::FileSizeLimit(name, &fileLimit)) fileLimit = UINT64_MAX;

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
  parts = 1;
  partTable[0] = Part{0, kMoviSizePos + 4, kHeaderBytes, 0, 0};

  PutFourcc(frameChunkHeader, "00db");
  PutLe32(frameChunkHeader + 4, f);
  if (writeFailed) {
    // No room even for the header: no file is left behind.
    std::fclose(file);
    file = nullptr;
    std::remove(fileName.c_str());
    return false;
  }
  platform::StartWriteBehind(writeBehind, file, 0);
  return true;
}

bool CAVIFile::WriteFrame(const uint8_t* data, int32_t length) {
  if (file == nullptr || data == nullptr || length < 0 || writeFailed) return false;
  if (frameLength >= 0 && length != frameLength) return false;
  const int64_t chunk = 8 + static_cast<int64_t>(length);
  if (!FitsCurrentPart(chunk)) {
    if (!FitsNewPart(chunk)) return false;
    NextPart();
    if (writeFailed) return false;
  }
  Put(frameChunkHeader, sizeof frameChunkHeader);
  Put(data, static_cast<std::size_t>(length));
  if (writeFailed) return false;
  frameLength = length;
  ++frameCount;
  ++partTable[parts - 1].frames;
  dataEnd += chunk;
  platform::AdvanceWriteBehind(writeBehind, dataEnd);
  return true;
}

int64_t CAVIFile::PartEnd(int64_t chunksEnd, int64_t frames) const {
  // The first RIFF ends with its idx1, every later part with its ix00.
  return chunksEnd + (parts == 1 ? 8 + 16 * frames : StandardIndexBytes(frames));
}

int64_t CAVIFile::NewPartHeadBytes() const {
  return kRiffHeadBytes + (parts == 1 ? StandardIndexBytes(partTable[0].frames) : 0);
}

bool CAVIFile::FitsCurrentPart(int64_t chunkBytes) const {
  const Part& p = partTable[parts - 1];
  return PartEnd(dataEnd + chunkBytes, p.frames + 1) - p.riffStart <= partLimit;
}

bool CAVIFile::FitsNewPart(int64_t chunkBytes) const {
  // A part follows only a part with frames: an empty first RIFF would leave
  // legacy readers nothing.
  if (parts >= kMaxParts || partTable[parts - 1].frames == 0) return false;
  return NewPartHeadBytes() + chunkBytes + StandardIndexBytes(1) <= partLimit;
}

bool CAVIFile::WouldOverflow(int32_t frameBytes) const {
  if (frameBytes < 0) return true;
  if (file == nullptr) return false;
  const int64_t chunk = 8 + static_cast<int64_t>(frameBytes);
  const Part& p = partTable[parts - 1];
  int64_t finished = 0;  // the file's length at close with the frame in it
  if (parts == 1 && FinishedFileBytes(static_cast<int64_t>(frameCount) + 1, frameBytes) <= partLimit) {
    finished = FinishedFileBytes(static_cast<int64_t>(frameCount) + 1, frameBytes);
  } else if (parts > 1 && FitsCurrentPart(chunk)) {
    finished = PartEnd(dataEnd + chunk, p.frames + 1);
  } else if (FitsNewPart(chunk)) {
    finished = PartEnd(dataEnd, p.frames) + NewPartHeadBytes() + chunk + StandardIndexBytes(1);
  } else {
    return true;
  }
  return static_cast<uint64_t>(finished) > fileLimit;
}

void CAVIFile::WriteStandardIndex(const Part& p, int32_t frames) {
  uint8_t head[32] = {};
  PutFourcc(head, "ix00");
  PutLe32(head + 4, static_cast<uint32_t>(StandardIndexBytes(frames) - 8));
  PutLe16(head + 8, 2);     // longs per entry
  head[10] = 0;             // sub-type: frames
  head[11] = 1;             // type: an index of chunks
  PutLe32(head + 12, static_cast<uint32_t>(frames));
  PutFourcc(head + 16, "00db");
  PutLe32(head + 20, static_cast<uint32_t>(p.moviStart));  // base offset, 64 bits
  PutLe32(head + 24, static_cast<uint32_t>(static_cast<uint64_t>(p.moviStart) >> 32));
  Put(head, sizeof head);
  // Each entry: the offset of the chunk's data from the base, and its size
  // (bit 31 clear: a key frame).
  const int64_t chunk = 8 + frameLength;
  uint8_t block[kIndexBlockEntries * 8];
  int32_t inBlock = 0;
  int64_t offset = p.firstChunk + 8 - p.moviStart;
  for (int32_t i = 0; i < frames; ++i, offset += chunk) {
    PutLe32(block + inBlock * 8, static_cast<uint32_t>(offset));
    PutLe32(block + inBlock * 8 + 4, static_cast<uint32_t>(frameLength));
    if (++inBlock == kIndexBlockEntries) {
      Put(block, sizeof block);
      inBlock = 0;
    }
  }
  Put(block, static_cast<std::size_t>(inBlock) * 8);
}

void CAVIFile::NextPart() {
  Part& current = partTable[parts - 1];
  const int64_t end = PartEnd(dataEnd, current.frames);
  Seek(dataEnd);
  if (parts == 1) {
    // The first RIFF is finished as a file of its own would be: idx1 and sizes.
    WriteIndex(current.frames, static_cast<int32_t>(frameLength));
    Seek(kMoviSizePos);
    PutU32(static_cast<uint32_t>(dataEnd - current.moviStart));
    Seek(kRiffSizePos);
    PutU32(static_cast<uint32_t>(end - 8));
  } else {
    current.indexPos = dataEnd;
    WriteStandardIndex(current, current.frames);
    Seek(current.riffStart + 4);
    PutU32(static_cast<uint32_t>(end - current.riffStart - 8));
    Seek(current.moviStart - 4);
    PutU32(static_cast<uint32_t>(end - current.moviStart));
  }
  Seek(end);
  Part next;
  next.riffStart = end;
  next.moviStart = end + 20;
  next.firstChunk = end + kRiffHeadBytes;
  Put("RIFF", 4);
  PutU32(0);  // written when the part is finished
  Put("AVIX", 4);
  Put("LIST", 4);
  PutU32(0);
  Put("movi", 4);
  if (parts == 1) {
    current.indexPos = next.firstChunk;
    WriteStandardIndex(current, current.frames);
    next.firstChunk += StandardIndexBytes(current.frames);
  }
  partTable[parts++] = next;
  dataEnd = next.firstChunk;
}

void CAVIFile::WriteOpenDmlHeader(int32_t lastFrames) {
  const int32_t total = frameCount - partTable[parts - 1].frames + lastFrames;
  Seek(avihPos);
  PutLe32(mainHeader + 16, static_cast<uint32_t>(partTable[0].frames));  // the first RIFF's
  Put(mainHeader, sizeof mainHeader);
  Seek(strhPos);
  PutLe32(streamHeader + 32, static_cast<uint32_t>(total));  // length
  Put(streamHeader, sizeof streamHeader);

  // The padding: indx, LIST odml, JUNK, in one write.
  uint8_t room[8 + kJunkBytes] = {};
  uint8_t* at = room;
  PutFourcc(at, "indx");
  PutLe32(at + 4, kSuperIndexBytes);
  PutLe16(at + 8, 4);  // longs per entry
  at[10] = 0;          // sub-type
  at[11] = 0;          // type: an index of indexes
  PutLe32(at + 12, static_cast<uint32_t>(parts));
  PutFourcc(at + 16, "00db");
  uint8_t* entry = at + 32;
  for (int32_t i = 0; i < parts; ++i, entry += 16) {
    const Part& p = partTable[i];
    const int32_t frames = i == parts - 1 ? lastFrames : p.frames;
    PutLe32(entry, static_cast<uint32_t>(p.indexPos));
    PutLe32(entry + 4, static_cast<uint32_t>(static_cast<uint64_t>(p.indexPos) >> 32));
    PutLe32(entry + 8, static_cast<uint32_t>(StandardIndexBytes(frames)));
    PutLe32(entry + 12, static_cast<uint32_t>(frames));  // duration in frames
  }
  at += 8 + kSuperIndexBytes;
  PutFourcc(at, "LIST");
  PutLe32(at + 4, kOdmlBytes - 8);
  PutFourcc(at + 8, "odml");
  PutFourcc(at + 12, "dmlh");
  PutLe32(at + 16, kDmlhBytes);
  PutLe32(at + 20, static_cast<uint32_t>(total));
  at += kOdmlBytes;
  PutFourcc(at, "JUNK");
  PutLe32(at + 4, kShortJunkBytes);
  Seek(kJunkPos);
  Put(room, 8 + kJunkBytes);
  // strl and hdrl now end after the super index and the odml list.
  Seek(kStrlSizePos);
  PutU32(116 + 8 + kSuperIndexBytes);
  Seek(kHdrlSizePos);
  PutU32(192 + 8 + kSuperIndexBytes + kOdmlBytes);
}

bool CAVIFile::FinishParts(int32_t keep, int64_t at) {
  writeFailed = false;
  Part& last = partTable[parts - 1];
  Seek(at);
  last.indexPos = at;
  WriteStandardIndex(last, keep);
  const int64_t end = at + StandardIndexBytes(keep);
  Seek(last.riffStart + 4);
  PutU32(static_cast<uint32_t>(end - last.riffStart - 8));
  Seek(last.moviStart - 4);
  PutU32(static_cast<uint32_t>(end - last.moviStart));
  WriteOpenDmlHeader(keep);
  return !writeFailed;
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
  std::error_code ignored;
  const bool hadParts = parts > 1;
  // Past the first RIFF: the last part keeps as many frames as leave room for
  // its ix00; a part that cannot even take an empty one goes whole.
  while (parts > 1) {
    Part& last = partTable[parts - 1];
    const int64_t chunk = 8 + frameLength;
    int32_t keep = last.frames;
    for (;;) {
      const int64_t end = last.firstChunk + static_cast<int64_t>(keep) * chunk;
      std::filesystem::resize_file(fileName, static_cast<std::uintmax_t>(end), ignored);
      if (FinishParts(keep, end)) {
        frameCount -= last.frames - keep;
        last.frames = keep;
        dataEnd = end;
        return;
      }
      if (keep == 0) break;
      const int64_t room = StandardIndexBytes(keep);
      const int64_t drop = room <= chunk ? 1 : (room + chunk - 1) / chunk;
      keep = drop >= keep ? 0 : keep - static_cast<int32_t>(drop);
    }
    std::filesystem::resize_file(fileName, static_cast<std::uintmax_t>(last.riffStart), ignored);
    frameCount -= last.frames;
    --parts;
    const Part& previous = partTable[parts - 1];
    dataEnd = previous.firstChunk + static_cast<int64_t>(previous.frames) * chunk;
  }
  // The first RIFF alone: the single-RIFF file, its frames counted as frameBytes
  // (as the frames written, when the recording went past it).
  if (hadParts) {
    frameBytes = static_cast<int32_t>(frameLength);
    // The header's padding as the single-RIFF file has it (a failed finish of
    // the parts may have written the OpenDML header there).
    writeFailed = false;
    Seek(kJunkPos);
    WriteJunk();
    Seek(kStrlSizePos);
    PutU32(116);
    Seek(kHdrlSizePos);
    PutU32(192);
  }
  const int64_t chunk = 8 + static_cast<int64_t>(frameBytes);
  int32_t keep = frameCount;
  for (;;) {
    const int64_t end = dataEnd - static_cast<int64_t>(frameCount - keep) * chunk;
    // Cutting the file back frees the room of a partly written chunk and of
    // the frames dropped.  Where it cannot be cut, the index overwrites them
    // (no new room needed) and the rest stays behind the RIFF's end.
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
  partTable[0].frames = keep;
}

bool CAVIFile::Close(int32_t frameBytes) {
  if (file == nullptr) return true;
  bool complete = !writeFailed && (parts == 1 ? Finish(frameCount, dataEnd, frameBytes)
                                              : FinishParts(partTable[parts - 1].frames, dataEnd));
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
