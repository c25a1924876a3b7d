/*
 * A C program that uses VarnelSDK.dll as a Windows application does: by its
 * undecorated export names and ordinals through LoadLibraryA and
 * GetProcAddress, and through the import library with the public header.
 * Runs on the virtual camera beside it (one default camera unless
 * QEL_SIM_CAMERAS says otherwise).  Prints one line per failed check and
 * exits with 1 when any check failed.
 */
#include <stdio.h>
#include <string.h>
#include <windows.h>

#include "VarnelSDK.h"

static int g_failures;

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

typedef int32_t(VARNEL_API* GetVersionFn)(int32_t kind, char* text);

static void* Symbol(HMODULE module, const char* name) {
  return (void*)GetProcAddress(module, name);
}

static void CheckExportTable(HMODULE kit) {
  const int count = (int)(sizeof kExports / sizeof kExports[0]);
  for (int ordinal = 1; ordinal <= count; ++ordinal) {
    const char* name = kExports[ordinal - 1];
    void* byName = Symbol(kit, name);
    CHECK(byName != NULL, "%s is not exported", name);
    CHECK(Symbol(kit, MAKEINTRESOURCEA(ordinal)) == byName, "%s is not at ordinal %d", name,
          ordinal);
  }
  CHECK(Symbol(kit, MAKEINTRESOURCEA(count + 1)) == NULL, "an export past ordinal %d", count);
  CHECK(Symbol(kit, "VarnelSDK_GetVersion@8") == NULL, "decorated names are exported too");
}

static void CheckVersion(HMODULE kit) {
  char text[VARNEL_VERSION_TEXT_SIZE];
  GetVersionFn byName = (GetVersionFn)Symbol(kit, "VarnelSDK_GetVersion");
  if (byName != NULL) {
    memset(text, 'x', sizeof text);
    CHECK(byName(1, text) == VARNEL_OK, "GetVersion(1) by name");
    CHECK(strcmp(text, "1.0.3.2") == 0, "GetVersion(1) by name wrote \"%.9s\"", text);
  }
  memset(text, 'x', sizeof text);
  CHECK(VarnelSDK_GetVersion(1, text) == VARNEL_OK, "GetVersion(1) through the import library");
  CHECK(strcmp(text, "1.0.3.2") == 0, "GetVersion(1) wrote \"%.9s\"", text);
}

static void CheckOpenAndClose(void) {
  const int32_t cameras = VarnelSDK_Init();
  CHECK(cameras >= 1, "Init found %d cameras", (int)cameras);
  if (cameras < 1) return;
  CHECK(VarnelSDK_IsOpen(0) == 0, "camera 0 open before Open");
  int32_t result = VarnelSDK_Open(0);
  CHECK(result == VARNEL_OK, "Open(0) returned %d", (int)result);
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

int main(void) {
  HMODULE kit = LoadLibraryA("VarnelSDK.dll");
  CHECK(kit != NULL, "cannot load VarnelSDK.dll: error %lu", GetLastError());
  if (kit != NULL) {
    CheckExportTable(kit);
    CheckVersion(kit);
  }
  CheckOpenAndClose();
  if (kit != NULL) FreeLibrary(kit);
  printf("%s\n", g_failures == 0 ? "client: all checks passed" : "client: checks failed");
  return g_failures == 0 ? 0 : 1;
}
