# moduleinfo.json for VST 3 bundles. After each link, arvexo-moduleinfo loads the new shared
# object the way a host does and writes Contents/Resources/moduleinfo.json from what its
# factory reports, so the file hosts read instead of loading the binary cannot go stale.
# The generator is installed with the SDK (the imported target arvexo::vst3-moduleinfo),
# and so is this file, which serves both the framework's own build and an installed SDK.
include_guard(GLOBAL)

if(NOT TARGET arvexo::vst3-moduleinfo)
  add_executable(arvexo-moduleinfo ${CMAKE_CURRENT_LIST_DIR}/../tools/gen/moduleinfo.cpp)
  target_link_libraries(arvexo-moduleinfo PRIVATE $<BUILD_INTERFACE:arvexo_vst3_abi> ${CMAKE_DL_LIBS})
  set_target_properties(arvexo-moduleinfo PROPERTIES EXPORT_NAME vst3-moduleinfo)
  add_executable(arvexo::vst3-moduleinfo ALIAS arvexo-moduleinfo)
  install(TARGETS arvexo-moduleinfo EXPORT arvexoTargets RUNTIME DESTINATION bin COMPONENT sdk)
endif()

# arvexo_vst3_moduleinfo(TARGET NAME BUNDLE_DIR)
# Describes the bundle BUNDLE_DIR (NAME.vst3) built by the shared-object target TARGET; the
# module's version is the calling project's (else its first class's).
function(arvexo_vst3_moduleinfo target name bundle_dir)
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND $<TARGET_FILE:arvexo::vst3-moduleinfo> $<TARGET_FILE:${target}>
            ${bundle_dir}/Contents/Resources/moduleinfo.json ${name} "${PROJECT_VERSION}"
    VERBATIM)
endfunction()
