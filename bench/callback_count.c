/* A frame callback in C that only counts frames, for the Python binding's
 * benchmark (python_callback_rate.py): it hands callback_count_frame to the
 * kit for one camera and its own Python callback for another, both running at
 * once, and compares the counts. */
#include <stdatomic.h>

#include "VarnelSDK.h"

#define CALLBACK_COUNT_API __attribute__((visibility("default")))

static atomic_long g_frames[VARNEL_MAX_CAMERAS];

/* The context is the camera index. */
CALLBACK_COUNT_API int32_t VARNEL_API callback_count_frame(void* pixels, uint32_t value,
                                                           void* context) {
  const long camera = (long)(intptr_t)context;
  if (pixels != 0 && (value & 0x0FFFFFFFu) != 0 && camera >= 0 && camera < VARNEL_MAX_CAMERAS) {
    atomic_fetch_add(&g_frames[camera], 1);
  }
  return 0;
}

CALLBACK_COUNT_API long callback_count_frames(int camera) {
  return camera >= 0 && camera < VARNEL_MAX_CAMERAS ? atomic_load(&g_frames[camera]) : -1;
}
