// What the kit does when it is loaded into a process and when it is let go.
// The platform back end calls these from the loader: on POSIX from the shared
// object's constructor and destructor (src/platform/posix/kit_load.cpp), on
// Windows from DllMain's process attach and detach.
//
// Both run under the loader's lock, once per process, on whichever thread
// loads or unloads the kit: they must not throw, must not wait for another
// thread that may itself load a module, and must not load or free the kit.
// OnLoad may run before the dynamic initialisers of other source files of the
// kit, and at process exit OnUnload runs after the kit's static destructors:
// both may touch only constant-initialised state (plain globals, constinit,
// std::mutex, std::atomic) and function-local statics.
//
// Once the kit has bound the camera library it pins itself (platform::PinKit):
// the application's unload then does nothing, and OnUnload runs only as the
// process ends.
#pragma once

namespace kit {

void OnLoad();
void OnUnload();

}  // namespace kit
