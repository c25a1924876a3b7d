// CAVIFile: an uncompressed AVI (RIFF) file with one video stream of 24-bit
// bottom-up device-independent bitmaps, one "00db" chunk per frame and an
// "idx1" index.
//
// Layout: RIFF "AVI " { LIST "hdrl" { avih, LIST "strl" { strh, strf } }, JUNK,
// LIST "movi" { frames }, idx1 }.  The JUNK chunk pads the headers so that the
// first frame chunk begins at offset 2048.  The frame count, the stream length,
// the movi and RIFF sizes and the index are written by Close.
//
// A frame is F = S x height bytes, S being width x 3 rounded up to a multiple of
// 4: rows from the bottom row up, each padded with zero bytes (see
// CopyRowsFlippedPadded).
//
// Past the first RIFF (OpenDML, "AVI 2.0"): the first RIFF holds as many
// frames as fit with its idx1 below kMaxPartBytes = 2^31 - 1 bytes, and a
// recording that ends there is exactly the file above.  The frame that does
// not fit begins a RIFF "AVIX" part: RIFF AVIX { LIST movi { frames, ix00 } },
// each part below kMaxPartBytes too, up to kMaxParts parts in all (about
// 188 GiB).  The first AVIX part's movi list begins with the ix00 of the first
// RIFF's frames, so that the first RIFF keeps its size and layout.  Every ix00
// is a standard index (base: the part's "movi" identifier, one entry of offset
// and size a frame).  At close the header's padding becomes, in the same 1824
// bytes: the super index "indx" (kMaxParts entries, one a part in use) at the
// end of the stream's "strl" list, LIST "odml" { "dmlh": total frames } at the
// end of "hdrl", and a JUNK chunk of 12 bytes; the hdrl and strl sizes grow to
// match.  The main header's total frames counts the first RIFF's frames (what
// its idx1 lists), the stream length and dmlh count every frame.  Nothing is
// kept a frame: the positions of a part's frames follow from its first chunk
// and the one frame size, so the object's memory does not grow with the
// recording.
//
// WouldOverflow also keeps the finished file within the largest file its
// volume takes (platform::FileSizeLimit: 4 GiB - 1 on FAT, the process's
// RLIMIT_FSIZE), asked once at Open.
//
// Write failures (a full volume): the stream is unbuffered, so every write
// reaches the system or fails at once.  After a failed write no further frame
// is written, and Close finishes the file with the frames that were written
// whole: it cuts the file back to the end of the last whole chunk and writes the
// index and sizes there; when even that does not fit, it drops frames from the
// end until the index fits.  The result is a complete file that readers take as
// it stands, with fewer frames than were handed over.
//
// Threads: one object is used by one thread at a time (the recording thread);
// the static copy operations may be called from any thread.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/platform.h"

namespace kit {

class CAVIFile {
 public:
  static constexpr int64_t kMaxPartBytes = 0x7FFFFFFF;  // the largest RIFF
  static constexpr int32_t kMaxParts = 94;  // entries of the super index the header holds
  static constexpr int32_t kHeaderBytes = 2048;  // offset of the first frame chunk

  CAVIFile() = default;
  // With RIFF parts of at most maxPartBytes (below 2^31 - 1 only to make many
  // parts from few bytes; at least large enough for the headers).
  explicit CAVIFile(int64_t maxPartBytes) : partLimit(maxPartBytes) {}
  // Releases the object only: a file that was opened and not closed stays open
  // and incomplete (no frame counts, sizes or index).
  virtual ~CAVIFile() = default;
  CAVIFile(const CAVIFile&) = delete;
  CAVIFile& operator=(const CAVIFile&) = delete;

  // Creates `fileName` (replacing an existing file) and writes the 2048 header
  // bytes for frames of width x height at `fps` frames per second, with the
  // stream length set to `initialLength` until Close.
  // False, and no file touched, when a file is already open, when fps is below 1
  // (a rate of zero has no frame duration; the recorder refuses such a
  // recording), when width or height is below 1, or when not even one frame of
  // that size fits into the first RIFF.  False when the file cannot be created,
  // and when its header cannot be written whole (the file is then removed).
  bool Open(const char* fileName, int32_t width, int32_t height, int32_t fps, int32_t initialLength);

  // Appends one frame chunk: "00db", F, then `length` bytes of `data` (the
  // recorder passes length = F), beginning a new RIFF part first when the
  // chunk does not fit into the current one.  True when the whole chunk was
  // written.  False, and nothing written, while no file is open, for null data
  // or a negative length, for a length other than the first frame's, when
  // every part the super index can hold is full, and after an earlier write
  // failed; false when this write fails (the frame is not counted).
  bool WriteFrame(const uint8_t* data, int32_t length);

  // Writes the index (every entry with size `frameBytes`; past the first RIFF
  // the size of the frames written), the frame counts and the sizes, and
  // closes the file.  True when the file holds every frame that
  // WriteFrame accepted and every write and the close succeeded; true while no
  // file is open (nothing to finish).  False after a failed write: the file is
  // then finished with the frames written before the failure, or as many of
  // them as leave room for the index (FrameCount() tells how many), and left as
  // it is when not even an empty index can be written.
  bool Close(int32_t frameBytes);

  // True when one more frame of `frameBytes` and its index entries fit neither
  // into the current part nor into a new one (counting every frame as
  // frameBytes, as the recorder writes them), or would take the finished file
  // past the largest file of its volume; true for a negative frameBytes.  The
  // recorder ends the recording there.  False while no file is open:
  // WriteFrame then writes nothing.
  bool WouldOverflow(int32_t frameBytes) const;

  bool IsOpen() const { return file != nullptr; }
  int32_t FrameCount() const { return frameCount; }
  int32_t PartCount() const { return parts; }
  // The largest file the volume takes, as found at Open (UINT64_MAX: no limit).
  uint64_t FileLimit() const { return fileLimit; }

  // F for an image of width x height; 0 when either is below 1.
  static int64_t FrameBytes(int32_t width, int32_t height);

  // Copies totalBytes / rowBytes rows of rowBytes bytes from `source` to `target`
  // in reverse order: the last row of source becomes the first of target.
  // Nothing for null buffers or sizes below 1.
  static void CopyRowsFlipped(int32_t totalBytes, const uint8_t* source, uint8_t* target,
                              int32_t rowBytes);

  // Fills `target` (FrameBytes(width, height) bytes) with the frame data of a
  // top-down image of width x height pixels of 3 bytes without padding: rows
  // from the bottom row up, each width x 3 bytes followed by zero bytes up to S.
  // Nothing for null buffers or sizes below 1.
  static void CopyRowsFlippedPadded(const uint8_t* topDownPixels, int32_t width, int32_t height,
                                    uint8_t* target);

 private:
  // The pieces Open and Close are made of; used only while a file is open.
  // Writes the identifier and a provisional size 0, and enters the chunk.
  void BeginChunk(const char* fourcc);
  // BeginChunk(fourcc) followed by the list type.
  void BeginList(const char* fourcc, const char* type);
  // Writes the size of the innermost open chunk and leaves it.
  void EndChunk();
  // "JUNK", 1816 and 1816 zero bytes: pads the headers to 2048 bytes.
  void WriteJunk();
  // "idx1", its size and one entry for each of the first `frames` frames.
  void WriteIndex(int32_t frames, int32_t frameBytes);
  // Writes the index of the first `frames` frames at file position `at` (the end
  // of their chunks) and the counts and sizes that go with it.  True when every
  // write succeeded.
  bool Finish(int32_t frames, int64_t at, int32_t frameBytes);
  // After a failed write: finishes the file with as many whole frames as fit.
  void Salvage(int32_t frameBytes);
  // One RIFF of the file: where it begins, where its "movi" identifier and
  // first frame chunk are, its frames and where its ix00 was written.
  struct Part {
    int64_t riffStart = 0;
    int64_t moviStart = 0;
    int64_t firstChunk = 0;
    int32_t frames = 0;
    int64_t indexPos = 0;
  };
  static int64_t StandardIndexBytes(int64_t frames) { return 32 + 8 * frames; }
  // Length of the file once the current part is finished with `frames` frames
  // in it, from the end of its chunks `chunksEnd`.
  int64_t PartEnd(int64_t chunksEnd, int64_t frames) const;
  // Bytes a new part takes before its first chunk, after the current one.
  int64_t NewPartHeadBytes() const;
  bool FitsCurrentPart(int64_t chunkBytes) const;
  bool FitsNewPart(int64_t chunkBytes) const;
  // Finishes the current part where its chunks end and begins the next.
  void NextPart();
  // The ix00 of part `p` with its first `frames` frames, at the stream's position.
  void WriteStandardIndex(const Part& p, int32_t frames);
  // Past the first RIFF: the last part's ix00 (its first `keep` frames) at
  // `at`, the sizes of that part and the header.  True when every write succeeded.
  bool FinishParts(int32_t keep, int64_t at);
  // The super index, odml list and counts in the header's padding.
  void WriteOpenDmlHeader(int32_t lastFrames);
  // Checked stream operations: a failure sets writeFailed.
  void Put(const void* data, std::size_t bytes);
  void PutU32(uint32_t value);
  void Seek(int64_t position);
  int32_t Position();

  static constexpr int kMaxDepth = 16;

  std::FILE* file = nullptr;
  std::string fileName;      // for cutting the file back after a failed write
  bool writeFailed = false;  // a write or seek failed since the last check
  int64_t dataEnd = 0;       // end of the last whole frame chunk
  int32_t chunkStarts[kMaxDepth] = {};  // positions of the open chunks' data
  int32_t depth = -1;                   // innermost open chunk, -1 for none
  int32_t avihPos = 0;
  int32_t strhPos = 0;
  int32_t width = 0;
  int32_t height = 0;
  int32_t fps = 0;
  int32_t frameCount = 0;
  int64_t frameLength = -1;  // data bytes of every frame, from the first one
  int64_t partLimit = kMaxPartBytes;
  uint64_t fileLimit = UINT64_MAX;
  int32_t parts = 0;
  Part partTable[kMaxParts] = {};
  uint8_t mainHeader[56] = {};
  uint8_t streamHeader[56] = {};
  uint8_t frameChunkHeader[8] = {};
  uint8_t indexEntry[16] = {};
  uint8_t indexHeader[8] = {};
  // The frames go to the device as they are written, and their pages leave
  // the cache a window behind (see platform::WriteBehind).
  platform::WriteBehind writeBehind;
};

}  // namespace kit
