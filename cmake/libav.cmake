# The target `libavcodec`: the system's in a native build, and for Windows the static one that
# scripts/setup.sh builds.

add_library(libavcodec INTERFACE)

if(WIN32)
  set(cache $ENV{QUORVANTEL_CACHE})
  if(NOT cache)
    set(cache ${PROJECT_SOURCE_DIR}/.cache)
  endif()
  set(QUORVANTEL_LIBAV ${cache}/libav/${QUORVANTEL_ARCH} CACHE PATH "libavcodec for Windows")
  if(NOT EXISTS ${QUORVANTEL_LIBAV}/lib/libavcodec.a)
    message(FATAL_ERROR "No libavcodec in ${QUORVANTEL_LIBAV}: run scripts/setup.sh")
  endif()
  target_include_directories(libavcodec SYSTEM INTERFACE ${QUORVANTEL_LIBAV}/include)
  target_link_libraries(libavcodec INTERFACE
    ${QUORVANTEL_LIBAV}/lib/libavcodec.a ${QUORVANTEL_LIBAV}/lib/libavutil.a bcrypt)
else()
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(system_libav REQUIRED IMPORTED_TARGET libavcodec libavutil)
  target_link_libraries(libavcodec INTERFACE PkgConfig::system_libav)
endif()
