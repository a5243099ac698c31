# arvexo_clap_bundle(NAME SOURCES... [DEPS targets...] [NO_INSTALL])
# A CLAP plug-in: bundles/NAME.clap, one shared object exporting only clap_entry. SOURCES
# hold the bundle's classes and its start-up registration (the same as the VST 3 bundle's).
# `cmake --install` puts it into <prefix>/lib/clap; the target install-clap-NAME into ~/.clap.
# NO_INSTALL (test bundles) leaves both out.
function(arvexo_clap_bundle name)
  cmake_parse_arguments(B "NO_INSTALL" "" "SOURCES;DEPS" ${ARGN})
  set(target clap_${name})
  string(MAKE_C_IDENTIFIER ${target} target)
  add_library(${target} MODULE ${B_SOURCES} ${ARVEXO_SOURCE_ROOT}/src/arvexo/formats/clap/entry.cpp)
  target_include_directories(${target} PRIVATE ${ARVEXO_SOURCE_ROOT}/src)
  target_link_libraries(${target} PRIVATE ${B_DEPS} arvexo_clap)
  set(map ${ARVEXO_SOURCE_ROOT}/src/arvexo/formats/clap/exports.map)
  target_link_options(${target} PRIVATE "LINKER:--version-script=${map}" "LINKER:--gc-sections")
  if(NOT ARVEXO_SANITIZE)
    # Sanitizer runtimes live in the host executable, so only plain builds can insist
    # that every symbol is resolved at link time.
    target_link_options(${target} PRIVATE "LINKER:-z,defs")
    # Plain builds ship: bind the reader-writer lock calls to their pre-2.34 glibc versions.
    target_sources(${target} PRIVATE ${ARVEXO_SOURCE_ROOT}/src/arvexo/formats/glibc_compat.cpp)
    target_link_options(${target} PRIVATE
      "LINKER:--wrap=pthread_rwlock_rdlock,--wrap=pthread_rwlock_wrlock,--wrap=pthread_rwlock_unlock")
  endif()
  set_target_properties(${target} PROPERTIES
    PREFIX "" SUFFIX ".clap" OUTPUT_NAME ${name}
    LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bundles
    LINK_DEPENDS ${map})
  set(file ${CMAKE_BINARY_DIR}/bundles/${name}.clap)
  set(${name}_CLAP_FILE ${file} PARENT_SCOPE)
  set_property(GLOBAL APPEND PROPERTY ARVEXO_CLAP_BUNDLES ${target})
  if(B_NO_INSTALL)
    return()
  endif()
  install(FILES ${file} DESTINATION lib/clap
    PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  add_custom_target(install-clap-${name}
    COMMAND ${CMAKE_COMMAND} -E make_directory "$ENV{HOME}/.clap"
    COMMAND ${CMAKE_COMMAND} -E copy ${file} "$ENV{HOME}/.clap/${name}.clap"
    DEPENDS ${target}
    COMMENT "Installing ${name}.clap into ~/.clap")
endfunction()
