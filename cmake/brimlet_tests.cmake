# How a GoogleTest program becomes CTest tests. On the build machine every test case is a
# CTest test of its own, found by discovery. A cross build runs its programs under an
# emulator (Wine for Windows), where each program is one CTest test: one start of the
# emulator per program instead of one per case.
#
# brimlet_gtest(<target> [WORKING_DIRECTORY <dir>] [POSIX_ONLY <case>...])
#
# POSIX_ONLY names the cases (Suite.Case) whose expectations are the POSIX system's own
# (errno numbers and messages, signals); a Windows build leaves them out. The README
# says why for each.
function(brimlet_gtest target)
  cmake_parse_arguments(arg "" "WORKING_DIRECTORY" "POSIX_ONLY" ${ARGN})
  if(NOT arg_WORKING_DIRECTORY)
    set(arg_WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
  endif()
  set(filter "")
  if(WIN32 AND arg_POSIX_ONLY)
    list(JOIN arg_POSIX_ONLY ":" skipped)
    set(filter "-${skipped}")
  endif()
  if(NOT CMAKE_CROSSCOMPILING)
    if(filter)
      gtest_discover_tests(${target} DISCOVERY_TIMEOUT 30 WORKING_DIRECTORY ${arg_WORKING_DIRECTORY}
                           TEST_FILTER ${filter})
    else()
      gtest_discover_tests(${target} DISCOVERY_TIMEOUT 30 WORKING_DIRECTORY ${arg_WORKING_DIRECTORY})
    endif()
    return()
  endif()
  if(filter)
    set(filter "--gtest_filter=${filter}")
  endif()
  add_test(NAME ${target} COMMAND ${target} ${filter} WORKING_DIRECTORY ${arg_WORKING_DIRECTORY})
  brimlet_emulated_test(${target})
endfunction()

# Settings every test of a cross build needs under the emulator: Wine keeps its prefix
# inside the build folder, made once by the fixture below, and stays quiet. A program
# that the emulator leaves hanging fails after ten minutes instead of holding the run.
function(brimlet_emulated_test test)
  if(CMAKE_CROSSCOMPILING AND BRIMLET_WINE)
    set_tests_properties(${test} PROPERTIES
      ENVIRONMENT "WINEPREFIX=${BRIMLET_WINE_PREFIX};WINEDEBUG=-all"
      FIXTURES_REQUIRED wine_prefix
      TIMEOUT 600)
  endif()
endfunction()

if(CMAKE_CROSSCOMPILING AND BRIMLET_WINE)
  set(BRIMLET_WINE_PREFIX ${PROJECT_BINARY_DIR}/wine-prefix)
  # Making the prefix also starts Wine's server, which outlives each program by a few
  # seconds: the tests that follow at once find it running, and each start takes a
  # tenth of a second instead of seconds.
  add_test(NAME wine_prefix COMMAND ${BRIMLET_WINE} wineboot --init)
  set_tests_properties(wine_prefix PROPERTIES
    ENVIRONMENT "WINEPREFIX=${BRIMLET_WINE_PREFIX};WINEDEBUG=-all"
    FIXTURES_SETUP wine_prefix)
endif()
