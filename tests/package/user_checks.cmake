# The example check program, built against the staged package: ctest lists each of its
# checks by name and runs them all to success.
include(${CMAKE_CURRENT_LIST_DIR}/project_steps.cmake)

configure_project("${SOURCE}" "${WORK}")
build_project("${WORK}")

run_ctest(listed "${WORK}" -N)
if(NOT listed_STATUS EQUAL 0)
  fail_with("ctest -N failed" "${listed_OUTPUT}")
endif()
set(checks adds_small_numbers backoff_doubles_up_to_its_cap delay_of_attempt::capped delay_of_attempt::second
  first_delay_is_the_base needs_a_database rejects_bad_input sums_a_vector sums_are_exact::int sums_are_exact::long
  talks_to_the_network text::finds_floats_texts_and_exceptions)
foreach(check IN LISTS checks)
  # The example's ignored check is a disabled test.
  set(disabled "")
  if(check STREQUAL "talks_to_the_network")
    set(disabled " \\(Disabled\\)")
  endif()
  if(NOT listed_OUTPUT MATCHES "Test +#[0-9]+: ${check}${disabled}\n")
    fail_with("ctest does not list the check ${check}" "${listed_OUTPUT}")
  endif()
endforeach()
expect_text("${listed_OUTPUT}" "Total Tests: 12\n")

run_ctest(ran "${WORK}" --output-on-failure)
if(NOT ran_STATUS EQUAL 0)
  fail_with("the example's checks failed under ctest" "${ran_OUTPUT}")
endif()
expect_text("${ran_OUTPUT}" "100% tests passed, 0 tests failed out of 11")
expect_text("${ran_OUTPUT}" "talks_to_the_network (Disabled)")
