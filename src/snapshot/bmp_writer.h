// The BMP writer: one frame as an uncompressed 24-bit Windows bitmap file.
//
// The frame's blue, green, red byte order is the bitmap's own, so no pixel is
// converted.  The bitmap is stored top-down (negative height in the information
// header), each row padded with zero bytes to a multiple of 4 bytes.
//
// Independent of the camera record: the snapshot step that calls it keeps the
// request flag.  Thread-safe: several threads may write different files at once.
#pragma once

#include <cstdint>

namespace kit {

// Size of the two headers in front of the pixel data (14 + 40 bytes).
constexpr int32_t kBmpHeaderBytes = 54;

// Writes `pixels` (width x height pixels of 3 bytes, blue, green, red, rows from
// top to bottom without padding) to `fileName`.  The file is created or, when it
// exists, replaced; other openers may read it meanwhile.
//
// Returns 0 when the whole file was written, -1 when it was not: a null name or
// null pixels, a width or height below 1, an image whose file size does not fit
// the header's 32-bit field, or a file that cannot be created (missing
// directory, no permission); nothing is written in those cases.  -1 also when a
// write or the close fails after the file was created (a full volume): the
// short file is then removed.
int32_t WriteBmpFile(const char* fileName, const uint8_t* pixels, int32_t width, int32_t height);

}  // namespace kit
