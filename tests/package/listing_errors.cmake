# A listing that cannot be read is an error of ctest that names the program and shows
# what went wrong, and a program not yet built is a test that fails; no test passes by
# default in either case.
include(${CMAKE_CURRENT_LIST_DIR}/project_steps.cmake)

function(expect_listing_error mode)
  set(binary "${WORK}/${mode}")
  configure_project("${SOURCE}" "${binary}" "-DMODE=${mode}")
  build_project("${binary}")
  run_ctest(listed "${binary}" -N)
  if(listed_STATUS EQUAL 0)
    fail_with("ctest -N succeeded for the ${mode} program" "${listed_OUTPUT}")
  endif()
  expect_text("${listed_OUTPUT}" "  Target: unlistable\n")
  foreach(text IN LISTS ARGN)
    expect_text("${listed_OUTPUT}" "${text}")
  endforeach()
  string(FIND "${listed_OUTPUT}" "Test #" at)
  if(NOT at EQUAL -1)
    fail_with("ctest listed tests for the ${mode} program" "${listed_OUTPUT}")
  endif()
endfunction()

set(cannot_list "brimlet_discover_checks could not list the checks of a program.")
expect_listing_error(exit_status "${cannot_list}" "  Result: 3\n" "unlistable\" --list --format terse\n"
  "    cannot list: the registry is broken")
expect_listing_error(not_a_listing "brimlet_discover_checks could not read the listing of a program."
  "  This line names no check: Usage: unlistable [OPTIONS]\n")
expect_listing_error(hangs "${cannot_list}" "  Result: Process terminated due to timeout\n")

# Configured but not built: one failing stand-in test.
set(binary "${WORK}/not_built")
configure_project("${SOURCE}" "${binary}" "-DMODE=exit_status")
run_ctest(listed "${binary}" -N)
if(NOT listed_STATUS EQUAL 0)
  fail_with("ctest -N failed for a program not built" "${listed_OUTPUT}")
endif()
expect_text("${listed_OUTPUT}" "Test #1: unlistable/unlistable_not_built\n")
expect_text("${listed_OUTPUT}" "Total Tests: 1\n")
run_ctest(ran "${binary}")
if(ran_STATUS EQUAL 0)
  fail_with("the stand-in test of a program not built passed" "${ran_OUTPUT}")
endif()
