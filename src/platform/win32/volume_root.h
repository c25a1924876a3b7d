// Internals of the win32 free-space query, for its tests.
#pragma once

#include <cstddef>

namespace platform::win32 {

// Length of the root of the volume that a full path lies on: for a path that
// begins with two backslashes, up to and including the backslash after the
// share name ("\\server\share\"); for any other path, up to and including its
// first backslash ("C:\").  When that backslash is missing the root is the
// whole path.
std::size_t VolumeRootLength(const char* fullPath);

}  // namespace platform::win32
