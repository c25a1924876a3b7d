// The TIFF writer: one frame as an uncompressed TIFF file through libtiff, the
// only snapshot format that keeps 16-bit samples.
//
//   bitsPerSample  highBitDepthColor  input per pixel            image written
//   8              any                3 bytes B, G, R            RGB, 3 x 8 bits
//   16             nonzero            3 x 16-bit LE: B, G, R     RGB, 3 x 16 bits
//   16             0                  one 16-bit LE sample       grey, 16 bits, black is zero
//
// The file is in the host's byte order, uncompressed, one plane, with
// RowsPerStrip and every other tag left to libtiff.  Failures print one of these
// lines on the standard error stream, each followed by the file name:
//   "ERROR: Cannot open TIFF for writing:\n%s\n"
//   "ERROR: Unable to write all Tags to TIFF:\n%s\n"
//   "ERROR: Unable to write scanline #%u:\n%s\n"   (row index, 0 = top row)
// libtiff's own warning and error handlers are left as the application set them
// (by default they print to the standard error stream too, so a failed open shows
// libtiff's reason above ours); a normal write prints nothing.
//
// Independent of the camera record.  Thread-safe for different files as far as
// the application's libtiff handlers are.
#pragma once

#include <cstdint>

namespace kit {

// Writes `pixels` (rows from top to bottom without padding, laid out as in the
// table above) to `fileName`, replacing an existing file.
//
// Returns 0 on success and -1 on failure.  Arguments that cannot describe an
// image (null name or pixels, width or height below 1, bitsPerSample other than
// 8 or 16) give -1 at once, with no message and no file.  A file that cannot be
// created, a tag that libtiff refuses or a scanline it cannot write give -1
// after their message.  libtiff holds the image until the file is finished, so
// a volume that fills up usually shows only then: that gives -1 too, with
// libtiff's own message and none of ours.  A file created by the call that
// could not be written whole is removed.
int32_t WriteTiffFile(const char* fileName, const uint8_t* pixels, int32_t width, int32_t height,
                      int32_t bitsPerSample, int32_t highBitDepthColor);

}  // namespace kit
