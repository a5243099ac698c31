# arvexo_lv2_bundle(NAME SOURCES... [DEPS targets...] [NO_UI] [NO_INSTALL])
# An LV2 bundle bundles/NAME.lv2/ next to NAME.vst3: the plug-in NAME.so exporting only
# lv2_descriptor, the UI NAME_ui.so exporting only lv2ui_descriptor (unless NO_UI), and
# manifest.ttl, NAME.ttl and presets.ttl written by arvexo-lv2-ttl from the built plug-in.
# SOURCES hold the bundle's classes and its start-up registration, as for arvexo_bundle.
# Targets: lv2_<NAME> (the whole bundle), lv2_<NAME>_dsp, lv2_<NAME>_ui,
# install-user-lv2_<NAME> (into ~/.lv2); `cmake --install` puts it into <prefix>/lib/lv2
# (the shared objects stripped in Release and MinSizeRel builds).
# NO_INSTALL (test bundles): neither. The same file serves the framework's own build and an
# installed SDK.
include_guard(GLOBAL)

function(arvexo_lv2_bundle name)
  cmake_parse_arguments(B "NO_UI;NO_INSTALL" "" "SOURCES;DEPS" ${ARGN})
  string(MAKE_C_IDENTIFIER lv2_${name} target)
  set(dir ${CMAKE_BINARY_DIR}/bundles/${name}.lv2)
  # The exported descriptor functions come as object libraries (an archive member nobody
  # references would be left out).
  _arvexo_export_map(dsp_map lv2-exports.map lv2/exports.map)
  _arvexo_export_map(ui_map lv2-ui-exports.map lv2/ui_exports.map)

  set(parts dsp)
  if(NOT B_NO_UI)
    list(APPEND parts ui)
  endif()
  foreach(part ${parts})
    set(t ${target}_${part})
    if(part STREQUAL "dsp")
      add_library(${t} MODULE ${B_SOURCES})
      target_link_libraries(${t} PRIVATE ${B_DEPS} arvexo::lv2_module)
      # LV2 editors live in the UI binary: the plug-in's window layer is the windowless one,
      # so the editor code it carries links no X11 client library.
      set_target_properties(${t} PROPERTIES ARVEXO_WINDOWLESS ON)
      set(map ${dsp_map})
      set(out ${name})
    else()
      add_library(${t} MODULE ${B_SOURCES})
      target_link_libraries(${t} PRIVATE ${B_DEPS} arvexo::lv2_ui_module)
      set(map ${ui_map})
      set(out ${name}_ui)
    endif()
    _arvexo_plugin_link(${t} ${map})
    target_link_options(${t} PRIVATE "LINKER:--as-needed")
    set_target_properties(${t} PROPERTIES PREFIX "" OUTPUT_NAME ${out}
      LIBRARY_OUTPUT_DIRECTORY ${dir})
  endforeach()

  set(ttl ${dir}/manifest.ttl ${dir}/${name}.ttl ${dir}/presets.ttl)
  set(uiflag "")
  if(NOT B_NO_UI)
    set(uiflag --ui)
  endif()
  add_custom_command(OUTPUT ${ttl}
    COMMAND $<TARGET_FILE:arvexo::lv2-ttl> $<TARGET_FILE:${target}_dsp> ${dir} ${name} ${uiflag}
    DEPENDS ${target}_dsp arvexo::lv2-ttl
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
  set(objects lib/lv2/${name}.lv2/${name}.so)
  if(NOT B_NO_UI)
    list(APPEND objects lib/lv2/${name}.lv2/${name}_ui.so)
  endif()
  _arvexo_install_strip(${objects})
  _arvexo_install_user_target(install-user-${target} ${target} ${dir} .lv2)
endfunction()
