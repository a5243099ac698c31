# arvexo-host validate on a .lv2 bundle: it passes on Kelvo-Swivet, and on the deliberately
# broken classes (tests/broken) built as LV2 (with a UI) the check for what is broken fails while a
# neighbouring check passes.
set(broken_startup ${CMAKE_CURRENT_BINARY_DIR}/arvexo_startup/lv2_Arvexo_Broken.cpp)
_arvexo_generate_startup(lv2_Arvexo_Broken arvexo::broken::Product Arvexo-Broken ${broken_startup})
arvexo_lv2_bundle(Arvexo-Broken NO_INSTALL
  SOURCES ${PROJECT_SOURCE_DIR}/tests/broken/classes.cpp ${broken_startup}
  DEPS arvexo_framework arvexo_param arvexo_bus arvexo_process arvexo_product)

# The editor check needs an X display; without one it is skipped and the run still passes.
add_test(NAME validate_lv2_kelvo_swivet
  COMMAND arvexo-host validate ${KELVO_LV2_BUNDLE} --seed 1 --jobs 2)
set_tests_properties(validate_lv2_kelvo_swivet PROPERTIES LABELS "validate;lv2")

set(lv2_broken ${Arvexo-Broken_LV2_DIR})
# lv2_validate_expect(NAME ONLY FAILS PASSES [TEXT]): validate_lv2_NAME on the broken classes.
function(lv2_validate_expect name only fails passes)
  arvexo_validate_expect(lv2_${name} ${lv2_broken} "${only}" "${fails}" "${passes}" TEXT "${ARGN}"
    LABELS validate lv2)
endfunction()
lv2_validate_expect(broken_alloc "(rt-process|lifecycle-repeated) \\(Broken Alloc\\)"
  "rt-process (Broken Alloc)" "lifecycle-repeated (Broken Alloc)" "heap allocations")
if(NOT ARVEXO_SANITIZE)
  lv2_validate_expect(broken_lock "(rt-process|lifecycle-repeated) \\(Broken Lock\\)"
    "rt-process (Broken Lock)" "lifecycle-repeated (Broken Lock)" "lock acquisitions inside process")
endif()
lv2_validate_expect(broken_nan "(lifecycle-repeated|state-restore-fresh) \\(Broken NaN\\)"
  "lifecycle-repeated (Broken NaN)" "state-restore-fresh (Broken NaN)" "NaN")
lv2_validate_expect(broken_blocks "(process-block-sizes|state-restore-fresh) \\(Broken Blocks\\)"
  "process-block-sizes (Broken Blocks)" "state-restore-fresh (Broken Blocks)" "differ from runs of")
lv2_validate_expect(broken_state "(state-restore-fresh|process-block-sizes) \\(Broken State\\)"
  "state-restore-fresh (Broken State)" "process-block-sizes (Broken State)" "saves other bytes")
# Needs an X display; without one the test counts as skipped (exit code 77).
add_test(NAME validate_lv2_broken_editor COMMAND sh -c "test -n \"$DISPLAY\" || exit 77; exec \"$0\" \"$@\""
  ${CMAKE_COMMAND} -DHOST=$<TARGET_FILE:arvexo-host> -DBUNDLE=${lv2_broken}
  "-DONLY=(editor-ui|lifecycle-repeated) \\(Broken Editor\\)" "-DFAILS=editor-ui (Broken Editor)"
  "-DPASSES=lifecycle-repeated (Broken Editor)" "-DTEXT=gave no widget" -P ${PROJECT_SOURCE_DIR}/tests/broken/expect.cmake)
set_tests_properties(validate_lv2_broken_editor PROPERTIES LABELS "validate;lv2" SKIP_RETURN_CODE 77)

# The boundary check on two plain LV2 gains: one applies its port from the start of a run,
# the other a run late.
set(late_dir ${CMAKE_BINARY_DIR}/bundles/Arvexo-Late.lv2)
add_library(lv2_arvexo_late MODULE late/late.cpp)
target_link_libraries(lv2_arvexo_late PRIVATE PkgConfig::LV2)
set_target_properties(lv2_arvexo_late PROPERTIES PREFIX "" OUTPUT_NAME late LIBRARY_OUTPUT_DIRECTORY ${late_dir})
add_custom_command(TARGET lv2_arvexo_late POST_BUILD
  COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_CURRENT_SOURCE_DIR}/late/manifest.ttl
          ${CMAKE_CURRENT_SOURCE_DIR}/late/late.ttl ${late_dir}
  VERBATIM)
add_test(NAME validate_lv2_late_port
  COMMAND ${CMAKE_COMMAND} -DHOST=$<TARGET_FILE:arvexo-host> -DBUNDLE=${late_dir}
          "-DONLY=^automation-block-boundary" "-DFAILS=automation-block-boundary (Late Gain)"
          "-DPASSES=automation-block-boundary (Gain)" "-DTEXT=did not take effect at the first sample"
          -P ${PROJECT_SOURCE_DIR}/tests/broken/expect.cmake)
set_tests_properties(validate_lv2_late_port PROPERTIES LABELS "validate;lv2")
