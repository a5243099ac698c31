# Test processors offering editors, for the plug-in view tests.
list(APPEND ARVEXO_TEST_BUNDLE_SOURCES editor_view.cpp editor_classes.cpp)
# The window variant opens a real X11 child window. The bundle target is made after this
# file is read, so the link is added once the folder is done.
cmake_language(DEFER CALL target_link_libraries bundle_arvexo_test PRIVATE arvexo_native)
