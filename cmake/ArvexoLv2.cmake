# arvexo_lv2_bundle(NAME SOURCES... [DEPS targets...] [NO_UI] [NO_INSTALL])
# An LV2 bundle bundles/NAME.lv2/ next to NAME.vst3: the plug-in NAME.so exporting only
# lv2_descriptor, the UI NAME_ui.so exporting only lv2ui_descriptor (unless NO_UI), and
# manifest.ttl, NAME.ttl and presets.ttl written by arvexo-lv2-ttl from the built plug-in.
# SOURCES hold the bundle's classes and its start-up registration, as for arvexo_bundle.
# Targets: lv2_<NAME> (the whole bundle), lv2_<NAME>_dsp, lv2_<NAME>_ui,
# install-user-lv2_<NAME> (into ~/.lv2); `cmake --install` puts it into <prefix>/lib/lv2.
# NO_INSTALL (test bundles): neither.
function(arvexo_lv2_bundle name)
  cmake_parse_arguments(B "NO_UI;NO_INSTALL" "" "SOURCES;DEPS" ${ARGN})
  string(MAKE_C_IDENTIFIER lv2_${name} target)
  set(dir ${CMAKE_BINARY_DIR}/bundles/${name}.lv2)
  set(lv2src ${ARVEXO_SOURCE_ROOT}/src/arvexo/formats/lv2)

  set(parts dsp)
  if(NOT B_NO_UI)
    list(APPEND parts ui)
  endif()
  foreach(part ${parts})
    set(t ${target}_${part})
    if(part STREQUAL "dsp")
      add_library(${t} MODULE ${B_SOURCES} ${lv2src}/module.cpp)
      target_link_libraries(${t} PRIVATE ${B_DEPS} arvexo_lv2)
      set(map ${lv2src}/exports.map)
      set(out ${name})
    else()
      add_library(${t} MODULE ${B_SOURCES} ${lv2src}/ui_module.cpp)
      target_link_libraries(${t} PRIVATE ${B_DEPS} arvexo_lv2_ui)
      set(map ${lv2src}/ui_exports.map)
      set(out ${name}_ui)
    endif()
    target_include_directories(${t} PRIVATE ${ARVEXO_SOURCE_ROOT}/src)
    target_link_options(${t} PRIVATE "LINKER:--version-script=${map}" "LINKER:--gc-sections" "LINKER:--as-needed")
    if(NOT ARVEXO_SANITIZE)
      target_link_options(${t} PRIVATE "LINKER:-z,defs")
    endif()
    set_target_properties(${t} PROPERTIES PREFIX "" OUTPUT_NAME ${out}
      LIBRARY_OUTPUT_DIRECTORY ${dir} LINK_DEPENDS ${map})
  endforeach()

  set(ttl ${dir}/manifest.ttl ${dir}/${name}.ttl ${dir}/presets.ttl)
  set(uiflag "")
  if(NOT B_NO_UI)
    set(uiflag --ui)
  endif()
  add_custom_command(OUTPUT ${ttl}
    COMMAND arvexo-lv2-ttl $<TARGET_FILE:${target}_dsp> ${dir} ${name} ${uiflag}
    DEPENDS ${target}_dsp arvexo-lv2-ttl
    COMMENT "Describing ${name}.lv2")
  add_custom_target(${target} ALL DEPENDS ${ttl})
  if(NOT B_NO_UI)
    add_dependencies(${target} ${target}_ui)
  endif()

  set(${name}_LV2_DIR ${dir} PARENT_SCOPE)
  set_property(GLOBAL APPEND PROPERTY ARVEXO_LV2_BUNDLES ${target})
  if(B_NO_INSTALL)
    return()
  endif()
  install(DIRECTORY ${dir} DESTINATION lib/lv2 USE_SOURCE_PERMISSIONS)
  add_custom_target(install-user-${target}
    COMMAND ${CMAKE_COMMAND} -E rm -rf "$ENV{HOME}/.lv2/${name}.lv2"
    COMMAND ${CMAKE_COMMAND} -E make_directory "$ENV{HOME}/.lv2"
    COMMAND ${CMAKE_COMMAND} -E copy_directory ${dir} "$ENV{HOME}/.lv2/${name}.lv2"
    DEPENDS ${target}
    COMMENT "Installing ${name}.lv2 into ~/.lv2")
endfunction()
