/* record FILE.avi [SECONDS]: records camera 0 into an uncompressed AVI file for
 * SECONDS (2) and waits until the file is finished: parameter 24
 * (VARNEL_PARAM_RECORDING_STATE) reads 1 while recording, 0 once the file is
 * complete, and a failure's code otherwise. */
#include <stdio.h>
#include <stdlib.h>
#include <threads.h>

#include "VarnelSDK.h"

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    fprintf(stderr, "usage: record FILE.avi [SECONDS]\n");
    return 2;
  }
  const int seconds = argc > 2 ? atoi(argv[2]) : 2;
  if (VarnelSDK_Init() < 1) {
    fprintf(stderr, "record: no camera\n");
    return 1;
  }
  int code = VarnelSDK_Open(0);
  if (code == 0) code = VarnelSDK_Start(0, NULL, 0, 0); /* callback mode 1: frames reach the file */
  if (code == 0) code = VarnelSDK_SaveAvi(0, argv[1], 0, seconds);
  int32_t state = 1;
  const struct timespec tick = {0, 20 * 1000 * 1000};
  while (code == 0 && (code = VarnelSDK_GetCamParameter(0, VARNEL_PARAM_RECORDING_STATE, &state)) == 0 &&
         state == 1) {
    thrd_sleep(&tick, NULL);
  }
  if (code == 0 && state != 0) code = state; /* the recording ended with this code */
  VarnelSDK_Close(0);
  if (code != 0) {
    fprintf(stderr, "record: %s: %s (code %d)\n", argv[1], varnel_status_text(code), code);
    return 1;
  }
  printf("recorded %s (%d s)\n", argv[1], seconds);
  return 0;
}
