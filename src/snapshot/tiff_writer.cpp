#include "snapshot/tiff_writer.h"

#include <tiffio.h>

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <new>
#include <system_error>

#include "snapshot/pixel_reorder.h"

namespace kit {
namespace {

// Blue, green, red 16-bit samples to red, green, blue; each sample keeps its
// two bytes in their order.
void ReorderBgr16(const uint8_t* source, uint8_t* target, std::size_t pixelCount) {
  for (std::size_t i = 0; i < pixelCount; ++i, source += 6, target += 6) {
    target[0] = source[4];
    target[1] = source[5];
    target[2] = source[2];
    target[3] = source[3];
    target[4] = source[0];
    target[5] = source[1];
  }
}

// Whether a file of that name is there, asked both ways the name can be read;
// true when in doubt.
bool Exists(const char* fileName) {
  if (std::FILE* file = std::fopen(fileName, "rb")) {
    std::fclose(file);
    return true;
  }
  std::error_code error;
  return std::filesystem::exists(fileName, error) || error;
}

// Closes a file that could not be written whole and removes it.
void Discard(TIFF* tif, const char* fileName) {
  TIFFClose(tif);
  std::remove(fileName);
}

}  // namespace

int32_t WriteTiffFile(const char* fileName, const uint8_t* pixels, int32_t width, int32_t height,
                      int32_t bitsPerSample, int32_t highBitDepthColor) {
  if (fileName == nullptr || pixels == nullptr || width <= 0 || height <= 0) return -1;
  if (bitsPerSample != 8 && bitsPerSample != 16) return -1;

  const bool monochrome = bitsPerSample == 16 && highBitDepthColor == 0;
  const int samplesPerPixel = monochrome ? 1 : 3;
  const int photometric = monochrome ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_RGB;
  const std::size_t bytesPerPixel = static_cast<std::size_t>(samplesPerPixel * bitsPerSample / 8);
  const uint64_t rowBytes = static_cast<uint64_t>(width) * bytesPerPixel;

  // libtiff writes the header as it opens: on a full volume the open fails
  // after the file was created, and a file that we created goes again.
  const bool existed = Exists(fileName);
  TIFF* tif = TIFFOpen(fileName, "w");
  if (tif == nullptr) {
    std::fprintf(stderr, "ERROR: Cannot open TIFF for writing:\n%s\n", fileName);
    if (!existed) std::remove(fileName);
    return -1;
  }

  // One call per tag, in this order; the variadic values are promoted ints, as
  // libtiff reads them (uint32 for the image size, uint16 for the others).
  const bool tagsSet =
      TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(width)) == 1 &&
      TIFFSetField(tif, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(height)) == 1 &&
      TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_NONE) == 1 &&
      TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG) == 1 &&
      TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, photometric) == 1 &&
      TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, static_cast<int>(bitsPerSample)) == 1 &&
      TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, samplesPerPixel) == 1;
  if (!tagsSet) {
    std::fprintf(stderr, "ERROR: Unable to write all Tags to TIFF:\n%s\n", fileName);
    Discard(tif, fileName);
    return -1;
  }

  // The work row that each scanline is taken from: the pixels in the file's
  // sample order.  libtiff may modify the rows it is given, so the caller's
  // pixels are never handed over directly.  One row at a time stays in the
  // cache on its way into libtiff's strip buffer.
  std::unique_ptr<uint8_t[]> work;
  if (rowBytes <= PTRDIFF_MAX) work.reset(new (std::nothrow) uint8_t[static_cast<std::size_t>(rowBytes)]);
  if (!work) {
    Discard(tif, fileName);
    return -1;
  }
  const std::size_t rowPixels = static_cast<std::size_t>(width);
  const uint8_t* source = pixels;
  for (uint32_t y = 0; y < static_cast<uint32_t>(height); ++y, source += rowBytes) {
    if (monochrome) {
      std::memcpy(work.get(), source, static_cast<std::size_t>(rowBytes));
    } else if (bitsPerSample == 16) {
      ReorderBgr16(source, work.get(), rowPixels);
    } else {
      ReverseTriplets(source, work.get(), rowPixels);
    }
    if (TIFFWriteScanline(tif, work.get(), y, 0) == -1) {
      std::fprintf(stderr, "ERROR: Unable to write scanline #%u:\n%s\n", y, fileName);
      work.reset();
      Discard(tif, fileName);
      return -1;
    }
  }
  work.reset();
  // With the default strip layout the whole image is one strip, which libtiff
  // keeps in memory until the end: the pixel data and the directory reach the
  // file here, so this is where a full volume shows.  libtiff's handler has
  // reported the reason; the request stays pending like any other failure.
  if (TIFFFlush(tif) != 1) {
    Discard(tif, fileName);
    return -1;
  }
  TIFFClose(tif);
  return 0;
}

}  // namespace kit
