# Kelvo-Swivet's editor end to end: the real bundle's view in our host's window on a
# private Xvfb, with XTEST input, and the screenshot command.
# The product's editor library is linked only for its paint routine, the reference for
# what the server shows; the editor under test is the bundle's.
arvexo_test(kelvo_editor_x11_test
  SOURCES kelvo_editor_test.cpp
  DEPS arvexo_hostlib kelvo_editor arvexo_test_support PkgConfig::XCB_XTEST
  LABELS "integration;kelvo;x11")
target_include_directories(kelvo_editor_x11_test SYSTEM PRIVATE ${STB_INCLUDE_DIR})
add_dependencies(kelvo_editor_x11_test bundle_Kelvo_Swivet arvexo-host)
target_compile_definitions(kelvo_editor_x11_test PRIVATE
  ARVEXO_KELVO_BUNDLE_PATH="${KELVO_BUNDLE}"
  ARVEXO_HOST_PATH="$<TARGET_FILE:arvexo-host>")
