# quorvantel_test(NAME SOURCES ... LIBRARIES ... [LABELS ...])
#
# One GoogleTest program, and one CTest test that runs it whole. Windows programs run under Wine,
# with the prefix and the server that scripts/test.sh prepares.

set(QUORVANTEL_WINEPREFIX ${PROJECT_BINARY_DIR}/wineprefix CACHE PATH "Wine prefix for the tests")
set(QUORVANTEL_WINE_ENVIRONMENT
  "WINEPREFIX=${QUORVANTEL_WINEPREFIX};WINEDEBUG=-all;WINEDLLOVERRIDES=mscoree,mshtml=")

# Wine's services outlive the program that starts them and keep its output open for as long as
# the server is up: a server kept up (`wineserver -p`) would hold ctest on the first Windows test
# for ever. Started first, with their output going nowhere, they hold nothing of a test's.
if(WIN32)
  add_test(NAME wine_services COMMAND sh -c "wine wineboot </dev/null >/dev/null 2>&1")
  set_tests_properties(wine_services PROPERTIES FIXTURES_SETUP wine_services
    ENVIRONMENT "${QUORVANTEL_WINE_ENVIRONMENT}" TIMEOUT 300)
endif()

function(quorvantel_test name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "SOURCES;LIBRARIES;LABELS")
  add_executable(${name} ${arg_SOURCES})
  if(WIN32)
    # A crash fails the program at once instead of waiting on Wine's debugger.
    target_sources(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests/unhandled_exception_exit.cpp)
  endif()
  target_link_libraries(${name} PRIVATE ${arg_LIBRARIES} GTest::gtest_main)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  if(WIN32)
    add_test(NAME ${name} COMMAND wine $<TARGET_FILE:${name}>)
    set_tests_properties(${name} PROPERTIES ENVIRONMENT "${QUORVANTEL_WINE_ENVIRONMENT}")
    set_property(TEST ${name} APPEND PROPERTY FIXTURES_REQUIRED wine_services)
  else()
    add_test(NAME ${name} COMMAND ${name})
  endif()
  set_tests_properties(${name} PROPERTIES LABELS "${arg_LABELS}" TIMEOUT 600)
endfunction()
