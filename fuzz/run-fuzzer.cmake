# Runs one fuzz target for RUNS inputs, starting from the corpus in CORPUS.
# New inputs go to WORK/new, which starts empty each time, so the checked-in
# corpus is never written; an input that fails is kept in WORK.
#   cmake -DFUZZER=... -DCORPUS=... -DWORK=... -DRUNS=N -P run-fuzzer.cmake
file(REMOVE_RECURSE ${WORK}/new)
file(MAKE_DIRECTORY ${WORK}/new)
execute_process(
  COMMAND ${FUZZER} -runs=${RUNS} -timeout=30 -artifact_prefix=${WORK}/ ${WORK}/new ${CORPUS}
  RESULT_VARIABLE status
  OUTPUT_VARIABLE log
  ERROR_VARIABLE log)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${log}\n${FUZZER} failed (${status}); the failing input is in ${WORK}")
endif()
# libFuzzer ends a complete run with "Done N runs in S second(s)".
string(REGEX MATCH "Done [0-9]+ runs in [0-9]+ second" done "${log}")
if(NOT done)
  message(FATAL_ERROR "${log}\n${FUZZER} ended before its last run")
endif()
message("${done}(s)")
