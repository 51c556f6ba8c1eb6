# One place for the flags every target of the project shares.
function(brimlet_target_defaults target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wno-sign-conversion)
  if(BRIMLET_WARNINGS_AS_ERRORS)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
  # Source locations in stop reports are repository-relative: strip the checkout's
  # own path so that nothing of the build machine ever reaches the output. The macro
  # and debug maps are given apart (not as one -ffile-prefix-map) so that the maps of
  # brimlet_extensionless_locations, given after them, take precedence on GCC too.
  target_compile_options(${target} PRIVATE "-fmacro-prefix-map=${PROJECT_SOURCE_DIR}/="
                                           "-fdebug-prefix-map=${PROJECT_SOURCE_DIR}/=")
endfunction()
