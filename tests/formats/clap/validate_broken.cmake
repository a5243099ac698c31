# arvexo-host validate on a .clap file: it passes on Kelvo-Swivet, and on the deliberately
# broken classes (tests/broken) built as CLAP the check for what is broken fails while a
# neighbouring check passes.
set(broken_startup ${CMAKE_CURRENT_BINARY_DIR}/arvexo_startup/clap_Arvexo_Broken.cpp)
_arvexo_generate_startup(clap_Arvexo_Broken arvexo::broken::Product Arvexo-Broken ${broken_startup})
arvexo_clap_bundle(Arvexo-Broken NO_INSTALL
  SOURCES ${PROJECT_SOURCE_DIR}/tests/broken/classes.cpp ${broken_startup}
  DEPS arvexo_framework arvexo_param arvexo_bus arvexo_process arvexo_product)

add_test(NAME validate_clap_kelvo_swivet
  COMMAND arvexo-host validate $<TARGET_FILE:clap_Kelvo_Swivet> --seed 1 --jobs 2)
set_tests_properties(validate_clap_kelvo_swivet PROPERTIES LABELS "validate;clap")

set(clap_broken $<TARGET_FILE:clap_Arvexo_Broken>)
# clap_validate_expect(NAME ONLY FAILS PASSES [TEXT]): validate_clap_NAME on the broken classes.
function(clap_validate_expect name only fails passes)
  arvexo_validate_expect(clap_${name} ${clap_broken} "${only}" "${fails}" "${passes}" TEXT "${ARGN}"
    LABELS validate clap)
endfunction()
clap_validate_expect(broken_alloc "(rt-process|param-default-values) \\(Broken Alloc\\)"
  "rt-process (Broken Alloc)" "param-default-values (Broken Alloc)" "heap allocations")
if(NOT ARVEXO_SANITIZE)
  # Locks are counted in plain builds only (sanitizers keep their own lock interceptors).
  clap_validate_expect(broken_lock "(rt-process|param-default-values) \\(Broken Lock\\)"
    "rt-process (Broken Lock)" "param-default-values (Broken Lock)" "lock acquisitions inside process")
endif()
clap_validate_expect(broken_nan
  "(process-varying-sample-rates-and-block-sizes|param-conversions) \\(Broken NaN\\)"
  "process-varying-sample-rates-and-block-sizes (Broken NaN)" "param-conversions (Broken NaN)"
  "is not finite")
# A processor that throws inside process: the fault is contained and logged, the block fails.
clap_validate_expect(broken_big_block
  "(process-varying-sample-rates-and-block-sizes|param-conversions) \\(Broken Big Block\\)"
  "process-varying-sample-rates-and-block-sizes (Broken Big Block)"
  "param-conversions (Broken Big Block)" "panic in ClapPluginProcess")
clap_validate_expect(broken_blocks "(process-random-block-sizes|param-conversions) \\(Broken Blocks\\)"
  "process-random-block-sizes (Broken Blocks)" "param-conversions (Broken Blocks)")
clap_validate_expect(broken_state "(state-reproducibility-buffered|state-invalid-empty) \\(Broken State\\)"
  "state-reproducibility-buffered (Broken State)" "state-invalid-empty (Broken State)")
# Needs an X display; without one the test counts as skipped (exit code 77).
add_test(NAME validate_clap_broken_editor COMMAND sh -c "test -n \"$DISPLAY\" || exit 77; exec \"$0\" \"$@\""
  ${CMAKE_COMMAND} -DHOST=$<TARGET_FILE:arvexo-host> -DBUNDLE=${clap_broken}
  "-DONLY=(editor-gui|param-conversions) \\(Broken Editor\\)" "-DFAILS=editor-gui (Broken Editor)"
  "-DPASSES=param-conversions (Broken Editor)" "-DTEXT=0 windows in the parent" -P ${PROJECT_SOURCE_DIR}/tests/broken/expect.cmake)
set_tests_properties(validate_clap_broken_editor PROPERTIES LABELS "validate;clap" SKIP_RETURN_CODE 77)
