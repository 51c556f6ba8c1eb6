# Values written into the generated CMake code as bracket arguments read back unchanged,
# whatever brackets, line feeds, references and separators they hold.
include(${MODULE})
file(MAKE_DIRECTORY "${WORK}")

function(expect_round_trip value)
  _brimlet_bracket(quoted "${value}")
  set(file "${WORK}/round_trip.cmake")
  file(WRITE "${file}" "set(read_back ${quoted})\n")
  include("${file}")
  if(NOT read_back STREQUAL value)
    message(FATAL_ERROR "'${value}' was written as ${quoted} and read back as '${read_back}'")
  endif()
endfunction()

foreach(value "" "plain" "a]" "]" "]=" "x]=" "]]" "]=]" "]==]" "a]=]b]==]c" "back\\slash" "\"quoted\""
              "\nleading line feed" "\n\ntwo line feeds" "trailing\n" " spaces ")
  expect_round_trip("${value}")
endforeach()
# Each value of its own call, since a list would split or join these.
expect_round_trip("semi;colon")
expect_round_trip("[=[")
expect_round_trip("unbalanced ] and [ ;")
expect_round_trip([=[${not_expanded} $ENV{HOME} @at@ \;]=])
