/*
 * A C program that uses VarnelSDK.dll as a Windows application does: by its
 * undecorated export names and ordinals through LoadLibraryA and
 * GetProcAddress, and through the import library with the public header.
 * Runs a camera of the virtual camera beside it (one default camera unless
 * QEL_SIM_CAMERAS says otherwise) end to end: open, start with a frame
 * callback and no live view, a snapshot in each file format, a recording of
 * two seconds, stop and close.  Prints one line per failed check and exits
 * with 1 when any check failed.
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <windows.h>

#include "VarnelSDK.h"

/* Tallies failed checks in one global, which main turns into the closing line and the exit code,
   so a failed check does not by itself end the run. main looks at the module's export table and
   version text first, then at the open and close rules, then streams from camera 0. That last run
   needs the earlier one to have closed camera 0 again. While the camera streams, CountFrame adds
   to a FrameCount that lives on the stack of CheckCameraEndToEnd, which polls it. Test files go to
   a folder of this process and are deleted once read. */
static int g_failures;

/* The condition is evaluated once, and the message arguments only after it has failed, so a
   message can print a variable that the condition's own call has just filled in. */
#define CHECK(condition, ...)                                \
  do {                                                       \
    if (!(condition)) {                                      \
      ++g_failures;                                          \
      fprintf(stderr, "%s:%d: %s: ", __FILE__, __LINE__, #condition); \
      fprintf(stderr, __VA_ARGS__);                          \
      fputc('\n', stderr);                                   \
    }                                                        \
  } while (0)

/* The exports in ordinal order, from 1. */
static const char* const kExports[] = {
    "VarnelSDK_Init", "VarnelSDK_GetVersion", "VarnelSDK_GetFWVersion", "VarnelSDK_Start",
    "VarnelSDK_Stop", "VarnelSDK_Open", "VarnelSDK_Close", "VarnelSDK_SetResolution",
    "VarnelSDK_GetResolution", "VarnelSDK_SetMode", "VarnelSDK_GetMode", "VarnelSDK_GetModeList",
    "VarnelSDK_SetBinSkip", "VarnelSDK_GetBinSkip", "VarnelSDK_SaveToFile", "VarnelSDK_SetTrigger",
    "VarnelSDK_GetTrigger", "VarnelSDK_SetCamParameter", "VarnelSDK_GetCamParameter",
    "VarnelSDK_GetName", "VarnelSDK_GetBrokenFrames", "VarnelSDK_GetGoodFrames",
    "VarnelSDK_GetFrateList", "VarnelSDK_GetCamParameterRange", "VarnelSDK_GetSize",
    "VarnelSDK_IsOpen", "VarnelSDK_GetBinSkipList", "VarnelSDK_SetCallback",
    "VarnelSDK_IsStarted", "VarnelSDK_GetParamAuto", "VarnelSDK_SetParamAuto",
    "VarnelSDK_SetParamOnePush", "VarnelSDK_GetResolutionRange", "VarnelSDK_GetSerialNum",
    "VarnelSDK_GetExposure", "VarnelSDK_SetExposure", "VarnelSDK_GetExposureRange",
    "VarnelSDK_SetParamAutoDef", "VarnelSDK_SaveAvi", "VarnelSDK_SetDisplayMode",
    "VarnelSDK_SetResolutionParam", "VarnelSDK_GetFGPAVersion", "VarnelSDK_GetExposureMaxAuto",
    "VarnelSDK_SetExposureMaxAuto", "VarnelSDK_GetExposureRangeMaxAuto",
};

/* GetProcAddress returns an untyped address, so the compiler cannot compare this type with the
   DLL's function. Calling convention and parameters have to be kept in step with the header by
   hand. */
typedef int32_t(VARNEL_API* GetVersionFn)(int32_t kind, char* text);
typedef int32_t(VARNEL_API* IsStartedFn)(int32_t camera);

/* Time limit that only ends a run that hangs. */
#define WAIT_LIMIT_MS 30000

/* The name may also be an ordinal packed by MAKEINTRESOURCEA, in which case it is not a string and
   must not be printed or read. */
static void* Symbol(HMODULE module, const char* name) {
  return (void*)GetProcAddress(module, name);
}

/* Looks each function up twice, by name and by ordinal, and expects the same address. The array
   index is the ordinal less one: VarnelSDK_Init at index 0 must be ordinal 1. */
static void CheckExportTable(HMODULE kit) {
  const int count = (int)(sizeof kExports / sizeof kExports[0]);
  for (int ordinal = 1; ordinal <= count; ++ordinal) {
    const char* name = kExports[ordinal - 1];
    void* byName = Symbol(kit, name);
    CHECK(byName != NULL, "%s is not exported", name);
    CHECK(Symbol(kit, MAKEINTRESOURCEA(ordinal)) == byName, "%s is not at ordinal %d", name,
          ordinal);
  }
  /* The table holds 45 names, so ordinal 46 must not resolve. A new export therefore fails here
     until it is added to kExports. */
  CHECK(Symbol(kit, MAKEINTRESOURCEA(count + 1)) == NULL, "an export past ordinal %d", count);
  /* The suffix @8 is what 32-bit stdcall decoration gives a function with eight bytes of
     arguments, here an int32_t and a pointer. */
  CHECK(Symbol(kit, "VarnelSDK_GetVersion@8") == NULL, "decorated names are exported too");
}

static void CheckVersion(HMODULE kit) {
  char text[VARNEL_VERSION_TEXT_SIZE];
  GetVersionFn byName = (GetVersionFn)Symbol(kit, "VarnelSDK_GetVersion");
  if (byName != NULL) {
    /* Filling the buffer with x means that neither leftover zeros nor a missing terminator can
       pass for the expected text. */
    memset(text, 'x', sizeof text);
    CHECK(byName(1, text) == VARNEL_OK, "GetVersion(1) by name");
    CHECK(strcmp(text, "1.0.3.2") == 0, "GetVersion(1) by name wrote \"%.9s\"", text);
  }
  /* Filled again, so the text of the call by name cannot stand in for a result of this call. */
  memset(text, 'x', sizeof text);
  CHECK(VarnelSDK_GetVersion(1, text) == VARNEL_OK, "GetVersion(1) through the import library");
  CHECK(strcmp(text, "1.0.3.2") == 0, "GetVersion(1) wrote \"%.9s\"", text);
}

static void CheckOpenAndClose(void) {
  const int32_t cameras = VarnelSDK_Init();
  CHECK(cameras >= 1, "Init found %d cameras", (int)cameras);
  /* Every later check needs camera 0, so without one the single failure above is enough. */
  if (cameras < 1) return;
  CHECK(VarnelSDK_IsOpen(0) == 0, "camera 0 open before Open");
  int32_t result = VarnelSDK_Open(0);
  CHECK(result == VARNEL_OK, "Open(0) returned %d", (int)result);
  /* The refused second Open must not count as another open: below, one Close is enough to close
     the camera and the next one answers VARNEL_ERR_NOT_OPEN. */
  CHECK(VarnelSDK_Open(0) == VARNEL_ERR_BUSY, "a second Open(0)");
  CHECK(VarnelSDK_IsOpen(0) == 1, "camera 0 not open after Open");
  char name[VARNEL_NAME_SIZE] = {0};
  result = VarnelSDK_GetName(0, name);
  CHECK(result == VARNEL_OK && name[0] != '\0', "GetName(0) returned %d, \"%s\"", (int)result,
        name);
  result = VarnelSDK_Close(0);
  CHECK(result == VARNEL_OK, "Close(0) returned %d", (int)result);
  CHECK(VarnelSDK_IsOpen(0) == 0, "camera 0 still open after Close");
  CHECK(VarnelSDK_Close(0) == VARNEL_ERR_NOT_OPEN, "Close(0) of a closed camera");
}

/* ---- A camera end to end ---------------------------------------------------- */

typedef struct FrameCount {
  volatile LONG frames;
  volatile LONG emptyPixels; /* deliveries with an image but no pixels */
} FrameCount;

/* Counts deliveries with a nonzero frameValue and ignores the others. The interlocked increments
   keep the counts right when the callback runs on another thread than the one that polls them. */
static int32_t VARNEL_API CountFrame(void* pixels, uint32_t frameValue, void* context) {
  FrameCount* count = (FrameCount*)context;
  if (frameValue != 0) {
    InterlockedIncrement(&count->frames);
    if (pixels == NULL) InterlockedIncrement(&count->emptyPixels);
  }
  return 0;
}

/* The whole file in a buffer of its own (free it), or NULL. */
static unsigned char* ReadWholeFile(const char* path, long* size) {
  FILE* file = fopen(path, "rb");
  unsigned char* bytes = NULL;
  *size = -1;
  /* A file that cannot be opened leaves the size at -1, while an empty one gives size 0. Both
     return NULL, and the size in the caller's message tells them apart. */
  if (file == NULL) return NULL;
  if (fseek(file, 0, SEEK_END) == 0) *size = ftell(file);
  if (*size > 0 && fseek(file, 0, SEEK_SET) == 0) {
    bytes = (unsigned char*)malloc((size_t)*size);
    /* A short read counts as failure, so callers never compare bytes that were not read. */
    if (bytes != NULL && fread(bytes, 1, (size_t)*size, file) != (size_t)*size) {
      free(bytes);
      bytes = NULL;
    }
  }
  fclose(file);
  return bytes;
}

/* Builds the number byte by byte, which needs no alignment and does not depend on the host's byte
   order: 10 27 00 00 in hex gives 0x2710, or 10000. The casts come before the shifts so that a
   high top byte does not overflow a signed int. */
static uint32_t Le32(const unsigned char* bytes) {
  return (uint32_t)bytes[0] | (uint32_t)bytes[1] << 8 | (uint32_t)bytes[2] << 16 |
         (uint32_t)bytes[3] << 24;
}

/* Saves a snapshot and checks that the file starts with `magic`. */
static void CheckSnapshot(const char* folder, const char* name, const unsigned char* magic,
                          size_t magicSize) {
  char path[MAX_PATH];
  long size = 0;
  unsigned char* bytes;
  snprintf(path, sizeof path, "%s\\%s", folder, name);
  /* Only the path is passed, so its extension is all that differs between the three formats asked
     for. */
  CHECK(VarnelSDK_SaveToFile(0, path) == VARNEL_OK, "SaveToFile(%s)", name);
  bytes = ReadWholeFile(path, &size);
  CHECK(bytes != NULL && size > (long)magicSize, "%s: missing or empty (%ld bytes)", name, size);
  /* Repeats the condition because CHECK does not stop the function, and memcmp must stay inside
     the buffer. */
  if (bytes != NULL && size > (long)magicSize) {
    CHECK(memcmp(bytes, magic, magicSize) == 0, "%s: does not start with its format's magic",
          name);
  }
  free(bytes);
  DeleteFileA(path);
}

/* Records two seconds, waits until parameter 24 says the recording has ended
   and reads the file's headers. */
static void CheckRecording(const char* folder) {
  char path[MAX_PATH];
  long size = 0;
  unsigned char* avi;
  /* Starts at a value that is neither 0 nor 1, so a call that fails without writing it cannot look
     like an idle or a running recording. */
  int32_t state = -9;
  DWORD start, elapsed;
  snprintf(path, sizeof path, "%s\\two-seconds.avi", folder);
  start = GetTickCount();
  CHECK(VarnelSDK_SaveAvi(0, path, 0, 2) == VARNEL_OK, "SaveAvi of 2 seconds");
  CHECK(VarnelSDK_GetCamParameter(0, 24, &state) == VARNEL_OK && state == 1,
        "parameter 24 reads %d while recording", (int)state);
  /* Ends when the recording is over, when the query fails or at the time limit. The unsigned
     subtraction survives a wrap of the tick counter: from 0xFFFFFFF0 to 0x10 is 32 ms. */
  while (VarnelSDK_GetCamParameter(0, 24, &state) == VARNEL_OK && state != 0 &&
         GetTickCount() - start < WAIT_LIMIT_MS) {
    Sleep(10);
  }
  elapsed = GetTickCount() - start;
  CHECK(state == 0, "parameter 24 still reads %d after %lu ms", (int)state, elapsed);
  /* The lower bound leaves half a second of tolerance, yet catches a recording that ends at once. */
  CHECK(elapsed >= 1500, "the recording of 2 seconds ended after %lu ms", elapsed);
  avi = ReadWholeFile(path, &size);
  CHECK(avi != NULL && size > 2048, "the AVI file is missing or short (%ld bytes)", size);
  /* The minimum size also keeps the fixed header offsets read below, the last of which ends at
     byte 52, inside the buffer. */
  if (avi != NULL && size > 2048) {
    CHECK(memcmp(avi, "RIFF", 4) == 0 && memcmp(avi + 8, "AVI ", 4) == 0, "no RIFF/AVI header");
    /* A RIFF size leaves out the eight bytes of its own tag and size field, so a file of 10000
       bytes stores 9992. */
    CHECK(Le32(avi + 4) == (uint32_t)(size - 8), "RIFF size %lu of a file of %ld bytes",
          (unsigned long)Le32(avi + 4), size);
    CHECK(memcmp(avi + 12, "LIST", 4) == 0 && memcmp(avi + 20, "hdrl", 4) == 0,
          "no header list after the RIFF header");
    /* The main header's fields begin at offset 32 and the total frame count is the fifth of four
       bytes each: 32 + 4 * 4 = 48. */
    CHECK(Le32(avi + 48) > 0, "the main header counts no frame");
  }
  free(avi);
  DeleteFileA(path);
}

static void CheckCameraEndToEnd(HMODULE kit) {
  static const unsigned char kBmp[] = {'B', 'M'};
  static const unsigned char kTiff[] = {'I', 'I', 42, 0};
  static const unsigned char kJpeg[] = {0xFF, 0xD8, 0xFF};
  /* Stays NULL when the module or the name was not found. The check after Start then passes over
     it, as that failure has already been counted. */
  IsStartedFn isStarted = kit != NULL ? (IsStartedFn)Symbol(kit, "VarnelSDK_IsStarted") : NULL;
  FrameCount count = {0, 0};
  char folder[MAX_PATH];
  DWORD start;
  int32_t result;

  CHECK(GetTempPathA(sizeof folder, folder) != 0, "no temporary folder");
  /* Appends to the temporary path in place. The process id keeps runs at the same time out of each
     other's folder. */
  snprintf(folder + strlen(folder), sizeof folder - strlen(folder), "varnel-client-%lu",
           GetCurrentProcessId());
  CHECK(CreateDirectoryA(folder, NULL), "cannot create %s: error %lu", folder, GetLastError());

  CHECK(VarnelSDK_Init() >= 1, "Init found no camera");
  result = VarnelSDK_Open(0);
  CHECK(result == VARNEL_OK, "Open(0) returned %d", (int)result);
  if (result != VARNEL_OK) return;
  /* Registered before Start so that the first frames are counted too. The SDK gets the address of
     a local, so the camera has to be stopped before this function returns. */
  CHECK(VarnelSDK_SetCallback(0, 1, CountFrame, &count) == VARNEL_OK, "SetCallback");
  result = VarnelSDK_Start(0, NULL, 0, 1);
  CHECK(result == VARNEL_OK, "Start(0, NULL, 0, 1) returned %d", (int)result);
  if (result == VARNEL_OK) {
    CHECK(isStarted == NULL || isStarted(0) == 1, "IsStarted by name after Start");
    start = GetTickCount();
    while (count.frames < 3 && GetTickCount() - start < WAIT_LIMIT_MS) Sleep(10);
    CHECK(count.frames >= 3, "%ld frames reached the callback in %lu ms", count.frames,
          GetTickCount() - start);
    CHECK(count.emptyPixels == 0, "%ld frames came without pixels", count.emptyPixels);

    CheckSnapshot(folder, "snapshot.bmp", kBmp, sizeof kBmp);
    CheckSnapshot(folder, "snapshot.tif", kTiff, sizeof kTiff);
    CheckSnapshot(folder, "snapshot.jpg", kJpeg, sizeof kJpeg);
    CheckRecording(folder);

    result = VarnelSDK_Stop(0);
    CHECK(result == VARNEL_OK, "Stop(0) returned %d", (int)result);
    CHECK(VarnelSDK_IsStarted(0) == 0, "still started after Stop");
    {
      /* Stop is synchronous: no callback runs afterwards. */
      const LONG frames = count.frames;
      /* Gives a late callback time to show itself before the count is compared with the one taken
         right after Stop. */
      Sleep(200);
      CHECK(count.frames == frames, "%ld callbacks after Stop", count.frames - frames);
    }
  }
  result = VarnelSDK_Close(0);
  CHECK(result == VARNEL_OK, "Close(0) returned %d", (int)result);
  CHECK(VarnelSDK_IsOpen(0) == 0, "camera 0 still open after Close");
  /* RemoveDirectoryA refuses a folder that is not empty, so this also proves that each check
     deleted its file. */
  CHECK(RemoveDirectoryA(folder), "files left in %s", folder);
}

int main(void) {
  HMODULE kit = LoadLibraryA("VarnelSDK.dll");
  CHECK(kit != NULL, "cannot load VarnelSDK.dll: error %lu", GetLastError());
  if (kit != NULL) {
    /* The import library has already bound the DLL at program start, so LoadLibraryA should only
       add a reference to that same module. */
    CHECK(kit == GetModuleHandleA("VarnelSDK.dll"),
          "LoadLibraryA gave another module than the one the import library bound");
    CheckExportTable(kit);
    CheckVersion(kit);
  }
  /* These two run even when kit is NULL, because their calls go through the import library. */
  CheckOpenAndClose();
  CheckCameraEndToEnd(kit);
  if (kit != NULL) FreeLibrary(kit);
  printf("%s\n", g_failures == 0 ? "client: all checks passed" : "client: checks failed");
  return g_failures == 0 ? 0 : 1;
}
