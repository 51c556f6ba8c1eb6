# The few places that talk to the operating system come in one source file per platform,
# <name>_posix.cpp or <name>_windows.cpp beside each other; the build picks the one for
# its target, so no platform test is spread through the code.
if(WIN32)
  set(BRIMLET_PLATFORM windows)
else()
  set(BRIMLET_PLATFORM posix)
endif()

# Adds <base>_<platform>.cpp for each base name, relative to the calling folder.
function(brimlet_platform_sources target)
  foreach(base IN LISTS ARGN)
    target_sources(${target} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/${base}_${BRIMLET_PLATFORM}.cpp)
  endforeach()
endfunction()
