/* Stands in for the d3d9.dll of a system without the extended interface:
   Direct3DCreate9 is there, Direct3DCreate9Ex is not. */
__declspec(dllexport) void* __stdcall Direct3DCreate9(unsigned int version) {
  (void)version;
  return 0;
}
