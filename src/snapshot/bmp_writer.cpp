#include "snapshot/bmp_writer.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "util/little_endian.h"

namespace kit {
namespace {

// Padded rows are gathered into blocks of about this size: few enough writes for
// a frame of megabytes, and small enough to stay in the cache between our copy
// and the system's.
constexpr std::size_t kBlockBytes = 256u << 10;


// File header (14 bytes) followed by the information header (40 bytes).
void FillHeaders(uint8_t* header, int32_t width, int32_t height, uint32_t fileSize) {
  std::memset(header, 0, kBmpHeaderBytes);
  header[0] = 'B';
  header[1] = 'M';
  PutLe32(header + 2, fileSize);
  PutLe32(header + 10, kBmpHeaderBytes);  // offset of the pixel data
  PutLe32(header + 14, 40);               // size of the information header
  PutLe32(header + 18, static_cast<uint32_t>(width));
  PutLe32(header + 22, static_cast<uint32_t>(-height));  // negative: top-down
  PutLe16(header + 26, 1);                // planes
  PutLe16(header + 28, 24);               // bits per pixel
  // Compression, image size, resolutions and colour counts stay 0.
}

bool WriteAll(std::FILE* file, const void* data, std::size_t bytes) {
  return std::fwrite(data, 1, bytes, file) == bytes;
}

}  // namespace

int32_t WriteBmpFile(const char* fileName, const uint8_t* pixels, int32_t width, int32_t height) {
  if (fileName == nullptr || pixels == nullptr || width <= 0 || height <= 0) return -1;

  const std::size_t rowBytes = static_cast<std::size_t>(width) * 3;
  const std::size_t stride = (rowBytes + 3) & ~static_cast<std::size_t>(3);
  const uint64_t dataBytes = static_cast<uint64_t>(stride) * static_cast<uint64_t>(height);
  if (dataBytes > 0xFFFFFFFFull - kBmpHeaderBytes) return -1;  // file size field is 32 bits

  uint8_t header[kBmpHeaderBytes];
  FillHeaders(header, width, height, static_cast<uint32_t>(dataBytes + kBmpHeaderBytes));

  // Rows that need padding are assembled in a block buffer laid out as
  // [headers][row][pad][row][pad]...: the pad bytes are zeroed once and never
  // overwritten, and the first block carries the headers with it.
  const bool padded = stride != rowBytes;
  std::size_t rowsPerBlock = 0;
  std::unique_ptr<uint8_t[]> block;
  if (padded) {
    rowsPerBlock = kBlockBytes / stride;
    if (rowsPerBlock == 0) rowsPerBlock = 1;
    if (rowsPerBlock > static_cast<std::size_t>(height)) rowsPerBlock = static_cast<std::size_t>(height);
    block.reset(new (std::nothrow) uint8_t[kBmpHeaderBytes + rowsPerBlock * stride]());
  }

  std::FILE* file = std::fopen(fileName, "wb");
  if (file == nullptr) return -1;

  bool ok = false;
  if (!padded) {
    // Our own writes are large; bypass the stream's buffer so that the pixels go
    // from the caller's memory to the system in one call.
    std::setvbuf(file, nullptr, _IONBF, 0);
    ok = WriteAll(file, header, sizeof header) &&
         WriteAll(file, pixels, static_cast<std::size_t>(dataBytes));
  } else if (block) {
    std::setvbuf(file, nullptr, _IONBF, 0);
    std::memcpy(block.get(), header, sizeof header);
    uint8_t* const rows = block.get() + kBmpHeaderBytes;
    const uint8_t* source = pixels;
    bool first = true;
    ok = true;
    for (std::size_t y = 0; ok && y < static_cast<std::size_t>(height);) {
      std::size_t count = static_cast<std::size_t>(height) - y;
      if (count > rowsPerBlock) count = rowsPerBlock;
      for (std::size_t i = 0; i < count; ++i, source += rowBytes) {
        std::memcpy(rows + i * stride, source, rowBytes);
      }
      const uint8_t* from = first ? block.get() : rows;
      const std::size_t bytes = count * stride + (first ? kBmpHeaderBytes : 0);
      ok = WriteAll(file, from, bytes);
      first = false;
      y += count;
    }
  } else {
    // No memory for a block: row by row through the stream's own buffer.
    static const uint8_t kZeros[3] = {0, 0, 0};
    const std::size_t pad = stride - rowBytes;
    ok = WriteAll(file, header, sizeof header);
    const uint8_t* source = pixels;
    for (int32_t y = 0; ok && y < height; ++y, source += rowBytes) {
      ok = WriteAll(file, source, rowBytes) && WriteAll(file, kZeros, pad);
    }
  }
  // A write or the close that fails (a full volume) leaves no short bitmap.
  if (std::fclose(file) != 0) ok = false;
  if (!ok) {
    std::remove(fileName);
    return -1;
  }
  return 0;
}

}  // namespace kit
