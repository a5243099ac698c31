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
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60
    PROPERTIES LABELS "${T_LABELS}" ENVIRONMENT "${T_ENV}")
endfunction()
