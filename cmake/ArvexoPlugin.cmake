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
# building it builds every format's bundle. `cmake --install` puts the bundles into
# <prefix>/lib/vst3 (NAME.vst3), <prefix>/lib/clap (NAME.clap) and <prefix>/lib/lv2 (NAME.lv2),
# their shared objects stripped in Release and MinSizeRel builds (and with --strip), and the
# target <target>-install-user copies them into ~/.vst3, ~/.clap and ~/.lv2. The VST 3
# bundle's folder is in <NAME>_BUNDLE_DIR and in the target property ARVEXO_BUNDLE_DIR; the
# CLAP file in <NAME>_CLAP_FILE, the LV2 folder in <NAME>_LV2_DIR.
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
  set(user_installs "")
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
    set(${P_NAME}_CLAP_FILE ${${P_NAME}_CLAP_FILE} PARENT_SCOPE)
    set(${P_NAME}_LV2_DIR ${${P_NAME}_LV2_DIR} PARENT_SCOPE)
    get_property(after DIRECTORY PROPERTY BUILDSYSTEM_TARGETS)
    if(before)
      list(REMOVE_ITEM after ${before})
    endif()
    # Building the plug-in never installs it: the front-end's user-install targets become
    # dependencies of <target>-install-user instead.
    foreach(t IN LISTS after)
      get_target_property(user_install ${t} ARVEXO_USER_INSTALL)
      if(user_install)
        list(APPEND user_installs ${t})
      else()
        list(APPEND others ${t})
      endif()
    endforeach()
  endforeach()

  if(NOT TARGET ${target})
    add_custom_target(${target} ALL)
  endif()
  if(others)
    add_dependencies(${target} ${others})
  endif()
  if(NOT VST3 IN_LIST P_FORMATS)
    add_custom_target(${target}-install-user)
  endif()
  if(user_installs)
    add_dependencies(${target}-install-user ${user_installs})
  endif()
endfunction()

# The link rules every plug-in binary of every format shares: only the symbols of its export
# list `map` exported, unused sections dropped, internals hidden. In plain builds also every
# symbol resolved at link time (sanitizer runtimes live in the host executable, so sanitizer
# builds cannot insist on it), and the calls whose glibc 2.34 symbol versions the binary would
# otherwise need (the reader-writer locks of std::shared_mutex, the clock wait of
# std::condition_variable::wait_for) redirected to functions bound to their older versions,
# which the module object libraries carry (formats/glibc_compat.cpp).
function(_arvexo_plugin_link target map)
  target_link_options(${target} PRIVATE "LINKER:--version-script=${map}" "LINKER:--gc-sections")
  if(NOT ARVEXO_SANITIZE)
    target_link_options(${target} PRIVATE "LINKER:-z,defs"
      "LINKER:--wrap=pthread_rwlock_rdlock,--wrap=pthread_rwlock_wrlock,--wrap=pthread_rwlock_unlock"
      "LINKER:--wrap=pthread_cond_clockwait")
  endif()
  set_target_properties(${target} PROPERTIES
    CXX_VISIBILITY_PRESET hidden C_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON
    POSITION_INDEPENDENT_CODE ON LINK_DEPENDS ${map})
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

# The export list of a front-end's shared objects: in an installed SDK beside this file as
# <installed>, in the source tree at src/arvexo/formats/<in_tree>. A missing list stops the
# configuration.
function(_arvexo_export_map out installed in_tree)
  set(sdk ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/${installed})
  set(tree ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/../src/arvexo/formats/${in_tree})
  if(EXISTS ${sdk})
    set(${out} ${sdk} PARENT_SCOPE)
  elseif(EXISTS ${tree})
    get_filename_component(tree ${tree} ABSOLUTE)
    set(${out} ${tree} PARENT_SCOPE)
  else()
    message(FATAL_ERROR "arvexo: the export list ${installed} is missing (looked for ${sdk} and ${tree})")
  endif()
endfunction()

# A VST 3 bundle: <name>.vst3/Contents/x86_64-linux/<name>.so exporting only the three module
# functions, every symbol resolved at link time.
function(_arvexo_vst3_module target name sources deps)
  _arvexo_export_map(map vst3-exports.map vst3/exports.map)
  add_library(${target} MODULE ${sources})
  # The module entry points come as an object library: objects are always linked, where
  # archive members nobody references would be dropped.
  target_link_libraries(${target} PRIVATE ${deps} arvexo::vst3_module arvexo::vst3)
  _arvexo_plugin_link(${target} ${map})
  set(dir ${CMAKE_BINARY_DIR}/bundles/${name}.vst3)
  set_target_properties(${target} PROPERTIES
    PREFIX "" OUTPUT_NAME ${name} SUFFIX ".so"
    LIBRARY_OUTPUT_DIRECTORY ${dir}/Contents/x86_64-linux
    ARVEXO_BUNDLE_NAME ${name}
    ARVEXO_BUNDLE_DIR ${dir})
  # Contents/Resources/moduleinfo.json, written after each link (hosts may read it instead
  # of loading the binary).
  arvexo_vst3_moduleinfo(${target} ${name} ${dir})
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
    DESTINATION lib/vst3/${name}.vst3/Contents/Resources)
  _arvexo_install_strip(${dest}/${name}.so)
  _arvexo_install_user_target(${target}-install-user ${target} ${bundle} .vst3)
endfunction()

# Strips installed shared objects (paths relative to the prefix) in Release and MinSizeRel
# builds, where the build has a strip program.
function(_arvexo_install_strip)
  if(NOT CMAKE_STRIP)
    return()
  endif()
  foreach(file IN LISTS ARGN)
    install(CODE "
      if(CMAKE_INSTALL_CONFIG_NAME MATCHES \"^(Release|MinSizeRel)$\")
        execute_process(COMMAND \"${CMAKE_STRIP}\" --strip-unneeded
          \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${file}\" RESULT_VARIABLE rc)
        if(NOT rc EQUAL 0)
          message(FATAL_ERROR \"strip failed on ${file}\")
        endif()
      endif()")
  endforeach()
endfunction()

# <install_target>: copies the bundle <path> (a folder, or a single file for CLAP) built by
# <target> into ~/<folder>, replacing an earlier copy; HOME is read when the target runs. The
# copy is stripped in Release and MinSizeRel builds.
function(_arvexo_install_user_target install_target target path folder)
  get_filename_component(name ${path} NAME)
  add_custom_target(${install_target}
    COMMAND ${CMAKE_COMMAND} -DBUNDLE=${path} -DFOLDER=${folder}
            "-DSTRIP=$<$<AND:$<BOOL:${CMAKE_STRIP}>,$<CONFIG:Release,MinSizeRel>>:${CMAKE_STRIP}>"
            -P ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/ArvexoInstallUser.cmake
    DEPENDS ${target}
    COMMENT "Installing ${name} into ~/${folder}"
    VERBATIM)
  # How arvexo_add_plugin tells a front-end's user-install target from its bundle targets.
  set_target_properties(${install_target} PROPERTIES ARVEXO_USER_INSTALL TRUE)
endfunction()
