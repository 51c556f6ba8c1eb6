# What `cmake --install` puts in place: the public headers, every static library the
# exported targets link, a CMake package with its version file and the discovery module,
# and a pkg-config file. Included once every library target exists.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(BRIMLET_CONFIG_DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/brimlet)
# Fixed rather than CMAKE_INSTALL_INCLUDEDIR: the targets' INSTALL_INTERFACE include
# directories name this folder.
set(BRIMLET_INCLUDE_DESTINATION include)

# The three libraries, each after every library it links: the order a static link line
# needs, and the order of the pkg-config file's flags.
set(_brimlet_targets brimlet_harness brimlet_service brimlet_core)
set_target_properties(brimlet_harness PROPERTIES EXPORT_NAME harness)
set_target_properties(brimlet_service PROPERTIES EXPORT_NAME service)
set_target_properties(brimlet_core PROPERTIES EXPORT_NAME core)

# The build tree gets the language level from the top-level settings; a user's project
# gets it from the targets.
target_compile_features(brimlet_core INTERFACE cxx_std_20)

install(TARGETS ${_brimlet_targets} EXPORT brimletTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(EXPORT brimletTargets NAMESPACE brimlet:: DESTINATION ${BRIMLET_CONFIG_DESTINATION})

# Every public header is included as <brimlet/...>: the harness's and core's directly
# under it, the service layer's under <brimlet/service/...>.
foreach(include_dir core/include harness/include crates/service/include)
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/${include_dir}/brimlet/ DESTINATION ${BRIMLET_INCLUDE_DESTINATION}/brimlet
    FILES_MATCHING PATTERN "*.hpp")
endforeach()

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

# pkg-config: the same libraries in the same order.
list(TRANSFORM _brimlet_targets PREPEND "-l" OUTPUT_VARIABLE _brimlet_pc_libs)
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
