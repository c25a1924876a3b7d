/* The public header compiles alone as C (and, from public_header_check.cpp, as
   C++), and every export has the type a caller expects. */
#include "VarnelSDK.h"

typedef int32_t(VARNEL_API* OpenFn)(int32_t);
static const OpenFn kOpen = VarnelSDK_Open;

int public_header_check_c(void) {
  ResolutionRecord record = {1, 640, 480, 0, 0};
  ExposureRange range = {1, 1, 0, 0.0f, 0.0f, 0.0f};
  return (kOpen != 0) + record.active + range.available + VARNEL_ERR_REGION;
}
