# Builds the clang libFuzzer binary and runs RUNS fuzzing rounds from a fixed seed over CORPUS.
# New inputs go to a scratch folder, never into the committed corpus.
execute_process(COMMAND ${CMAKE_COMMAND} --build ${BUILD_DIR} --target zozod_fuzzer_clang
  RESULT_VARIABLE built)
if(NOT built EQUAL 0)
  message(FATAL_ERROR "the clang fuzz build failed")
endif()
set(scratch ${FUZZ_BUILD}/fuzz-scratch)
file(REMOVE_RECURSE ${scratch})
file(MAKE_DIRECTORY ${scratch})
execute_process(
  COMMAND ${FUZZ_BUILD}/crashreporter/zozod_fuzzer -runs=${RUNS} -seed=1 -max_len=4096
          -rss_limit_mb=2048 -artifact_prefix=${scratch}/ ${scratch} ${CORPUS}
  RESULT_VARIABLE fuzzed)
if(NOT fuzzed EQUAL 0)
  message(FATAL_ERROR "the fuzzer found a fault; the input is in ${scratch}")
endif()
