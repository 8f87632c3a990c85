# Fuzz targets, shared by every library that decodes outside input.
#
# farview_fuzz_target(NAME SOURCES src... DEPS target... CORPUS dir [MUTATIONS n] [RUNS n]
#                     [MAX_LEN n])
# Each target is a file defining LLVMFuzzerTestOneInput (and optionally LLVMFuzzerInitialize).
# Every build replays its seed corpus and a fixed set of mutations of it (NAME_fuzz_replay, a unit
# test, label "replay"). A clang build configured with -DFARVIEW_FUZZ=ON (with FARVIEW_SANITIZE, as
# `make fuzz` and CI configure it) also builds every target as a libFuzzer binary, beside the
# tests of the same build; the ctest NAME_fuzz_libfuzzer (label "fuzz") runs RUNS rounds of it
# from a fixed seed.
option(FARVIEW_FUZZ "Also build the libFuzzer binaries and their rounds (clang only)" OFF)
set(FARVIEW_FUZZ_DIR ${CMAKE_CURRENT_LIST_DIR}/fuzz)

if(FARVIEW_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "FARVIEW_FUZZ needs clang (-DCMAKE_CXX_COMPILER=clang++)")
  endif()
  # Coverage feedback for libFuzzer in every object; only the fuzzer binaries link its main.
  add_compile_options(-fsanitize=fuzzer-no-link)
  add_custom_target(farview_fuzzers)
endif()

function(farview_fuzz_target name)
  cmake_parse_arguments(F "" "CORPUS;MUTATIONS;RUNS;MAX_LEN" "SOURCES;DEPS" ${ARGN})
  if(NOT F_MUTATIONS)
    set(F_MUTATIONS 20000)
  endif()
  # 30,000 rounds by default; a target whose every input costs milliseconds (a store file opened,
  # a page message through the whole app, a picture through the renderer) asks for fewer.
  if(NOT F_RUNS)
    set(F_RUNS 30000)
  endif()
  if(NOT F_MAX_LEN)
    set(F_MAX_LEN 4096)
  endif()
  # The target's files are compiled once, for the replay program and the libFuzzer binary alike.
  add_library(${name}_fuzz_objects OBJECT ${F_SOURCES})
  target_compile_options(${name}_fuzz_objects PRIVATE ${FARVIEW_WARNINGS})
  target_link_libraries(${name}_fuzz_objects PRIVATE ${F_DEPS})
  if(NOT TARGET farview_fuzz_replay_main)
    add_library(farview_fuzz_replay_main OBJECT ${FARVIEW_FUZZ_DIR}/FuzzReplayMain.cpp)
    target_compile_options(farview_fuzz_replay_main PRIVATE ${FARVIEW_WARNINGS})
  endif()
  add_executable(${name}_fuzz_replay $<TARGET_OBJECTS:${name}_fuzz_objects>
    $<TARGET_OBJECTS:farview_fuzz_replay_main>)
  target_link_libraries(${name}_fuzz_replay PRIVATE ${F_DEPS})
  add_test(NAME ${name}_fuzz_replay COMMAND ${name}_fuzz_replay ${F_CORPUS} ${F_MUTATIONS})
  set(replay_env "FARVIEW_HOME=${CMAKE_BINARY_DIR}/test-home/${name}_fuzz_replay")
  if(FARVIEW_SANITIZE)
    list(APPEND replay_env "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/cmake/lsan.supp:print_suppressions=0")
  endif()
  set_tests_properties(${name}_fuzz_replay PROPERTIES LABELS "unit;replay" TIMEOUT 300
    ENVIRONMENT "${replay_env}")
  if(NOT FARVIEW_FUZZ)
    return()
  endif()
  add_executable(${name}_fuzzer $<TARGET_OBJECTS:${name}_fuzz_objects>)
  target_link_libraries(${name}_fuzzer PRIVATE ${F_DEPS})
  target_link_options(${name}_fuzzer PRIVATE -fsanitize=fuzzer)
  set_target_properties(${name}_fuzzer PROPERTIES RUNTIME_OUTPUT_DIRECTORY
    ${CMAKE_BINARY_DIR}/fuzzers)
  add_dependencies(farview_fuzzers ${name}_fuzzer)
  add_test(NAME ${name}_fuzz_libfuzzer
    COMMAND ${CMAKE_COMMAND} -DFUZZER=$<TARGET_FILE:${name}_fuzzer>
            -DSCRATCH=${CMAKE_BINARY_DIR}/fuzz-scratch/${name} -DCORPUS=${F_CORPUS}
            -DRUNS=${F_RUNS} -DMAX_LEN=${F_MAX_LEN} -P ${FARVIEW_FUZZ_DIR}/RunLibFuzzer.cmake)
  set(fuzz_env "FARVIEW_HOME=${CMAKE_BINARY_DIR}/test-home/${name}_fuzzer")
  if(FARVIEW_SANITIZE)
    list(APPEND fuzz_env "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/cmake/lsan.supp:print_suppressions=0")
  endif()
  set_tests_properties(${name}_fuzz_libfuzzer PROPERTIES LABELS fuzz TIMEOUT 1200
    ENVIRONMENT "${fuzz_env}")
endfunction()
