# Integration tests for state, host notifications and factory programs.
list(APPEND ARVEXO_INTEGRATION_SOURCES state_test.cpp state_threads_test.cpp notify_test.cpp programs_test.cpp programs_state_test.cpp programs_midi_test.cpp)
