# The render command: audio files through a plug-in with libsndfile.
find_package(PkgConfig REQUIRED)
pkg_check_modules(SNDFILE REQUIRED IMPORTED_TARGET sndfile)
target_sources(arvexo_hostlib PRIVATE ${CMAKE_CURRENT_LIST_DIR}/render.cpp)
target_link_libraries(arvexo_hostlib PUBLIC PkgConfig::SNDFILE)
