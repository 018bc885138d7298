// The x86-64 extensions the kernels compiled for them need, asked of the processor once at
// run time. SA_X86_64_KERNELS (set by the build on x86-64) compiles those kernels at all;
// elsewhere there are none, every answer is false and the plain loops run.
#pragma once

namespace sa {

#if SA_X86_64_KERNELS
inline bool ProcessorHasFma() {
  static const bool has = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("fma") != 0;
  }();
  return has;
}
inline bool ProcessorHasAvx2() {
  static const bool has = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
  }();
  return has;
}
#else
inline bool ProcessorHasFma() {
  return false;
}
inline bool ProcessorHasAvx2() {
  return false;
}
#endif

inline bool ProcessorHasAvx2Fma() {
  return ProcessorHasAvx2() && ProcessorHasFma();
}

}  // namespace sa
