# arvexo_validate_expect(NAME BUNDLE ONLY FAILS PASSES [TEXT text] [TIMEOUT s] [LABELS ...])
# adds the test validate_NAME: `arvexo-host validate BUNDLE --only ONLY` must fail exactly the
# checks in FAILS and pass those in PASSES (comma-separated), and print TEXT where given, as
# tests/broken/expect.cmake judges it.
function(arvexo_validate_expect name bundle only fails passes)
  cmake_parse_arguments(V "" "TEXT;TIMEOUT" "LABELS" ${ARGN})
  set(args -DHOST=$<TARGET_FILE:arvexo-host> -DBUNDLE=${bundle} -DONLY=${only}
           -DFAILS=${fails} -DPASSES=${passes})
  if(V_TEXT)
    list(APPEND args "-DTEXT=${V_TEXT}")
  endif()
  if(V_TIMEOUT)
    list(APPEND args -DTIMEOUT=${V_TIMEOUT})
  endif()
  add_test(NAME validate_${name}
    COMMAND ${CMAKE_COMMAND} ${args} -P ${PROJECT_SOURCE_DIR}/tests/broken/expect.cmake)
  if(NOT V_LABELS)
    set(V_LABELS validate)
  endif()
  set_tests_properties(validate_${name} PROPERTIES LABELS "${V_LABELS}")
endfunction()
