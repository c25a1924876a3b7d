// The JPEG writer: one 8-bit frame as a baseline JPEG file through libjpeg
// (release 6b interface), quality 75, the library's defaults otherwise.
//
// The output of a colour frame is byte for byte what `cjpeg -quality 75` makes of
// the same image as a binary PPM.  Errors inside the library end only this one
// file: the error exit jumps back to the writer, which releases the compression
// object and closes the file.  No message is printed for any failure.
//
// Independent of the camera record.  Thread-safe: the recovery point lives in the
// call, so several threads may write different files at once (each with its own
// rgbBuffer).
#pragma once

#include <cstdint>
#include <vector>

namespace kit {

// Writes `pixels` (width x height pixels of 3 bytes, blue, green, red, rows from
// top to bottom without padding) to `fileName`, replacing an existing file.
//
// colorSensor == 1: a colour frame.  Where the library reads blue, green, red
// itself (JpegTakesBgr()) the rows go to it unchanged and rgbBuffer is not
// touched; otherwise the pixels are turned into red, green, blue in rgbBuffer
// (the camera's JPEG buffer: grown to width x height x 3 bytes when smaller,
// kept otherwise) and that copy is compressed.  The file is the same either
// way.  Any other value: a monochrome model's frame, whose three equal bytes per
// pixel go to the library unchanged.
//
// Returns 0 when the file was written, and also when width or height is 0 (no
// file is then created: there is nothing to write).  Returns -1 for a null name
// or null pixels or a negative size (no file), for a file that cannot be created,
// when rgbBuffer cannot grow, and for any error reported by the library (an
// image too large for JPEG, a failed write), and when the file cannot be
// closed; a file created by the call is then removed, so that no partly
// written image stays behind.
// True when the libjpeg the kit is built with takes blue, green, red input
// (libjpeg-turbo's colour-space extensions), so no reordered copy is made.
bool JpegTakesBgr();
// false: colour frames go through the reordered copy even where the library
// takes BGR (the path of other libjpeg builds, for tests and benchmarks);
// true (the default): BGR input wherever the library has it.
void UseJpegBgrInput(bool use);

int32_t WriteJpegFile(const char* fileName, const uint8_t* pixels, int32_t width, int32_t height,
                      int32_t colorSensor, std::vector<uint8_t>& rgbBuffer);

}  // namespace kit
