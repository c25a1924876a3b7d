/* A module for the loading tests: tells which of its copies was loaded. */
__attribute__((visibility("default"))) const char* PlatformProbeVariant(void) {
  return PROBE_VARIANT;
}
