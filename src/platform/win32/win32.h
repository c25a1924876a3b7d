// The Windows headers as the win32 back end includes them: without the rarely
// used parts, without the min and max macros, and without the old macro that
// would turn platform::FreeModule into FreeLibrary.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#undef FreeModule
