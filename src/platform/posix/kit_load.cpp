// The kit's load and unload hooks: the shared object's constructor and
// destructor.  A program that links the kit's internals statically runs them
// only when this file is linked in (whole archive).
#include "platform/kit_lifecycle.h"
#include "platform/posix/kit_file.h"

namespace {

__attribute__((constructor)) void KitLoaded() {
  // Find the kit's file while the working directory is still the one the
  // loader resolved a relative library path against.
  platform::posix::KitFile();
  kit::OnLoad();
}

__attribute__((destructor)) void KitUnloaded() { kit::OnUnload(); }

}  // namespace
