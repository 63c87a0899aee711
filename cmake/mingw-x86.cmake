set(CMAKE_SYSTEM_PROCESSOR i686)
set(QUORVANTEL_ARCH x86)
# SSE2 arithmetic gives the same samples as x64; callers keep the stack aligned to 4 bytes only.
set(CMAKE_CXX_FLAGS_INIT "-msse2 -mfpmath=sse -mstackrealign")
include(${CMAKE_CURRENT_LIST_DIR}/mingw.cmake)
