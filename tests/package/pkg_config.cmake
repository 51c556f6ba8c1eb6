# The example check program compiled by hand with the flags pkg-config gives for the
# staged package: the libraries come in an order a static link accepts.
include(${CMAKE_CURRENT_LIST_DIR}/project_steps.cmake)

find_program(PKG_CONFIG NAMES pkg-config pkgconf)
if(NOT PKG_CONFIG)
  message("pkg-config is not installed")
  cmake_language(EXIT 77)
endif()

set(ENV{PKG_CONFIG_PATH} "${PREFIX}/${LIBDIR}/pkgconfig")
run_step(flags "${PKG_CONFIG}" --cflags --libs brimlet)
if(NOT flags_STATUS EQUAL 0)
  fail_with("pkg-config does not find brimlet" "${flags_OUTPUT}")
endif()
run_step(version "${PKG_CONFIG}" --modversion brimlet)
expect_text("${version_OUTPUT}" "0.1.0")

file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")
string(STRIP "${flags_OUTPUT}" flags)
separate_arguments(flags UNIX_COMMAND "${flags}")
separate_arguments(cxx_flags UNIX_COMMAND "${CXX_FLAGS}")
separate_arguments(linker_flags UNIX_COMMAND "${LINKER_FLAGS}")
run_step(compiled "${CXX}" -std=c++20 ${cxx_flags} "${SOURCE}/user_checks.cpp" ${flags} ${linker_flags}
  -o "${WORK}/user_checks")
if(NOT compiled_STATUS EQUAL 0)
  fail_with("compiling with the pkg-config flags failed: ${flags}" "${compiled_OUTPUT}")
endif()

run_step(ran "${WORK}/user_checks")
if(NOT ran_STATUS EQUAL 0)
  fail_with("the example's checks failed" "${ran_OUTPUT}")
endif()
expect_text("${ran_OUTPUT}" "test result: ok. 10 passed; 0 failed; 2 ignored; 0 measured; 0 filtered out")
