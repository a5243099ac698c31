# Processing tests: set-up and the process call, parameter changes, note events.
list(APPEND ARVEXO_INTEGRATION_SOURCES
  process_setup_test.cpp
  process_changes_test.cpp
  process_events_test.cpp
  process_programs_test.cpp
  process_threads_test.cpp
)

# Its own binary: it replaces the global operator new to count allocations.
if(ARVEXO_BUILD_TESTS)
  arvexo_test(process_alloc_test
    SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fixture.cpp ${CMAKE_CURRENT_SOURCE_DIR}/process_alloc_test.cpp
    DEPS arvexo_hostlib arvexo_core
    LABELS integration
    ENV "ARVEXO_TEST_BUNDLE=${ARVEXO_TEST_BUNDLE}")
  add_dependencies(process_alloc_test bundle_arvexo_test)
  target_compile_definitions(process_alloc_test PRIVATE ARVEXO_TEST_BUNDLE_PATH="${ARVEXO_TEST_BUNDLE}")
endif()
