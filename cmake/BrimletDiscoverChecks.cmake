# brimlet_discover_checks(<target>
#                         [EXTRA_ARGS <argument>...]
#                         [TEST_PREFIX <prefix>]
#                         [LABELS <label>...]
#                         [PROPERTIES <name> <value>...]
#                         [WORKING_DIRECTORY <dir>]
#                         [DISCOVERY_TIMEOUT <seconds>])
#
# Makes every check of the check program <target> a CTest test of its own, named
# <prefix><check name>, which runs `<program> <argument>... --exact -- <check name>`.
# The extra arguments go to each test, not to the listing. LABELS and PROPERTIES are set
# on every test; WORKING_DIRECTORY (default: the current binary folder) is where the
# listing and the tests run; DISCOVERY_TIMEOUT (default 10) bounds the listing.
#
# The checks are read from `<program> --list --format terse` whenever ctest reads its
# list of tests, so the tests always match the program as it was last built, and the
# listing runs with the environment the tests get. Until the program is built, a single
# test <prefix><target>_not_built stands in for its checks and fails. A listing that
# cannot be run, fails or prints something other than a listing is an error of ctest
# itself, which then runs nothing.
#
# Names pass through as they are: spaces, quotes, semicolons, brackets and "::" need no
# escaping, and a name that begins with "-" is still taken as a name.

# Functions defined here keep these policies wherever they are called; include() and
# find_package() give this file a policy scope of its own.
cmake_policy(VERSION 3.25)

# `value` as a bracket argument of CMake code: written into a file and read back, it is
# exactly `value`, whatever characters it holds.
function(_brimlet_bracket out value)
  string(LENGTH "${value}" length)
  set(level "=")
  while(TRUE)
    # The closing bracket may not occur inside the value, nor begin in its last
    # characters and end in the bracket itself.
    string(FIND "${value}]${level}]" "]${level}]" at)
    if(at EQUAL length)
      break()
    endif()
    string(APPEND level "=")
  endwhile()
  # A line feed right after the opening bracket is dropped when the code is read.
  set(opening "[${level}[")
  string(SUBSTRING "${value}" 0 1 first)
  if(first STREQUAL "\n")
    string(APPEND opening "\n")
  endif()
  set(${out} "${opening}${value}]${level}]" PARENT_SCOPE)
endfunction()

# Appends `name value` to the CMake code in `code_var`, one argument pair per line.
function(_brimlet_append_argument code_var name value)
  _brimlet_bracket(quoted "${value}")
  set(${code_var} "${${code_var}}  ${name} ${quoted}\n" PARENT_SCOPE)
endfunction()

function(brimlet_discover_checks target)
  if(NOT TARGET "${target}")
    message(FATAL_ERROR "brimlet_discover_checks: there is no target named \"${target}\".")
  endif()

  # The arguments are read one by one rather than with cmake_parse_arguments, so that
  # values holding semicolons or unbalanced brackets reach the tests unchanged.
  set(prefix "")
  set(working_directory "${CMAKE_CURRENT_BINARY_DIR}")
  set(timeout 10)
  set(args_code "")
  set(labels "")
  set(properties_code "")
  set(property_values 0)
  set(section "")
  set(single_keywords TEST_PREFIX WORKING_DIRECTORY DISCOVERY_TIMEOUT)
  set(list_keywords EXTRA_ARGS LABELS PROPERTIES)
  if(ARGC GREATER 1)
    math(EXPR last "${ARGC} - 1")
    foreach(i RANGE 1 ${last})
      set(arg "${ARGV${i}}")
      if(arg IN_LIST single_keywords OR arg IN_LIST list_keywords)
        if(section IN_LIST single_keywords)
          message(FATAL_ERROR "brimlet_discover_checks: ${section} needs a value.")
        endif()
        set(section "${arg}")
        continue()
      endif()
      if(section STREQUAL "EXTRA_ARGS")
        _brimlet_bracket(quoted "${arg}")
        string(APPEND args_code " ${quoted}")
      elseif(section STREQUAL "LABELS")
        list(APPEND labels "${arg}")
      elseif(section STREQUAL "PROPERTIES")
        _brimlet_bracket(quoted "${arg}")
        string(APPEND properties_code " ${quoted}")
        math(EXPR property_values "${property_values} + 1")
      elseif(section STREQUAL "TEST_PREFIX")
        set(prefix "${arg}")
        set(section "")
      elseif(section STREQUAL "WORKING_DIRECTORY")
        get_filename_component(working_directory "${arg}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_BINARY_DIR}")
        set(section "")
      elseif(section STREQUAL "DISCOVERY_TIMEOUT")
        if(NOT arg MATCHES "^[0-9]+(\\.[0-9]+)?$" OR arg EQUAL 0)
          message(FATAL_ERROR "brimlet_discover_checks: DISCOVERY_TIMEOUT must be a number of seconds above 0, not \"${arg}\".")
        endif()
        set(timeout "${arg}")
        set(section "")
      else()
        message(FATAL_ERROR "brimlet_discover_checks: unexpected argument \"${arg}\".")
      endif()
    endforeach()
  endif()
  if(section IN_LIST single_keywords)
    message(FATAL_ERROR "brimlet_discover_checks: ${section} needs a value.")
  endif()
  math(EXPR odd "${property_values} % 2")
  if(odd)
    message(FATAL_ERROR "brimlet_discover_checks: PROPERTIES takes pairs of a name and a value.")
  endif()
  if(NOT labels STREQUAL "")
    _brimlet_bracket(quoted "${labels}")
    string(PREPEND properties_code " LABELS ${quoted}")
  endif()

  # Each call has files of its own, also for a second call on the same target.
  get_property(calls DIRECTORY PROPERTY BRIMLET_DISCOVERY_CALLS_${target})
  if(NOT calls)
    set(calls 0)
  endif()
  set(base "${CMAKE_CURRENT_BINARY_DIR}/${target}_checks")
  if(calls GREATER 0)
    string(APPEND base "_${calls}")
  endif()
  math(EXPR calls "${calls} + 1")
  set_property(DIRECTORY PROPERTY BRIMLET_DISCOVERY_CALLS_${target} ${calls})

  # The program's path is known only when the build system is generated, once per
  # configuration.
  get_property(multi_config GLOBAL PROPERTY GENERATOR_IS_MULTI_CONFIG)
  if(multi_config)
    file(GENERATE OUTPUT "${base}_program_$<CONFIG>.cmake"
      CONTENT "set(program [=====[$<TARGET_FILE:${target}>]=====])\n")
    set(program_file "\"${base}_program_\${CTEST_CONFIGURATION_TYPE}.cmake\"")
  else()
    file(GENERATE OUTPUT "${base}_program.cmake" CONTENT "set(program [=====[$<TARGET_FILE:${target}>]=====])\n")
    _brimlet_bracket(program_file "${base}_program.cmake")
  endif()

  _brimlet_bracket(module "${CMAKE_CURRENT_FUNCTION_LIST_FILE}")
  set(code "include(${module})\n_brimlet_add_listed_checks(\n")
  _brimlet_append_argument(code TARGET "${target}")
  _brimlet_append_argument(code TESTS_FILE "${base}_tests.cmake")
  _brimlet_append_argument(code TEST_PREFIX "${prefix}")
  _brimlet_append_argument(code WORKING_DIRECTORY "${working_directory}")
  _brimlet_append_argument(code DISCOVERY_TIMEOUT "${timeout}")
  _brimlet_append_argument(code ARGS_CODE "${args_code}")
  _brimlet_append_argument(code PROPERTIES_CODE "${properties_code}")
  string(APPEND code "  PROGRAM_FILE ${program_file}\n)\n")
  file(WRITE "${base}_include.cmake" "${code}")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${base}_include.cmake")
endfunction()

# Runs when ctest reads its tests: lists the program's checks, writes a test for each
# into the tests file and reads that file in. Arguments come in name-value pairs.
function(_brimlet_add_listed_checks)
  math(EXPR last "${ARGC} - 1")
  foreach(i RANGE 0 ${last} 2)
    math(EXPR j "${i} + 1")
    set("arg_${ARGV${i}}" "${ARGV${j}}")
  endforeach()

  if(NOT EXISTS "${arg_PROGRAM_FILE}")
    message(FATAL_ERROR "brimlet_discover_checks needs the build configuration: run ctest with -C <configuration>.\n"
      "  Target: ${arg_TARGET}\n")
  endif()
  include("${arg_PROGRAM_FILE}")
  _brimlet_bracket(program_code "${program}")

  if(NOT EXISTS "${program}")
    _brimlet_bracket(name_code "${arg_TEST_PREFIX}${arg_TARGET}_not_built")
    file(WRITE "${arg_TESTS_FILE}" "add_test(${name_code} ${program_code})\n")
    include("${arg_TESTS_FILE}")
    return()
  endif()

  # Message lines after the first are indented so that they are shown as they are.
  set(about
    "  Target: ${arg_TARGET}\n"
    "  Command: \"${program}\" --list --format terse\n"
    "  Working directory: ${arg_WORKING_DIRECTORY}\n")
  execute_process(COMMAND "${program}" --list --format terse
    WORKING_DIRECTORY "${arg_WORKING_DIRECTORY}"
    TIMEOUT ${arg_DISCOVERY_TIMEOUT}
    RESULT_VARIABLE result
    OUTPUT_VARIABLE output
    ERROR_VARIABLE errors)
  if(NOT result STREQUAL "0")
    string(REPLACE "\n" "\n    " shown "${output}${errors}")
    message(FATAL_ERROR
      "brimlet_discover_checks could not list the checks of a program.\n" ${about}
      "  Result: ${result}\n"
      "  Output:\n    ${shown}")
  endif()

  _brimlet_bracket(folder_code "${arg_WORKING_DIRECTORY}")
  set(tests "")
  set(rest "${output}")
  string(LENGTH "${rest}" remaining)
  while(remaining GREATER 0)
    string(FIND "${rest}" "\n" end)
    if(end EQUAL -1)
      set(line "${rest}")
      set(rest "")
    else()
      string(SUBSTRING "${rest}" 0 ${end} line)
      math(EXPR end "${end} + 1")
      string(SUBSTRING "${rest}" ${end} -1 rest)
    endif()
    string(LENGTH "${rest}" remaining)

    string(REGEX REPLACE "\r$" "" line "${line}")
    string(REGEX MATCH ": (test|benchmark)$" kind "${line}")
    if(kind STREQUAL "")
      message(FATAL_ERROR
        "brimlet_discover_checks could not read the listing of a program.\n" ${about}
        "  This line names no check: ${line}\n")
    endif()
    string(LENGTH "${line}" length)
    string(LENGTH "${kind}" kind_length)
    math(EXPR length "${length} - ${kind_length}")
    string(SUBSTRING "${line}" 0 ${length} name)

    _brimlet_bracket(test_code "${arg_TEST_PREFIX}${name}")
    _brimlet_bracket(name_code "${name}")
    string(APPEND tests
      "add_test(${test_code} ${program_code}${arg_ARGS_CODE} --exact -- ${name_code})\n"
      "set_tests_properties(${test_code} PROPERTIES WORKING_DIRECTORY ${folder_code}${arg_PROPERTIES_CODE})\n")
  endwhile()
  file(WRITE "${arg_TESTS_FILE}" "${tests}")
  include("${arg_TESTS_FILE}")
endfunction()
