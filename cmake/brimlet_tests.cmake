# How a GoogleTest program becomes CTest tests. On the build machine every test case is a
# CTest test of its own, found by discovery. A cross build runs its programs under an
# emulator (Wine for Windows), where each program is one CTest test: one start of the
# emulator per program instead of one per case.
#
# brimlet_gtest(<target> [WORKING_DIRECTORY <dir>] [SKIP_UNDER_EMULATOR <case>...])
#
# SKIP_UNDER_EMULATOR names the cases (Suite.Case) that need the build machine's own
# system and so are left out under the emulator; the README says why for each.
function(brimlet_gtest target)
  cmake_parse_arguments(arg "" "WORKING_DIRECTORY" "SKIP_UNDER_EMULATOR" ${ARGN})
  if(NOT arg_WORKING_DIRECTORY)
    set(arg_WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
  endif()
  if(NOT CMAKE_CROSSCOMPILING)
    gtest_discover_tests(${target} DISCOVERY_TIMEOUT 30 WORKING_DIRECTORY ${arg_WORKING_DIRECTORY})
    return()
  endif()
  set(filter "")
  if(arg_SKIP_UNDER_EMULATOR)
    list(JOIN arg_SKIP_UNDER_EMULATOR ":" skipped)
    set(filter "--gtest_filter=-${skipped}")
  endif()
  add_test(NAME ${target} COMMAND ${target} ${filter} WORKING_DIRECTORY ${arg_WORKING_DIRECTORY})
  brimlet_emulated_test(${target})
endfunction()

# Settings every test of a cross build needs under the emulator: Wine keeps its prefix
# inside the build folder, made once by the fixture below, and stays quiet.
function(brimlet_emulated_test test)
  if(CMAKE_CROSSCOMPILING AND BRIMLET_WINE)
    set_tests_properties(${test} PROPERTIES
      ENVIRONMENT "WINEPREFIX=${BRIMLET_WINE_PREFIX};WINEDEBUG=-all"
      FIXTURES_REQUIRED wine_prefix)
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
