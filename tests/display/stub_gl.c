/* Stands in for a libGL.so.1 that the accelerated renderer cannot use: a
   library of that name with one GLX entry point and none of the others. */
__attribute__((visibility("default"))) int glXQueryExtension(void* display, int* error,
                                                             int* event) {
  (void)display;
  (void)error;
  (void)event;
  return 0;
}
