# The plug-in view through the ABI, with our host's frame and run loop.
list(APPEND ARVEXO_INTEGRATION_SOURCES view_test.cpp view_timer_test.cpp view_runloop_test.cpp)

# Views embedded in real X11 windows, against a private Xvfb the binary starts itself.
arvexo_test(view_x11_test
  SOURCES fixture.cpp view_x11_test.cpp ${PROJECT_SOURCE_DIR}/tests/ui/native/xvfb.cpp
  DEPS arvexo_hostlib arvexo_core
  LABELS integration x11
  ENV "ARVEXO_TEST_BUNDLE=${ARVEXO_TEST_BUNDLE}")
add_dependencies(view_x11_test bundle_arvexo_test arvexo-host)
target_compile_definitions(view_x11_test PRIVATE
  ARVEXO_TEST_BUNDLE_PATH="${ARVEXO_TEST_BUNDLE}"
  ARVEXO_HOST_PATH="$<TARGET_FILE:arvexo-host>")
