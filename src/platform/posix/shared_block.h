// Internals of the POSIX shared block, for its tests.
#pragma once

#include <cstddef>

namespace platform::posix {

// Name of the shared memory object that holds this user's block of `size`
// bytes for the kit's file; the lock object is this name + ".lock".  False
// when the kit's file cannot be found or the name does not fit.
bool SharedBlockName(std::size_t size, char* out, std::size_t outSize);

}  // namespace platform::posix
