/* snapshot FILE: saves one frame of camera 0; the last three letters of FILE
 * choose the format (bmp, tif or jpg).  A snapshot needs a started camera with
 * the processing path: callback mode 1 (the mode after Open) or display on. */
#include <stdio.h>

#include "VarnelSDK.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: snapshot FILE.bmp|FILE.tif|FILE.jpg\n");
    return 2;
  }
  if (VarnelSDK_Init() < 1) {
    fprintf(stderr, "snapshot: no camera\n");
    return 1;
  }
  int code = VarnelSDK_Open(0);
  if (code == 0) code = VarnelSDK_Start(0, NULL, 0, 0); /* no callback needed */
  /* In trigger mode 3 (free running) it returns once the file is written. */
  if (code == 0) code = VarnelSDK_SaveToFile(0, argv[1]);
  VarnelSDK_Close(0); /* stops the camera too */
  if (code != 0) {
    fprintf(stderr, "snapshot: %s: %s (code %d)\n", argv[1], varnel_status_text(code), code);
    return 1;
  }
  printf("saved %s\n", argv[1]);
  return 0;
}
