# Test processors offering editors, for the plug-in view tests.
list(APPEND ARVEXO_TEST_BUNDLE_SOURCES editor_view.cpp editor_classes.cpp)
# The window variant opens a real X11 child window.
list(APPEND ARVEXO_TEST_BUNDLE_DEPS arvexo_native)
