# brimlet_discover_checks(<target>
#                         [EXTRA_ARGS <argument>...]
#                         [TEST_PREFIX <prefix>]
#                         [TEST_SUFFIX <suffix>]
#                         [TEST_FILTER <listing argument>...]
#                         [TEST_LIST <variable>]
#                         [LABELS <label>...]
#                         [PROPERTIES <name> <value>...]
#                         [WORKING_DIRECTORY <dir>]
#                         [XML_OUTPUT_DIR <dir>]
#                         [DISCOVERY_MODE PRE_TEST|POST_BUILD]
#                         [DISCOVERY_TIMEOUT <seconds>])
#
# Makes every check of the check program <target> a CTest test of its own, named
# <prefix><check name><suffix>, which runs `<program> <argument>... --exact -- <check name>`.
# The extra arguments go to each test, not to the listing; the TEST_FILTER arguments go
# to the listing only (filters and `--skip <text>`, `--exact`), so that no test is made for
# a check they leave out. LABELS and PROPERTIES are set on every test; WORKING_DIRECTORY
# (default: the current binary folder) is where the listing and the tests run;
# DISCOVERY_TIMEOUT (default 10) bounds the listing. TEST_LIST (default <target>_TESTS)
# names a variable that holds the names of the tests made, for a script that ctest reads
# after this one. With XML_OUTPUT_DIR (relative to the current binary folder) each test
# writes its own report file there, <test name>.xml with every character but letters,
# digits, ".", "_" and "-" made "_". A target's CROSSCOMPILING_EMULATOR (from
# CMAKE_CROSSCOMPILING_EMULATOR) runs the listing and the tests.
#
# A check declared ignored is a disabled test ("Not Run (Disabled)"), unless the extra
# arguments run ignored checks; a check that ends ignored when it runs is a skipped test.
#
# With DISCOVERY_MODE PRE_TEST (the default) the checks are read from
# `<program> --list --format terse` whenever ctest reads its list of tests, so the tests
# always match the program as it was last built, and the listing runs with the
# environment the tests get. With POST_BUILD they are read right after each build of the
# program, so ctest starts without running it; a listing that fails then fails the build.
# Until the program is built, a single test <prefix><target>_not_built<suffix> stands in
# for its checks and fails. A listing that cannot be run, fails or prints something other
# than a listing is an error of ctest itself, which then runs nothing.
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
  set(suffix "")
  set(test_list "${target}_TESTS")
  set(mode PRE_TEST)
  set(xml_output_dir "")
  set(working_directory "${CMAKE_CURRENT_BINARY_DIR}")
  set(timeout 10)
  set(args_code "")
  set(filter_args "")
  set(runs_ignored FALSE)
  set(labels "")
  set(properties_code "")
  set(property_values 0)
  set(section "")
  set(single_keywords TEST_PREFIX TEST_SUFFIX TEST_LIST DISCOVERY_MODE XML_OUTPUT_DIR WORKING_DIRECTORY DISCOVERY_TIMEOUT)
  set(list_keywords EXTRA_ARGS TEST_FILTER LABELS PROPERTIES)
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
        if(arg STREQUAL "--include-ignored" OR arg STREQUAL "--ignored")
          set(runs_ignored TRUE)
        endif()
      elseif(section STREQUAL "TEST_FILTER")
        list(APPEND filter_args "${arg}")
      elseif(section STREQUAL "LABELS")
        list(APPEND labels "${arg}")
      elseif(section STREQUAL "PROPERTIES")
        _brimlet_bracket(quoted "${arg}")
        string(APPEND properties_code " ${quoted}")
        math(EXPR property_values "${property_values} + 1")
      elseif(section STREQUAL "TEST_PREFIX")
        set(prefix "${arg}")
        set(section "")
      elseif(section STREQUAL "TEST_SUFFIX")
        set(suffix "${arg}")
        set(section "")
      elseif(section STREQUAL "TEST_LIST")
        set(test_list "${arg}")
        set(section "")
      elseif(section STREQUAL "DISCOVERY_MODE")
        if(NOT arg STREQUAL "PRE_TEST" AND NOT arg STREQUAL "POST_BUILD")
          message(FATAL_ERROR "brimlet_discover_checks: DISCOVERY_MODE must be PRE_TEST or POST_BUILD, not \"${arg}\".")
        endif()
        set(mode "${arg}")
        set(section "")
      elseif(section STREQUAL "XML_OUTPUT_DIR")
        get_filename_component(xml_output_dir "${arg}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_BINARY_DIR}")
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
  get_property(emulator TARGET "${target}" PROPERTY CROSSCOMPILING_EMULATOR)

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
  # configuration; so are the tests that a build lists.
  get_property(multi_config GLOBAL PROPERTY GENERATOR_IS_MULTI_CONFIG)
  if(multi_config)
    file(GENERATE OUTPUT "${base}_program_$<CONFIG>.cmake"
      CONTENT "set(program [=====[$<TARGET_FILE:${target}>]=====])\n")
    set(program_file "\"${base}_program_\${CTEST_CONFIGURATION_TYPE}.cmake\"")
    set(tests_file "\"${base}_tests_\${CTEST_CONFIGURATION_TYPE}.cmake\"")
    set(built_tests_file "${base}_tests_$<CONFIG>.cmake")
  else()
    file(GENERATE OUTPUT "${base}_program.cmake" CONTENT "set(program [=====[$<TARGET_FILE:${target}>]=====])\n")
    _brimlet_bracket(program_file "${base}_program.cmake")
    _brimlet_bracket(tests_file "${base}_tests.cmake")
    set(built_tests_file "${base}_tests.cmake")
  endif()

  set(settings "")
  _brimlet_append_argument(settings TARGET "${target}")
  _brimlet_append_argument(settings TEST_PREFIX "${prefix}")
  _brimlet_append_argument(settings TEST_SUFFIX "${suffix}")
  _brimlet_append_argument(settings TEST_LIST "${test_list}")
  _brimlet_append_argument(settings WORKING_DIRECTORY "${working_directory}")
  _brimlet_append_argument(settings DISCOVERY_TIMEOUT "${timeout}")
  _brimlet_append_argument(settings ARGS_CODE "${args_code}")
  _brimlet_append_argument(settings FILTER_ARGS "${filter_args}")
  _brimlet_append_argument(settings RUNS_IGNORED "${runs_ignored}")
  _brimlet_append_argument(settings EMULATOR "${emulator}")
  _brimlet_append_argument(settings XML_OUTPUT_DIR "${xml_output_dir}")
  _brimlet_append_argument(settings PROPERTIES_CODE "${properties_code}")

  _brimlet_bracket(module "${CMAKE_CURRENT_FUNCTION_LIST_FILE}")
  set(code "include(${module})\n_brimlet_add_listed_checks(\n${settings}")
  _brimlet_append_argument(code MODE "${mode}")
  string(APPEND code "  TESTS_FILE ${tests_file}\n  PROGRAM_FILE ${program_file}\n)\n")
  file(WRITE "${base}_include.cmake" "${code}")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${base}_include.cmake")

  if(mode STREQUAL "POST_BUILD")
    # The build runs the module as a script, which reads the same settings and writes
    # the tests file that ctest then only reads.
    file(WRITE "${base}_listing.cmake" "_brimlet_add_listed_checks(\n${settings}  MODE LIST\n"
      "  TESTS_FILE \"\${_BRIMLET_TESTS_FILE}\"\n  PROGRAM \"\${_BRIMLET_PROGRAM}\"\n)\n")
    add_custom_command(TARGET "${target}" POST_BUILD
      COMMAND "${CMAKE_COMMAND}" "-D_BRIMLET_SETTINGS=${base}_listing.cmake" "-D_BRIMLET_PROGRAM=$<TARGET_FILE:${target}>"
              "-D_BRIMLET_TESTS_FILE=${built_tests_file}" -P "${CMAKE_CURRENT_FUNCTION_LIST_FILE}"
      VERBATIM)
  endif()
endfunction()

# The report file of one test: its name made a file name, kept apart from the names of
# the other tests of the call by a number when two come out the same.
function(_brimlet_report_file out dir test_name taken_var)
  string(REGEX REPLACE "[^A-Za-z0-9._-]" "_" file "${test_name}")
  if(file MATCHES "^\\.")
    string(PREPEND file "_")
  endif()
  set(candidate "${file}")
  set(n 1)
  while("${candidate}" IN_LIST ${taken_var})
    math(EXPR n "${n} + 1")
    set(candidate "${file}_${n}")
  endwhile()
  list(APPEND ${taken_var} "${candidate}")
  set(${taken_var} "${${taken_var}}" PARENT_SCOPE)
  string(REPLACE ";" "\\;" dir "${dir}")
  set(${out} "${dir}/${candidate}.xml" PARENT_SCOPE)
endfunction()

# Runs the listing with `arguments` after `--list --format terse` and the filters; fails
# with a message that shows the command, its status and its output.
function(_brimlet_run_listing out)
  set(about
    "  Target: ${arg_TARGET}\n"
    "  Command: \"${program}\" --list --format terse")
  foreach(argument IN LISTS arg_FILTER_ARGS ARGN)
    string(APPEND about " ${argument}")
  endforeach()
  string(APPEND about "\n")
  if(NOT arg_EMULATOR STREQUAL "")
    string(APPEND about "  Emulator: ${arg_EMULATOR}\n")
  endif()
  string(APPEND about "  Working directory: ${arg_WORKING_DIRECTORY}\n")
  execute_process(COMMAND ${arg_EMULATOR} "${program}" --list --format terse ${arg_FILTER_ARGS} ${ARGN}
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
  set(${out} "${output}" PARENT_SCOPE)
  set(listing_about "${about}" PARENT_SCOPE)
endfunction()

# Calls `body` (a macro name) for each check the listing in the variable `output_var`
# names, with `name` set. The listing is passed by name: a macro's arguments are
# replaced as text, and a name holding "${" would be expanded.
macro(_brimlet_for_each_listed output_var body)
  set(rest "${${output_var}}")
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
        "brimlet_discover_checks could not read the listing of a program.\n" ${listing_about}
        "  This line names no check: ${line}\n")
    endif()
    string(LENGTH "${line}" length)
    string(LENGTH "${kind}" kind_length)
    math(EXPR length "${length} - ${kind_length}")
    string(SUBSTRING "${line}" 0 ${length} name)
    cmake_language(CALL ${body})
  endwhile()
endmacro()

macro(_brimlet_note_ignored)
  # Names may hold semicolons, which a list would split: the set holds them in hex.
  string(HEX "${name}" hex)
  list(APPEND ignored "${hex}")
endmacro()

macro(_brimlet_write_test)
  set(test_name "${arg_TEST_PREFIX}${name}${arg_TEST_SUFFIX}")
  _brimlet_bracket(test_code "${test_name}")
  _brimlet_bracket(name_code "${name}")
  string(APPEND tests
    "add_test(${test_code}${emulator_code} ${program_code}${arg_ARGS_CODE} --exact -- ${name_code})\n"
    "set_tests_properties(${test_code} PROPERTIES WORKING_DIRECTORY ${folder_code}"
    " SKIP_REGULAR_EXPRESSION ${skip_code}${arg_PROPERTIES_CODE})\n")
  string(HEX "${name}" hex)
  if(NOT arg_RUNS_IGNORED AND hex IN_LIST ignored)
    string(APPEND tests "set_tests_properties(${test_code} PROPERTIES DISABLED TRUE)\n")
  elseif(NOT arg_XML_OUTPUT_DIR STREQUAL "")
    _brimlet_report_file(report "${arg_XML_OUTPUT_DIR}" "${test_name}" report_files)
    _brimlet_bracket(report_code "XML_OUTPUT_FILE=set:${report}")
    # ctest's own scripts know no set_property: the report file takes the test's
    # ENVIRONMENT_MODIFICATION, which leaves its ENVIRONMENT to the project.
    string(APPEND tests "set_tests_properties(${test_code} PROPERTIES ENVIRONMENT_MODIFICATION ${report_code})\n")
  endif()
  string(APPEND tests "list(APPEND ${list_code} ${test_code})\n")
endmacro()

# Writes a test for each listed check into `tests_file`.
function(_brimlet_write_listed_checks tests_file)
  file(REMOVE "${tests_file}")
  _brimlet_run_listing(output)
  _brimlet_run_listing(ignored_output --ignored)
  set(ignored "")
  _brimlet_for_each_listed(ignored_output _brimlet_note_ignored)

  _brimlet_bracket(program_code "${program}")
  set(emulator_code "")
  foreach(part IN LISTS arg_EMULATOR)
    _brimlet_bracket(quoted "${part}")
    string(APPEND emulator_code " ${quoted}")
  endforeach()
  _brimlet_bracket(folder_code "${arg_WORKING_DIRECTORY}")
  _brimlet_bracket(list_code "${arg_TEST_LIST}")
  # A check that ends ignored while it runs is skipped: a test runs one check, so its
  # summary then counts exactly one ignored and nothing else. (A semicolon would split
  # the expression in two, hence the dots.)
  _brimlet_bracket(skip_code "test result: ok\\. 0 passed. 0 failed. 1 ignored. 0 measured.")
  set(tests "set(${list_code})\n")
  set(report_files "")
  if(NOT arg_XML_OUTPUT_DIR STREQUAL "")
    _brimlet_bracket(dir_code "${arg_XML_OUTPUT_DIR}")
    string(APPEND tests "file(MAKE_DIRECTORY ${dir_code})\n")
  endif()
  _brimlet_for_each_listed(output _brimlet_write_test)
  file(WRITE "${tests_file}" "${tests}")
endfunction()

# Runs when ctest reads its tests (or, with MODE LIST, after a build): lists the
# program's checks, writes a test for each into the tests file and reads that file in.
# Arguments come in name-value pairs.
function(_brimlet_add_listed_checks)
  math(EXPR last "${ARGC} - 1")
  foreach(i RANGE 0 ${last} 2)
    math(EXPR j "${i} + 1")
    set("arg_${ARGV${i}}" "${ARGV${j}}")
  endforeach()

  if(arg_MODE STREQUAL "LIST")
    set(program "${arg_PROGRAM}")
    _brimlet_write_listed_checks("${arg_TESTS_FILE}")
    return()
  endif()

  if(NOT EXISTS "${arg_PROGRAM_FILE}")
    message(FATAL_ERROR "brimlet_discover_checks needs the build configuration: run ctest with -C <configuration>.\n"
      "  Target: ${arg_TARGET}\n")
  endif()
  include("${arg_PROGRAM_FILE}")

  # With POST_BUILD the build wrote the tests file; a program built no more, or never
  # listed, has the stand-in test.
  if(EXISTS "${program}" AND NOT arg_MODE STREQUAL "POST_BUILD")
    _brimlet_write_listed_checks("${arg_TESTS_FILE}")
  endif()
  if(NOT EXISTS "${program}" OR NOT EXISTS "${arg_TESTS_FILE}")
    add_test("${arg_TEST_PREFIX}${arg_TARGET}_not_built${arg_TEST_SUFFIX}" "${program}")
    return()
  endif()
  include("${arg_TESTS_FILE}")
  set(${arg_TEST_LIST} "${${arg_TEST_LIST}}" PARENT_SCOPE)
endfunction()

# Run as a script by a build (DISCOVERY_MODE POST_BUILD): the settings file names the
# listing to make.
if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE AND DEFINED _BRIMLET_SETTINGS)
  include("${_BRIMLET_SETTINGS}")
endif()
