# Installs the JUnit parsers that the report-file test reads the file back with, from
# the npm registry, into DIR (a folder of the build), and copies SCRIPT, the reader, beside
# them. Kept when already there in the versions named here, so that a second run needs no
# registry.
set(packages junit2json@4.0.0 test-results-parser@0.4.6)
file(MAKE_DIRECTORY "${DIR}")
file(COPY "${SCRIPT}" DESTINATION "${DIR}")

set(present TRUE)
foreach(package IN LISTS packages)
  string(REGEX REPLACE "@[^@]*$" "" name "${package}")
  string(REGEX REPLACE "^.*@" "" version "${package}")
  set(manifest "${DIR}/node_modules/${name}/package.json")
  if(NOT EXISTS "${manifest}")
    set(present FALSE)
    continue()
  endif()
  file(READ "${manifest}" json)
  string(JSON installed GET "${json}" version)
  if(NOT installed STREQUAL version)
    set(present FALSE)
  endif()
endforeach()
if(present)
  return()
endif()

find_program(NPM npm)
find_program(NODE NAMES node nodejs)
if(NOT NPM OR NOT NODE)
  message(FATAL_ERROR "The JUnit parsers need node and npm, which are not installed "
    "(Debian: apt-get install nodejs npm; .ci/run installs them).")
endif()
execute_process(COMMAND "${NPM}" install --prefix "${DIR}" --no-audit --no-fund --no-save ${packages}
  RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output TIMEOUT 300)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "Could not install ${packages} from the npm registry (npm said ${status}); "
    "the report file cannot be read back without them.\n${output}")
endif()
