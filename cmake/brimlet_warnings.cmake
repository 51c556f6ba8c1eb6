# One place for the flags every target of the project shares.

# A position-independent program carries a 24-byte relocation for every pointer in its
# data, which the loader reads at start: three for each declared check's record.
# Packed relocations (binutils 2.38 and glibc 2.36 on) make them a bitmap of a few bits
# each; a program of 100,000 declared checks peaks 6 to 7 MiB lower. A linker that
# lacks the option builds as before; Windows programs are not given it.
include(CheckLinkerFlag)
if(NOT WIN32)
  check_linker_flag(CXX "LINKER:-z,pack-relative-relocs" BRIMLET_LINKER_PACKS_RELATIVE_RELOCS)
endif()

function(brimlet_target_defaults target)
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "EXECUTABLE" AND BRIMLET_LINKER_PACKS_RELATIVE_RELOCS)
    target_link_options(${target} PRIVATE "LINKER:-z,pack-relative-relocs")
  endif()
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
  if(WIN32)
    # Windows 8 is the oldest system with the precise wall clock; the narrow headers keep
    # min and max free for the standard library.
    target_compile_definitions(${target} PRIVATE _WIN32_WINNT=0x0602 WIN32_LEAN_AND_MEAN NOMINMAX)
  endif()
endfunction()
