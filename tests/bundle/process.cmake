# Test processors for set-up, the process call, parameter changes and note events.
list(APPEND ARVEXO_TEST_BUNDLE_SOURCES process_recorder.cpp)
