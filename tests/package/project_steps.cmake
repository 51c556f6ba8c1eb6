# Steps shared by the package tests, run with `cmake -P`: a project configured against the
# staged package with this build's tools and flags, built, and its ctest run.

# Runs a command; `out` receives its status and its output (standard output and
# standard error together) as out_STATUS and out_OUTPUT.
function(run_step out)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
  set(${out}_STATUS "${status}" PARENT_SCOPE)
  set(${out}_OUTPUT "${output}" PARENT_SCOPE)
endfunction()

# Stops the test with `message`, showing the output of a step.
function(fail_with message output)
  message(FATAL_ERROR "${message}\n---- output ----\n${output}\n----------------")
endfunction()

# Configures `source` into `binary` against the staged package; extra arguments go to
# the configure step.
function(configure_project source binary)
  file(REMOVE_RECURSE "${binary}")
  set(settings -G "${GENERATOR}" "-DCMAKE_PREFIX_PATH=${PREFIX}" "-DCMAKE_CXX_COMPILER=${CXX}"
               "-DCMAKE_CXX_FLAGS=${CXX_FLAGS}" "-DCMAKE_EXE_LINKER_FLAGS=${LINKER_FLAGS}")
  if(MAKE_PROGRAM)
    list(APPEND settings "-DCMAKE_MAKE_PROGRAM=${MAKE_PROGRAM}")
  endif()
  if(CONFIG)
    list(APPEND settings "-DCMAKE_BUILD_TYPE=${CONFIG}")
  endif()
  run_step(step "${CMAKE_COMMAND}" -S "${source}" -B "${binary}" ${settings} ${ARGN})
  if(NOT step_STATUS EQUAL 0)
    fail_with("configuring ${source} failed" "${step_OUTPUT}")
  endif()
endfunction()

function(build_project binary)
  set(config_args)
  if(CONFIG)
    set(config_args --config "${CONFIG}")
  endif()
  run_step(step "${CMAKE_COMMAND}" --build "${binary}" ${config_args})
  if(NOT step_STATUS EQUAL 0)
    fail_with("building ${binary} failed" "${step_OUTPUT}")
  endif()
endfunction()

# Runs ctest in `binary` with the extra arguments; `out` as for run_step.
function(run_ctest out binary)
  set(config_args)
  if(CONFIG)
    set(config_args -C "${CONFIG}")
  endif()
  run_step(step "${CMAKE_CTEST_COMMAND}" --test-dir "${binary}" ${config_args} ${ARGN})
  set(${out}_STATUS "${step_STATUS}" PARENT_SCOPE)
  set(${out}_OUTPUT "${step_OUTPUT}" PARENT_SCOPE)
endfunction()

# Fails unless `text` occurs in `output`.
function(expect_text output text)
  string(FIND "${output}" "${text}" at)
  if(at EQUAL -1)
    fail_with("expected to find: ${text}" "${output}")
  endif()
endfunction()
