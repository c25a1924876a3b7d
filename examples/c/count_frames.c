/* count_frames [SECONDS]: counts the frames of camera 0 for SECONDS (2) in a
 * frame callback.  The callback runs on the camera library's thread; the
 * pixels it gets are valid only during the call. */
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <threads.h>

#include "VarnelSDK.h"

static atomic_long g_frames;
static atomic_uint g_firstPixel;

static int32_t VARNEL_API OnFrame(void* pixels, uint32_t frameValue, void* context) {
  (void)context;
  if (pixels == NULL || (frameValue & 0x0FFFFFFFu) == 0) return 0; /* no image */
  const uint8_t* bgr = (const uint8_t*)pixels;
  atomic_store(&g_firstPixel, (unsigned)bgr[0] | (unsigned)bgr[1] << 8 | (unsigned)bgr[2] << 16);
  atomic_fetch_add(&g_frames, 1);
  return 0;
}

static int Fail(const char* what, int code) {
  fprintf(stderr, "count_frames: %s: %s (code %d)\n", what, varnel_status_text(code), code);
  VarnelSDK_Close(0);
  return 1;
}

int main(int argc, char** argv) {
  const double seconds = argc > 1 ? atof(argv[1]) : 2.0;
  const int32_t cameras = VarnelSDK_Init();
  if (cameras < 1) {
    fprintf(stderr, "count_frames: no camera (Init: %d)\n", cameras);
    return 1;
  }
  int code = VarnelSDK_Open(0);
  if (code != 0) return Fail("open", code);
  int32_t width = 0, height = 0;
  VarnelSDK_GetSize(0, &width, &height);
  /* Callback mode 1: the processing path runs too (snapshots and recordings). */
  code = VarnelSDK_SetCallback(0, 1, OnFrame, NULL);
  if (code != 0) return Fail("set callback", code);
  code = VarnelSDK_Start(0, NULL, 0, 1); /* no live view, callback of region 0 on */
  if (code != 0) return Fail("start", code);
  struct timespec wait = {(time_t)seconds, (long)((seconds - (double)(time_t)seconds) * 1e9)};
  thrd_sleep(&wait, NULL);
  code = VarnelSDK_Stop(0); /* when it returns, no callback runs any more */
  if (code != 0) return Fail("stop", code);
  VarnelSDK_Close(0);
  const unsigned pixel = atomic_load(&g_firstPixel);
  printf("%ld frames of %dx%d in %.1f s; last top-left pixel B %u G %u R %u\n",
         atomic_load(&g_frames), width, height, seconds, pixel & 255, pixel >> 8 & 255,
         pixel >> 16 & 255);
  return atomic_load(&g_frames) > 0 ? 0 : 1;
}
