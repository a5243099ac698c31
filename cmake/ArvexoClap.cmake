# arvexo_clap_bundle(NAME SOURCES... [DEPS targets...] [NO_INSTALL])
# A CLAP plug-in: bundles/NAME.clap, one shared object exporting only clap_entry. SOURCES
# hold the bundle's classes and its start-up registration (the same as the VST 3 bundle's).
# `cmake --install` puts it into <prefix>/lib/clap (stripped in Release and MinSizeRel
# builds); the target install-clap-NAME into ~/.clap. NO_INSTALL (test bundles) leaves both
# out. The same file serves the framework's own build and an installed SDK.
include_guard(GLOBAL)

function(arvexo_clap_bundle name)
  cmake_parse_arguments(B "NO_INSTALL" "" "SOURCES;DEPS" ${ARGN})
  set(target clap_${name})
  string(MAKE_C_IDENTIFIER ${target} target)
  _arvexo_export_map(map clap-exports.map clap/exports.map)
  add_library(${target} MODULE ${B_SOURCES})
  # clap_entry comes as an object library, which also carries the glibc compatibility calls.
  target_link_libraries(${target} PRIVATE ${B_DEPS} arvexo::clap_entry arvexo::clap)
  _arvexo_plugin_link(${target} ${map})
  set_target_properties(${target} PROPERTIES
    PREFIX "" SUFFIX ".clap" OUTPUT_NAME ${name}
    LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bundles)
  set(file ${CMAKE_BINARY_DIR}/bundles/${name}.clap)
  set(${name}_CLAP_FILE ${file} PARENT_SCOPE)
  set_property(GLOBAL APPEND PROPERTY ARVEXO_CLAP_BUNDLES ${target})
  if(B_NO_INSTALL)
    return()
  endif()
  install(TARGETS ${target} LIBRARY DESTINATION lib/clap
    PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  _arvexo_install_strip(lib/clap/${name}.clap)
  _arvexo_install_user_target(install-clap-${name} ${target} ${file} .clap)
endfunction()
