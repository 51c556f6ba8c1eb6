# Source locations in stop reports keep the file's extension (`tests/parser_test.cpp:23:5`),
# so that editors and CI annotations open them. The project's own libraries and the
# `scheduler_tests` program name their files without it, as their reports always have:
# each source of such a target gets a macro prefix map from its own path to the path
# without the extension. The map covers `__FILE__` and the source locations built on it,
# not the debug information, so debuggers still find the files.
function(brimlet_extensionless_locations target)
  get_target_property(sources ${target} SOURCES)
  get_target_property(source_dir ${target} SOURCE_DIR)
  foreach(source IN LISTS sources)
    cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${source_dir} NORMALIZE OUTPUT_VARIABLE absolute)
    cmake_path(RELATIVE_PATH absolute BASE_DIRECTORY ${PROJECT_SOURCE_DIR} OUTPUT_VARIABLE relative)
    cmake_path(REMOVE_EXTENSION relative LAST_ONLY)
    # Listed after the target's own options: GCC applies the last matching macro map
    # and clang the longest, and this one is both.
    set_property(SOURCE ${absolute} TARGET_DIRECTORY ${target} APPEND PROPERTY COMPILE_OPTIONS
      "-fmacro-prefix-map=${absolute}=${relative}")
  endforeach()
endfunction()
