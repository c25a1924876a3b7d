// The kit as a module that the unload probe loads and lets go itself; what
// needs the operating system is in unload_probe_<os>.cpp.
#pragma once

#include <string>

// Loads the kit from `folder`; null when it cannot.
void* LoadKit(const std::string& folder);
void* KitSymbol(void* kit, const char* name);
void FreeKit(void* kit);
