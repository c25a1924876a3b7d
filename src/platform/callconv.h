// Calling convention of the camera maker's USB I/O library and of the kit's
// callbacks: the standard Windows convention on 32-bit Windows, the platform
// default everywhere else.
#pragma once

#if defined(_WIN32) && defined(__i386__)
#define VARNEL_STDCALL __stdcall
#else
#define VARNEL_STDCALL
#endif
