# Host pieces for editors: the Linux run loop, the plug frame, a top-level X11 window to
# embed views in, and the edit command.
if(NOT TARGET PkgConfig::XCB)
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(XCB REQUIRED IMPORTED_TARGET GLOBAL xcb)
endif()
target_sources(arvexo_hostlib PRIVATE
  ${CMAKE_CURRENT_SOURCE_DIR}/runloop.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/frame.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/xwindow.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/edit.cpp)
target_link_libraries(arvexo_hostlib PUBLIC PkgConfig::XCB)
target_sources(arvexo_hostlib PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/screenshot.cpp)  # screenshot
