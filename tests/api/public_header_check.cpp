// The public header compiles alone as C++ too.
#include "VarnelSDK.h"

int PublicHeaderCheckCpp() {
  CamParameterRange range{};
  FrameCallback callback = nullptr;
  return range.maximum + (callback == nullptr ? VARNEL_OK : VARNEL_ERR_ARGUMENT);
}
