# Runs `arvexo-host info` on a bundle within a time limit and checks the start-up outcome:
#   cmake -DHOST=... -DBUNDLE=... -DCLASSES=n -DUNREGISTERED=ON|OFF -P startup_expect.cmake
# The bundle must answer (no hang) with CLASSES classes; the line that says the library has
# no start-up registration must appear exactly once when UNREGISTERED is on, never otherwise.
execute_process(
  COMMAND ${HOST} info ${BUNDLE}
  TIMEOUT 20
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
message("${out}${err}")
set(problems "")
if(NOT rc EQUAL 0)
  list(APPEND problems "arvexo-host info ended with ${rc}")
endif()
string(FIND "${out}" "Classes: ${CLASSES}\n" at)
if(at EQUAL -1)
  list(APPEND problems "expected \"Classes: ${CLASSES}\"")
endif()
set(line "arvexo: no product registered: the library has no start-up registration")
string(REGEX MATCHALL "${line}" found "${err}")
list(LENGTH found count)
if(UNREGISTERED AND NOT count EQUAL 1)
  list(APPEND problems "expected the no-registration line once on standard error, got it ${count} times")
elseif(NOT UNREGISTERED AND NOT count EQUAL 0)
  list(APPEND problems "a registered bundle printed the no-registration line")
endif()
if(problems)
  message(FATAL_ERROR "${problems}")
endif()
