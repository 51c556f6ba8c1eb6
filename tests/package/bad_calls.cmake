# Calls of brimlet_discover_checks that make no sense stop the configure step with a
# message that says what is wrong.
include(${CMAKE_CURRENT_LIST_DIR}/project_steps.cmake)

function(expect_refused call message)
  set(binary "${WORK}/${call}")
  file(REMOVE_RECURSE "${binary}")
  run_step(step "${CMAKE_COMMAND}" -S "${SOURCE}" -B "${binary}" -G "${GENERATOR}" "-DCMAKE_CXX_COMPILER=${CXX}"
    "-DMODULE=${MODULE}" "-DCALL=${call}")
  if(step_STATUS EQUAL 0)
    fail_with("configuring with the call ${call} succeeded" "${step_OUTPUT}")
  endif()
  # The message may be wrapped at any space.
  string(REGEX REPLACE "[ \n]+" " " flat "${step_OUTPUT}")
  expect_text("${flat}" "${message}")
endfunction()

expect_refused(no_such_target "brimlet_discover_checks: there is no target named \"no_such_program\".")
expect_refused(prefix_without_value "brimlet_discover_checks: TEST_PREFIX needs a value.")
expect_refused(value_missing_before_keyword "brimlet_discover_checks: WORKING_DIRECTORY needs a value.")
expect_refused(odd_properties "brimlet_discover_checks: PROPERTIES takes pairs of a name and a value.")
expect_refused(zero_timeout "DISCOVERY_TIMEOUT must be a number of seconds above 0, not \"0\".")
expect_refused(word_timeout "DISCOVERY_TIMEOUT must be a number of seconds above 0, not \"soon\".")
expect_refused(stray_argument "brimlet_discover_checks: unexpected argument \"--verbose\".")
expect_refused(second_value "brimlet_discover_checks: unexpected argument \"b\".")
expect_refused(unknown_mode "brimlet_discover_checks: DISCOVERY_MODE must be PRE_TEST or POST_BUILD, not \"AT_LUNCH\".")
expect_refused(suffix_without_value "brimlet_discover_checks: TEST_SUFFIX needs a value.")
