#include "snapshot/jpeg_writer.h"

// jpeglib.h needs FILE and size_t declared before it.
#include <cstddef>
#include <cstdio>
#include <cstring>

#include <jpeglib.h>

#include <atomic>
#include <csetjmp>
#include <limits>

#include "snapshot/pixel_reorder.h"

namespace kit {
namespace {

constexpr int kQuality = 75;
constexpr std::size_t kMessageBytes = 200;
static_assert(kMessageBytes >= JMSG_LENGTH_MAX, "room for any library message");

// The library's error manager, extended by the recovery point of one call.  The
// library only knows the first member; JpegErrorExit finds the rest from it.
struct JpegErrorManager {
  jpeg_error_mgr pub;
  std::jmp_buf recovery;
};

// Installed as the library's error exit; never returns.  The library's message is
// formatted into a local buffer, as its own error exit does before printing it,
// and then dropped: the writer reports failures by its result alone.
[[noreturn]] void JpegErrorExit(j_common_ptr cinfo) {
  char message[kMessageBytes];
  (*cinfo->err->format_message)(cinfo, message);
  std::longjmp(reinterpret_cast<JpegErrorManager*>(cinfo->err)->recovery, 1);
}

// Makes rgb hold at least `bytes` bytes, replacing it by a larger buffer when it
// is smaller (its old contents are not needed).  False when it cannot grow.  A
// frame of its own, so that no exception handling or object with a destructor
// sits in the frame that a library error jumps back to.
bool EnsureRgbBuffer(std::vector<uint8_t>& rgb, uint64_t bytes) noexcept {
  if (bytes > static_cast<uint64_t>(std::numeric_limits<std::ptrdiff_t>::max())) return false;
  if (rgb.size() >= bytes) return true;
  try {
    std::vector<uint8_t>().swap(rgb);
    rgb.resize(static_cast<std::size_t>(bytes));
  } catch (...) {
    return false;
  }
  return true;
}

}  // namespace

namespace {
std::atomic<bool> g_bgrInput{true};
}  // namespace

bool JpegTakesBgr() {
#if defined(JCS_EXTENSIONS)
  return g_bgrInput.load(std::memory_order_relaxed);
#else
  return false;
#endif
}

void UseJpegBgrInput(bool use) { g_bgrInput.store(use, std::memory_order_relaxed); }

// A library error longjmps back into this frame.  Everything in it is trivially
// destructible, and the one local that changes between setjmp and a jump and is
// read afterwards (the file) is volatile; the compression object is only handed
// to the library by address.
int32_t WriteJpegFile(const char* fileName, const uint8_t* pixels, int32_t width, int32_t height,
                      int32_t colorSensor, std::vector<uint8_t>& rgbBuffer) {
  if (fileName == nullptr || pixels == nullptr) return -1;
  if (width == 0 || height == 0) return 0;  // nothing to write
  if (width < 0 || height < 0) return -1;

  jpeg_compress_struct cinfo;
  std::memset(&cinfo, 0, sizeof cinfo);  // lets destroy run even if create failed
  JpegErrorManager errorManager;
  cinfo.err = jpeg_std_error(&errorManager.pub);
  errorManager.pub.error_exit = JpegErrorExit;
  std::FILE* volatile file = nullptr;

  if (setjmp(errorManager.recovery) != 0) {
    jpeg_destroy_compress(&cinfo);
    if (file != nullptr) {
      std::fclose(file);
      std::remove(fileName);  // no partly written image stays behind
    }
    return -1;
  }

  jpeg_create_compress(&cinfo);
  file = std::fopen(fileName, "wb");
  if (file == nullptr) {
    jpeg_destroy_compress(&cinfo);
    return -1;
  }
  jpeg_stdio_dest(&cinfo, file);
  cinfo.image_width = static_cast<JDIMENSION>(width);
  cinfo.image_height = static_cast<JDIMENSION>(height);
  cinfo.input_components = 3;
  // A colour frame is handed over in its own blue, green, red order where the
  // library reads that order itself (its colour conversion then takes the
  // bytes from their places, and the file is the same as from an RGB copy);
  // otherwise it is turned into red, green, blue row by row below.
  const bool reorder = colorSensor == 1 && !JpegTakesBgr();
#if defined(JCS_EXTENSIONS)
  cinfo.in_color_space = colorSensor == 1 && !reorder ? JCS_EXT_BGR : JCS_RGB;
#else
  cinfo.in_color_space = JCS_RGB;
#endif
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, kQuality, TRUE);  // baseline-compatible tables
  jpeg_start_compress(&cinfo, TRUE);

  // Without the library's BGR input a colour frame goes through rgbBuffer:
  // each row is turned into red, green, blue just before the library takes it,
  // while it is still in the cache, so that the buffer ends up holding the
  // whole RGB frame.  Every other frame's rows go to the library as they are
  // (it reads them and never writes them).
  uint8_t* rgb = nullptr;
  if (reorder) {
    const uint64_t bytes = static_cast<uint64_t>(width) * static_cast<uint64_t>(height) * 3;
    if (!EnsureRgbBuffer(rgbBuffer, bytes)) {
      jpeg_destroy_compress(&cinfo);
      std::fclose(file);
      std::remove(fileName);
      return -1;
    }
    rgb = rgbBuffer.data();
  }
  const std::size_t rowBytes = static_cast<std::size_t>(width) * 3;
  while (cinfo.next_scanline < cinfo.image_height) {
    const std::size_t offset = static_cast<std::size_t>(cinfo.next_scanline) * rowBytes;
    JSAMPROW row = const_cast<JSAMPROW>(pixels + offset);
    if (rgb != nullptr) {
      ReverseTriplets(pixels + offset, rgb + offset, static_cast<std::size_t>(width));
      row = rgb + offset;
    }
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);  // flushes the stream and checks it for errors

  std::FILE* const done = file;
  file = nullptr;
  jpeg_destroy_compress(&cinfo);
  if (std::fclose(done) != 0) {
    std::remove(fileName);
    return -1;
  }
  return 0;
}

}  // namespace kit
