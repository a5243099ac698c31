# The framework's own build helpers: packages (static libraries that make up the SDK),
# tests, the test fixtures' bundles, and the SDK's CMake package. Plug-ins use
# arvexo_add_plugin (ArvexoPlugin.cmake), the same function an installed SDK offers.

# Where the framework's sources are, for helpers called from other projects' folders.
get_filename_component(ARVEXO_SOURCE_ROOT ${CMAKE_CURRENT_LIST_DIR}/.. ABSOLUTE)
set(ARVEXO_SOURCE_ROOT ${ARVEXO_SOURCE_ROOT} CACHE INTERNAL "The arvexo source tree")

include(${CMAKE_CURRENT_LIST_DIR}/ArvexoPlugin.cmake)

include(${CMAKE_CURRENT_LIST_DIR}/ModuleInfo.cmake)

# arvexo_package(NAME SOURCES... [DEPS targets...])
# A static library that becomes part of the plug-in shared object. It is part of the SDK:
# installed into lib/, exported as arvexo::<NAME without "arvexo_">, and available under
# that name in this build too, so arvexo_add_plugin names the same targets either way.
function(arvexo_package name)
  cmake_parse_arguments(P "" "" "SOURCES;DEPS" ${ARGN})
  add_library(${name} STATIC ${P_SOURCES})
  target_include_directories(${name} PUBLIC
    $<BUILD_INTERFACE:${ARVEXO_SOURCE_ROOT}/src> $<INSTALL_INTERFACE:include>)
  target_link_libraries(${name} PUBLIC ${P_DEPS})
  string(REGEX REPLACE "^arvexo_" "" short ${name})
  # Position-independent, as they go into shared objects; consumers' code is built so too.
  set_target_properties(${name} PROPERTIES EXPORT_NAME ${short}
    POSITION_INDEPENDENT_CODE ON INTERFACE_POSITION_INDEPENDENT_CODE ON)
  add_library(arvexo::${short} ALIAS ${name})
  install(TARGETS ${name} EXPORT arvexoTargets ARCHIVE DESTINATION lib COMPONENT sdk)
endfunction()

# arvexo_public_headers(FILES...)
# Installs headers of the calling package into include/ under the same path as in src/.
# Headers not named stay internal to the framework.
function(arvexo_public_headers)
  file(RELATIVE_PATH rel ${ARVEXO_SOURCE_ROOT}/src ${CMAKE_CURRENT_SOURCE_DIR})
  install(FILES ${ARGN} DESTINATION include/${rel} COMPONENT sdk)
endfunction()

# arvexo_test(NAME SOURCES... [DEPS targets...] [LABELS labels...] [PROPERTIES ...])
# A GoogleTest binary registered with CTest, one CTest entry per test case.
function(arvexo_test name)
  cmake_parse_arguments(T "" "" "SOURCES;DEPS;LABELS;ENV" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
  target_include_directories(${name} PRIVATE ${ARVEXO_SOURCE_ROOT}/src ${ARVEXO_SOURCE_ROOT}/tests)
  if(T_ENV)
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES ENVIRONMENT "${T_ENV}")
  else()
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60)
  endif()
  if(T_LABELS)
    # gtest_discover_tests flattens a list of labels into separate words, so the labels are
    # set by a script of our own that CTest reads after the discovered tests.
    set(script ${CMAKE_CURRENT_BINARY_DIR}/${name}_labels.cmake)
    file(WRITE ${script}
      "if(DEFINED ${name}_TESTS)\n  set_tests_properties(\${${name}_TESTS} PROPERTIES LABELS \"${T_LABELS}\")\nendif()\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${script})
  endif()
endfunction()

# arvexo_bundle(NAME SOURCES... [DEPS targets...])
# A VST 3 bundle of this build's test fixtures: NAME.vst3/Contents/x86_64-linux/NAME.so
# exporting only the three module functions. SOURCES hold the bundle's classes and their
# own start-up; plug-ins use arvexo_add_plugin, which generates it.
function(arvexo_bundle name)
  cmake_parse_arguments(B "" "" "SOURCES;DEPS" ${ARGN})
  set(target bundle_${name})
  string(MAKE_C_IDENTIFIER ${target} target)
  _arvexo_vst3_module(${target} ${name} "${B_SOURCES}" "${B_DEPS}")
  target_include_directories(${target} PRIVATE ${ARVEXO_SOURCE_ROOT}/src)
  set(${name}_BUNDLE_DIR ${${name}_BUNDLE_DIR} PARENT_SCOPE)
endfunction()

# The SDK's CMake package: targets, configuration and version files, the plug-in function
# and what it needs. Deferred to the end of the framework's top-level folder, when every
# package has been declared.
function(arvexo_install_package)
  include(CMakePackageConfigHelpers)
  set(dir lib/cmake/arvexo)
  install(EXPORT arvexoTargets NAMESPACE arvexo:: DESTINATION ${dir} FILE arvexoTargets.cmake
    COMPONENT sdk)
  set(version ${PROJECT_VERSION})
  if(NOT version)
    set(version 0.0.0)
  endif()
  configure_package_config_file(${ARVEXO_SOURCE_ROOT}/cmake/arvexo-config.cmake.in
    ${CMAKE_BINARY_DIR}/arvexo-config.cmake INSTALL_DESTINATION ${dir})
  write_basic_package_version_file(${CMAKE_BINARY_DIR}/arvexo-config-version.cmake
    VERSION ${version} COMPATIBILITY SameMinorVersion)
  install(FILES
    ${CMAKE_BINARY_DIR}/arvexo-config.cmake
    ${CMAKE_BINARY_DIR}/arvexo-config-version.cmake
    ${ARVEXO_SOURCE_ROOT}/cmake/ArvexoPlugin.cmake
    ${ARVEXO_SOURCE_ROOT}/cmake/ArvexoStartup.cpp.in
    ${ARVEXO_SOURCE_ROOT}/cmake/ArvexoInstallUser.cmake
    ${ARVEXO_SOURCE_ROOT}/cmake/ArvexoClap.cmake
    ${ARVEXO_SOURCE_ROOT}/cmake/ArvexoLv2.cmake
    ${ARVEXO_SOURCE_ROOT}/cmake/ModuleInfo.cmake
    DESTINATION ${dir} COMPONENT sdk)
  install(FILES ${ARVEXO_SOURCE_ROOT}/src/arvexo/formats/vst3/exports.map
    DESTINATION ${dir} RENAME vst3-exports.map COMPONENT sdk)
  install(FILES ${ARVEXO_SOURCE_ROOT}/src/arvexo/arvexo.h DESTINATION include/arvexo COMPONENT sdk)
endfunction()
cmake_language(DEFER CALL arvexo_install_package)
include(${CMAKE_CURRENT_LIST_DIR}/ArvexoLv2.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/ArvexoClap.cmake)
