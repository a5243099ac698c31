# Helpers shared by every package.

# arvexo_package(NAME SOURCES... [DEPS targets...])
# A static library that becomes part of the plug-in shared object.
function(arvexo_package name)
  cmake_parse_arguments(P "" "" "SOURCES;DEPS" ${ARGN})
  add_library(${name} STATIC ${P_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC ${P_DEPS})
endfunction()

# arvexo_test(NAME SOURCES... [DEPS targets...] [LABELS labels...] [PROPERTIES ...])
# A GoogleTest binary registered with CTest, one CTest entry per test case.
function(arvexo_test name)
  cmake_parse_arguments(T "" "" "SOURCES;DEPS;LABELS;ENV" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/tests)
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
# A VST 3 bundle: NAME.vst3/Contents/x86_64-linux/NAME.so exporting only the three module
# functions. SOURCES hold the bundle's classes and its start-up registration.
function(arvexo_bundle name)
  cmake_parse_arguments(B "" "" "SOURCES;DEPS" ${ARGN})
  set(target bundle_${name})
  string(MAKE_C_IDENTIFIER ${target} target)
  add_library(${target} MODULE ${B_SOURCES} ${PROJECT_SOURCE_DIR}/src/arvexo/formats/vst3/module.cpp)
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${target} PRIVATE ${B_DEPS} arvexo_vst3)
  set(map ${PROJECT_SOURCE_DIR}/src/arvexo/formats/vst3/exports.map)
  target_link_options(${target} PRIVATE "LINKER:--version-script=${map}" "LINKER:--gc-sections")
  if(NOT ARVEXO_SANITIZE)
    # Sanitizer runtimes live in the host executable, so only plain builds can insist
    # that every symbol is resolved at link time.
    target_link_options(${target} PRIVATE "LINKER:-z,defs")
  endif()
  set_target_properties(${target} PROPERTIES
    PREFIX "" OUTPUT_NAME ${name}
    LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bundles/${name}.vst3/Contents/x86_64-linux
    LINK_DEPENDS ${map})
  set(${name}_BUNDLE_DIR ${CMAKE_BINARY_DIR}/bundles/${name}.vst3 PARENT_SCOPE)
  set_property(GLOBAL APPEND PROPERTY ARVEXO_BUNDLES ${target})
endfunction()
include(${CMAKE_CURRENT_LIST_DIR}/ArvexoClap.cmake)
