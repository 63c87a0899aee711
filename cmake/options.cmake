# Compiler and linker options for every target.

option(QUORVANTEL_TESTS "Build the tests" ON)
option(QUORVANTEL_FUZZ "Build the libFuzzer targets" OFF)
set(QUORVANTEL_SANITIZE "" CACHE STRING "Sanitizers, as -fsanitize takes them")
option(QUORVANTEL_SYMBOLS "Keep the symbol table of Windows programs and modules, for profiling" OFF)

set(CMAKE_CXX_STANDARD 20)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
set(CMAKE_CXX_EXTENSIONS OFF)

add_compile_options("$<$<COMPILE_LANGUAGE:CXX>:-Wall;-Wextra;-Wshadow;-Werror;-ffp-contract=off>")

if(QUORVANTEL_SANITIZE)
  set(CMAKE_CXX_FLAGS_RELEASE "-O1 -gline-tables-only -fno-omit-frame-pointer")
  add_compile_definitions(_GLIBCXX_ASSERTIONS)
  add_compile_options(-fsanitize=${QUORVANTEL_SANITIZE} -fno-sanitize-recover=all)
  add_link_options(-fsanitize=${QUORVANTEL_SANITIZE})
endif()

if(QUORVANTEL_FUZZ)
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()

if(WIN32)
  add_compile_definitions(NOMINMAX NO_DSHOW_STRSAFE _WIN32_WINNT=0x0601)
  add_link_options(-static LINKER:--dynamicbase,--nxcompat,--no-insert-timestamp)
  if(NOT QUORVANTEL_SYMBOLS)
    add_link_options(-s)
  endif()
  # Programs find the DLLs beside themselves, and the filter finds its modules beside itself.
  set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/bin)
  set(CMAKE_LIBRARY_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/bin)
  set(CMAKE_SHARED_MODULE_PREFIX_CXX "")
endif()
