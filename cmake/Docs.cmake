# The API reference from the public headers (Doxygen): `--target docs`. Any Doxygen warning
# fails the target.
find_program(DOXYGEN_EXECUTABLE doxygen)
if(DOXYGEN_EXECUTABLE)
  add_custom_target(docs
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/docs
    COMMAND ${CMAKE_COMMAND} -E env ARVEXO_VERSION=${arvexo_VERSION} ARVEXO_DOCS_DIR=${CMAKE_BINARY_DIR}/docs
            ${DOXYGEN_EXECUTABLE} ${PROJECT_SOURCE_DIR}/Doxyfile
    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
    COMMENT "API reference in ${CMAKE_BINARY_DIR}/docs/html"
    VERBATIM)
endif()
