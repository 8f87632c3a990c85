# Fuzz targets, shared by every library that decodes outside input.
#
# farview_fuzz_target(NAME SOURCES src... DEPS target... CORPUS dir [MUTATIONS n] [RUNS n]
#                     [MAX_LEN n])
# Each target is a file defining LLVMFuzzerTestOneInput (and optionally LLVMFuzzerInitialize).
# Every build replays its seed corpus and a fixed set of mutations of it (NAME_fuzz_replay, a unit
# test). Where clang is installed, one clang sub-build (farview_fuzzers_clang, not part of `all`)
# builds every target as a libFuzzer binary; the ctest NAME_fuzz_libfuzzer runs RUNS rounds of it
# from a fixed seed. A clang build configured with -DFARVIEW_FUZZ=ON builds the libFuzzer binaries
# (target farview_fuzzers) and nothing of the replay.
option(FARVIEW_FUZZ "Build the libFuzzer binaries (clang only)" OFF)
set(FARVIEW_FUZZ_DIR ${CMAKE_CURRENT_LIST_DIR}/fuzz)

if(FARVIEW_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "FARVIEW_FUZZ needs clang")
  endif()
  add_custom_target(farview_fuzzers)
else()
  find_program(FARVIEW_CLANG_C clang)
  find_program(FARVIEW_CLANG_CXX clang++)
  if(FARVIEW_CLANG_C AND FARVIEW_CLANG_CXX)
    include(ExternalProject)
    set(FARVIEW_FUZZ_BUILD ${CMAKE_BINARY_DIR}/fuzz-clang)
    # Coverage instrumentation everywhere, AddressSanitizer and UBSan through FARVIEW_SANITIZE.
    ExternalProject_Add(farview_fuzzers_clang
      SOURCE_DIR ${PROJECT_SOURCE_DIR}
      BINARY_DIR ${FARVIEW_FUZZ_BUILD}
      CMAKE_ARGS -G ${CMAKE_GENERATOR}
                 -DCMAKE_C_COMPILER=${FARVIEW_CLANG_C} -DCMAKE_CXX_COMPILER=${FARVIEW_CLANG_CXX}
                 -DCMAKE_BUILD_TYPE=RelWithDebInfo -DFARVIEW_FUZZ=ON -DFARVIEW_SANITIZE=ON
                 -DFARVIEW_BENCHMARKS=OFF -DCMAKE_C_FLAGS=-fsanitize=fuzzer-no-link
                 -DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link
      BUILD_COMMAND ${CMAKE_COMMAND} --build ${FARVIEW_FUZZ_BUILD} --target farview_fuzzers
      BUILD_ALWAYS TRUE
      INSTALL_COMMAND ""
      EXCLUDE_FROM_ALL TRUE)
    # One build serves every libFuzzer test; they wait for it instead of racing to start it.
    add_test(NAME farview_fuzzers_build
      COMMAND ${CMAKE_COMMAND} --build ${CMAKE_BINARY_DIR} --target farview_fuzzers_clang)
    set_tests_properties(farview_fuzzers_build PROPERTIES LABELS fuzz TIMEOUT 2400
      FIXTURES_SETUP farview_fuzzers)
  endif()
endif()

function(farview_fuzz_target name)
  cmake_parse_arguments(F "" "CORPUS;MUTATIONS;RUNS;MAX_LEN" "SOURCES;DEPS" ${ARGN})
  if(NOT F_MUTATIONS)
    set(F_MUTATIONS 20000)
  endif()
  if(NOT F_RUNS)
    set(F_RUNS 30000)
  endif()
  if(NOT F_MAX_LEN)
    set(F_MAX_LEN 4096)
  endif()
  if(FARVIEW_FUZZ)
    add_executable(${name}_fuzzer ${F_SOURCES})
    target_compile_options(${name}_fuzzer PRIVATE ${FARVIEW_WARNINGS})
    target_link_libraries(${name}_fuzzer PRIVATE ${F_DEPS})
    target_link_options(${name}_fuzzer PRIVATE -fsanitize=fuzzer)
    set_target_properties(${name}_fuzzer PROPERTIES RUNTIME_OUTPUT_DIRECTORY
      ${CMAKE_BINARY_DIR}/fuzzers)
    add_dependencies(farview_fuzzers ${name}_fuzzer)
    return()
  endif()
  add_executable(${name}_fuzz_replay ${F_SOURCES} ${FARVIEW_FUZZ_DIR}/FuzzReplayMain.cpp)
  target_compile_options(${name}_fuzz_replay PRIVATE ${FARVIEW_WARNINGS})
  target_link_libraries(${name}_fuzz_replay PRIVATE ${F_DEPS})
  add_test(NAME ${name}_fuzz_replay COMMAND ${name}_fuzz_replay ${F_CORPUS} ${F_MUTATIONS})
  set(replay_env "FARVIEW_HOME=${CMAKE_BINARY_DIR}/test-home/${name}_fuzz_replay")
  if(FARVIEW_SANITIZE)
    list(APPEND replay_env "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/cmake/lsan.supp:print_suppressions=0")
  endif()
  set_tests_properties(${name}_fuzz_replay PROPERTIES LABELS "unit;fuzz" TIMEOUT 300
    ENVIRONMENT "${replay_env}")
  if(TARGET farview_fuzzers_clang)
    add_test(NAME ${name}_fuzz_libfuzzer
      COMMAND ${CMAKE_COMMAND} -DFUZZER=${FARVIEW_FUZZ_BUILD}/fuzzers/${name}_fuzzer
              -DSCRATCH=${FARVIEW_FUZZ_BUILD}/scratch/${name} -DCORPUS=${F_CORPUS}
              -DRUNS=${F_RUNS} -DMAX_LEN=${F_MAX_LEN} -P ${FARVIEW_FUZZ_DIR}/RunLibFuzzer.cmake)
    set_tests_properties(${name}_fuzz_libfuzzer PROPERTIES LABELS fuzz TIMEOUT 1200
      FIXTURES_REQUIRED farview_fuzzers
      ENVIRONMENT "FARVIEW_HOME=${FARVIEW_FUZZ_BUILD}/test-home/${name}")
  endif()
endfunction()
