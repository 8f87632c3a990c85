# Runs RUNS libFuzzer rounds of FUZZER from a fixed seed over CORPUS, inputs up to MAX_LEN bytes.
# New inputs go to SCRATCH, never into the committed corpus.
if(NOT EXISTS ${FUZZER})
  message(FATAL_ERROR "${FUZZER} was not built")
endif()
file(REMOVE_RECURSE ${SCRATCH})
file(MAKE_DIRECTORY ${SCRATCH})
execute_process(
  COMMAND ${FUZZER} -runs=${RUNS} -seed=1 -max_len=${MAX_LEN} -rss_limit_mb=2048
          -artifact_prefix=${SCRATCH}/ ${SCRATCH} ${CORPUS}
  RESULT_VARIABLE fuzzed)
if(NOT fuzzed EQUAL 0)
  message(FATAL_ERROR "the fuzzer found a fault; the input is in ${SCRATCH}")
endif()
