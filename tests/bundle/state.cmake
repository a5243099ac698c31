# Test processors for state, notifications and factory programs.
list(APPEND ARVEXO_TEST_BUNDLE_SOURCES state_processors.cpp state_threads.cpp programs_processors.cpp programs_midi.cpp)
