# What `cmake --install` puts in place: the public headers, every static library the
# exported targets link, a CMake package with its version file and the discovery module,
# and a pkg-config file. Included once every library target exists.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(BRIMLET_CONFIG_DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/brimlet)
# Fixed rather than CMAKE_INSTALL_INCLUDEDIR: the targets' INSTALL_INTERFACE include
# directories name this folder.
set(BRIMLET_INCLUDE_DESTINATION include)

# The brimlet library targets that `target` stands on, `target` included, each after
# every target that links it: the order a static link line needs. Imported targets
# (Threads::Threads) are found again by the package, not installed.
function(_brimlet_link_order target visited_var order_var)
  set(visited ${${visited_var}})
  set(order ${${order_var}})
  get_target_property(aliased ${target} ALIASED_TARGET)
  if(aliased)
    set(target ${aliased})
  endif()
  get_target_property(imported ${target} IMPORTED)
  if(imported OR target IN_LIST visited)
    return()
  endif()
  list(APPEND visited ${target})
  get_target_property(links ${target} INTERFACE_LINK_LIBRARIES)
  if(links)
    foreach(link IN LISTS links)
      # A static library's private links show up as $<LINK_ONLY:...>.
      string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" link "${link}")
      if(TARGET ${link})
        _brimlet_link_order(${link} visited order)
      endif()
    endforeach()
  endif()
  list(PREPEND order ${target})
  set(${visited_var} ${visited} PARENT_SCOPE)
  set(${order_var} ${order} PARENT_SCOPE)
endfunction()

set(_brimlet_visited)
set(_brimlet_targets)
# Each visit puts its target in front of what it links, so the service, visited first,
# ends up after the harness's parts and just before core.
foreach(root brimlet_service brimlet_harness)
  _brimlet_link_order(${root} _brimlet_visited _brimlet_targets)
endforeach()

# brimlet::core, brimlet::service, brimlet::harness and brimlet::harness_<part>, as in
# the build tree.
foreach(target IN LISTS _brimlet_targets)
  string(REGEX REPLACE "^brimlet_" "" export_name ${target})
  set_target_properties(${target} PROPERTIES EXPORT_NAME ${export_name})
endforeach()

# The build tree gets the language level from the top-level settings; a user's project
# gets it from the targets.
target_compile_features(brimlet_core INTERFACE cxx_std_20)

install(TARGETS ${_brimlet_targets} EXPORT brimletTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(EXPORT brimletTargets NAMESPACE brimlet:: DESTINATION ${BRIMLET_CONFIG_DESTINATION})

# Public headers keep the paths they are included by: "brimlet/capture.hpp",
# "harness/declare.hpp", and "scheduling/duration.hpp" below include/brimlet/service.
install(DIRECTORY ${PROJECT_SOURCE_DIR}/core/include/brimlet/ DESTINATION ${BRIMLET_INCLUDE_DESTINATION}/brimlet
  FILES_MATCHING PATTERN "*.hpp")
install(DIRECTORY ${PROJECT_SOURCE_DIR}/harness/include/harness/ DESTINATION ${BRIMLET_INCLUDE_DESTINATION}/harness
  FILES_MATCHING PATTERN "*.hpp")
install(DIRECTORY ${PROJECT_SOURCE_DIR}/crates/service/src/ DESTINATION ${BRIMLET_INCLUDE_DESTINATION}/brimlet/service
  FILES_MATCHING PATTERN "*.hpp")

configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/brimletConfig.cmake.in
  ${PROJECT_BINARY_DIR}/package/brimletConfig.cmake
  INSTALL_DESTINATION ${BRIMLET_CONFIG_DESTINATION})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/package/brimletConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES
    ${PROJECT_BINARY_DIR}/package/brimletConfig.cmake
    ${PROJECT_BINARY_DIR}/package/brimletConfigVersion.cmake
    ${PROJECT_SOURCE_DIR}/cmake/BrimletDiscoverChecks.cmake
  DESTINATION ${BRIMLET_CONFIG_DESTINATION})

# pkg-config: the libraries with a file of their own, in link order.
set(_brimlet_pc_libs)
foreach(target IN LISTS _brimlet_targets)
  get_target_property(type ${target} TYPE)
  if(NOT type STREQUAL "INTERFACE_LIBRARY")
    list(APPEND _brimlet_pc_libs "-l${target}")
  endif()
endforeach()
list(JOIN _brimlet_pc_libs " " BRIMLET_PC_LIBS)
if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}")
  set(BRIMLET_PC_LIBDIR "${CMAKE_INSTALL_LIBDIR}")
  set(_brimlet_pc_destination "${CMAKE_INSTALL_LIBDIR}/pkgconfig")
else()
  set(BRIMLET_PC_LIBDIR "\${prefix}/${CMAKE_INSTALL_LIBDIR}")
  set(_brimlet_pc_destination "\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}/pkgconfig")
endif()
# The prefix is only known when installing (`cmake --install --prefix`), so the file is
# written then; until then its placeholder stands for itself.
set(BRIMLET_PC_PREFIX "@BRIMLET_PC_PREFIX@")
configure_file(${PROJECT_SOURCE_DIR}/cmake/brimlet.pc.in ${PROJECT_BINARY_DIR}/package/brimlet.pc.in @ONLY)
install(CODE "
  set(BRIMLET_PC_PREFIX \"\${CMAKE_INSTALL_PREFIX}\")
  configure_file([==[${PROJECT_BINARY_DIR}/package/brimlet.pc.in]==] [==[${PROJECT_BINARY_DIR}/package/brimlet.pc]==] @ONLY)
  file(INSTALL DESTINATION \"${_brimlet_pc_destination}\" TYPE FILE FILES [==[${PROJECT_BINARY_DIR}/package/brimlet.pc]==])
")
