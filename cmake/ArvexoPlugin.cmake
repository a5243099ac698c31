# arvexo_add_plugin: builds a plug-in's bundles from its sources and its product function.
# The same file serves the framework's own build (included by cmake/Arvexo.cmake) and an
# installed SDK (included by arvexo-config.cmake from lib/cmake/arvexo), so every path here
# is taken from this file's own folder, never from the calling project.
include_guard(GLOBAL)

# arvexo_add_plugin(<target>
#   NAME <bundle name>                 e.g. My-Gain: My-Gain.vst3/Contents/x86_64-linux/My-Gain.so
#   PRODUCT <function>                 qualified name of a function `const arvexo::product::Product& f()`
#   [SOURCES <file>...]                sources compiled into the bundle only
#   [LINK <target>...]                 libraries the bundle links, such as the plug-in's processor
#   [FORMATS VST3 [CLAP] [LV2]])       default VST3
#
# SOURCES and LINK together must hold the product function and the classes it names.
# Generates the start-up registration (a static initialiser calling PRODUCT().MustRegister()),
# so a plug-in has no hand-written start-up. For VST3, <target> is the bundle's shared object;
# building it builds every format's bundle. `cmake --install` puts the VST3 bundle into
# <prefix>/lib/vst3 (stripped in Release and MinSizeRel builds, and with --strip), and the
# target <target>-install-user copies it into ~/.vst3. The bundle's folder is in
# <NAME>_BUNDLE_DIR and in the target property ARVEXO_BUNDLE_DIR.
function(arvexo_add_plugin target)
  cmake_parse_arguments(P "" "NAME;PRODUCT" "SOURCES;FORMATS;LINK" ${ARGN})
  if(P_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "arvexo_add_plugin(${target}): unknown arguments ${P_UNPARSED_ARGUMENTS}")
  endif()
  foreach(arg NAME PRODUCT)
    if(NOT P_${arg})
      message(FATAL_ERROR "arvexo_add_plugin(${target}): ${arg} is required")
    endif()
  endforeach()
  if(NOT P_NAME MATCHES "^[A-Za-z0-9][A-Za-z0-9._+-]*$")
    message(FATAL_ERROR "arvexo_add_plugin(${target}): NAME \"${P_NAME}\" must be letters, digits, '.', '_', '+' or '-'")
  endif()
  if(NOT P_FORMATS)
    set(P_FORMATS VST3)
  endif()
  foreach(format IN LISTS P_FORMATS)
    if(NOT format MATCHES "^(VST3|CLAP|LV2)$")
      message(FATAL_ERROR "arvexo_add_plugin(${target}): unknown format ${format} (VST3, CLAP or LV2)")
    endif()
    string(TOLOWER ${format} lower)
    if(NOT format STREQUAL "VST3" AND NOT COMMAND arvexo_${lower}_bundle)
      message(FATAL_ERROR "arvexo_add_plugin(${target}): this arvexo has no ${format} front-end "
                          "(arvexo_${lower}_bundle is not defined); leave ${format} out of FORMATS")
    endif()
  endforeach()

  set(startup ${CMAKE_CURRENT_BINARY_DIR}/arvexo_startup/${target}.cpp)
  _arvexo_generate_startup(${target} "${P_PRODUCT}" "${P_NAME}" ${startup})
  set(deps ${P_LINK} arvexo::product)

  set(others "")
  if(VST3 IN_LIST P_FORMATS)
    _arvexo_vst3_module(${target} ${P_NAME} "${P_SOURCES};${startup}" "${deps}")
    _arvexo_vst3_install(${target} ${P_NAME})
    set(${P_NAME}_BUNDLE_DIR ${${P_NAME}_BUNDLE_DIR} PARENT_SCOPE)
  endif()
  foreach(format CLAP LV2)
    if(NOT format IN_LIST P_FORMATS)
      continue()
    endif()
    string(TOLOWER ${format} lower)
    set(command arvexo_${lower}_bundle)
    # The front-end's own command makes its bundle; the targets it adds here become
    # dependencies of <target>.
    get_property(before DIRECTORY PROPERTY BUILDSYSTEM_TARGETS)
    cmake_language(CALL ${command} ${P_NAME} SOURCES ${P_SOURCES} ${startup} DEPS ${deps})
    get_property(after DIRECTORY PROPERTY BUILDSYSTEM_TARGETS)
    if(before)
      list(REMOVE_ITEM after ${before})
    endif()
    # Building the plug-in never installs it: the front-end's user-install targets stay apart.
    list(FILTER after EXCLUDE REGEX "install-")
    list(APPEND others ${after})
  endforeach()

  if(NOT TARGET ${target})
    add_custom_target(${target} ALL)
  endif()
  if(others)
    add_dependencies(${target} ${others})
  endif()
endfunction()

# The start-up source for one plug-in, from ArvexoStartup.cpp.in beside this file.
function(_arvexo_generate_startup target product name out)
  set(ident "[A-Za-z_][A-Za-z0-9_]*")
  if(NOT product MATCHES "^(::)?${ident}(::${ident})*$")
    message(FATAL_ERROR "arvexo_add_plugin(${target}): PRODUCT \"${product}\" is not a function name "
                        "(for example my::plugin::Product)")
  endif()
  string(REGEX REPLACE "^::" "" product "${product}")
  string(REGEX MATCH "${ident}$" function "${product}")
  string(REGEX REPLACE "(::)?${ident}$" "" scope "${product}")
  set(decl "const ::arvexo::product::Product& ${function}();")
  if(scope)
    set(decl "namespace ${scope} {\n${decl}\n}  // namespace ${scope}")
  endif()
  set(ARVEXO_STARTUP_NAME ${name})
  set(ARVEXO_STARTUP_DECLARATION "${decl}")
  set(ARVEXO_STARTUP_PRODUCT "::${product}")
  configure_file(${CMAKE_CURRENT_FUNCTION_LIST_DIR}/ArvexoStartup.cpp.in ${out} @ONLY)
endfunction()

# The export list of a VST 3 module: in an installed SDK beside this file, in the source
# tree beside the VST 3 front-end.
function(_arvexo_vst3_export_map out)
  set(installed ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/vst3-exports.map)
  set(in_tree ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/../src/arvexo/formats/vst3/exports.map)
  if(EXISTS ${installed})
    set(${out} ${installed} PARENT_SCOPE)
  elseif(EXISTS ${in_tree})
    get_filename_component(in_tree ${in_tree} ABSOLUTE)
    set(${out} ${in_tree} PARENT_SCOPE)
  else()
    message(FATAL_ERROR "arvexo: the VST 3 export list is missing (looked for ${installed})")
  endif()
endfunction()

# A VST 3 bundle: <name>.vst3/Contents/x86_64-linux/<name>.so exporting only the three module
# functions, every symbol resolved at link time.
function(_arvexo_vst3_module target name sources deps)
  _arvexo_vst3_export_map(map)
  add_library(${target} MODULE ${sources})
  # The module entry points come as an object library: objects are always linked, where
  # archive members nobody references would be dropped.
  target_link_libraries(${target} PRIVATE ${deps} arvexo::vst3_module arvexo::vst3)
  target_link_options(${target} PRIVATE "LINKER:--version-script=${map}" "LINKER:--gc-sections")
  if(NOT ARVEXO_SANITIZE)
    # Sanitizer runtimes live in the host executable, so only plain builds can insist
    # that every symbol is resolved at link time.
    target_link_options(${target} PRIVATE "LINKER:-z,defs")
    # Plain builds ship: bind the reader-writer lock calls to their pre-2.34 glibc versions
    # (the module object library carries the redirections).
    target_link_options(${target} PRIVATE
      "LINKER:--wrap=pthread_rwlock_rdlock,--wrap=pthread_rwlock_wrlock,--wrap=pthread_rwlock_unlock")
  endif()
  set(dir ${CMAKE_BINARY_DIR}/bundles/${name}.vst3)
  set_target_properties(${target} PROPERTIES
    PREFIX "" OUTPUT_NAME ${name} SUFFIX ".so"
    CXX_VISIBILITY_PRESET hidden C_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON
    POSITION_INDEPENDENT_CODE ON
    LIBRARY_OUTPUT_DIRECTORY ${dir}/Contents/x86_64-linux
    LINK_DEPENDS ${map}
    ARVEXO_BUNDLE_NAME ${name}
    ARVEXO_BUNDLE_DIR ${dir})
  # Contents/Resources/moduleinfo.json, written after each link where the build has the
  # generator (hosts may read it instead of loading the binary; a bundle without it is valid).
  if(COMMAND arvexo_vst3_moduleinfo)
    arvexo_vst3_moduleinfo(${target} ${name} ${dir})
  endif()
  set(${name}_BUNDLE_DIR ${dir} PARENT_SCOPE)
  set_property(GLOBAL APPEND PROPERTY ARVEXO_BUNDLES ${target})
endfunction()

# `cmake --install` into <prefix>/lib/vst3 and <target>-install-user into ~/.vst3; both strip
# the shared object in Release and MinSizeRel builds.
function(_arvexo_vst3_install target name)
  set(dest lib/vst3/${name}.vst3/Contents/x86_64-linux)
  install(TARGETS ${target} LIBRARY DESTINATION ${dest}
    PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  get_target_property(bundle ${target} ARVEXO_BUNDLE_DIR)
  install(FILES ${bundle}/Contents/Resources/moduleinfo.json
    DESTINATION lib/vst3/${name}.vst3/Contents/Resources OPTIONAL)
  if(CMAKE_STRIP)
    install(CODE "
      if(CMAKE_INSTALL_CONFIG_NAME MATCHES \"^(Release|MinSizeRel)$\")
        execute_process(COMMAND \"${CMAKE_STRIP}\" --strip-unneeded
          \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${dest}/${name}.so\" RESULT_VARIABLE rc)
        if(NOT rc EQUAL 0)
          message(FATAL_ERROR \"strip failed on ${name}.so\")
        endif()
      endif()")
  endif()
  get_target_property(dir ${target} ARVEXO_BUNDLE_DIR)
  add_custom_target(${target}-install-user
    COMMAND ${CMAKE_COMMAND} -DBUNDLE=${dir} -DFOLDER=.vst3
            "-DSTRIP=$<$<AND:$<BOOL:${CMAKE_STRIP}>,$<CONFIG:Release,MinSizeRel>>:${CMAKE_STRIP}>"
            -P ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/ArvexoInstallUser.cmake
    DEPENDS ${target}
    COMMENT "Installing ${name}.vst3 into ~/.vst3"
    VERBATIM)
endfunction()
