# The fuzz target over everything the SDK decodes from outside (fuzz/JceFuzzer.cpp).
#
# Every build replays the seed corpus and a fixed set of mutations of it (zozod_fuzz_replay, a
# unit test). Where clang is installed, the same target is also built as a libFuzzer binary by a
# clang sub-build (zozod_fuzzer_clang, not part of `all`); the ctest zozod_fuzz_libfuzzer builds
# it and runs a fixed number of fuzzing rounds from a fixed seed. A clang build configured with
# -DFARVIEW_FUZZ=ON builds zozod_fuzzer directly.
option(FARVIEW_FUZZ "Build the libFuzzer binary zozod_fuzzer (clang only)" OFF)
set(zozod_fuzz_dir ${CMAKE_CURRENT_LIST_DIR})

add_executable(zozod_fuzz_replay ${zozod_fuzz_dir}/JceFuzzer.cpp ${zozod_fuzz_dir}/FuzzReplayMain.cpp)
target_compile_options(zozod_fuzz_replay PRIVATE ${FARVIEW_WARNINGS})
target_link_libraries(zozod_fuzz_replay PRIVATE zozod)
add_test(NAME zozod_fuzz_replay COMMAND zozod_fuzz_replay ${zozod_fuzz_dir}/corpus 20000)
set_tests_properties(zozod_fuzz_replay PROPERTIES LABELS "unit;fuzz" TIMEOUT 300)

if(FARVIEW_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "FARVIEW_FUZZ needs clang")
  endif()
  add_executable(zozod_fuzzer ${zozod_fuzz_dir}/JceFuzzer.cpp)
  target_compile_options(zozod_fuzzer PRIVATE ${FARVIEW_WARNINGS})
  target_link_libraries(zozod_fuzzer PRIVATE zozod)
  target_link_options(zozod_fuzzer PRIVATE -fsanitize=fuzzer)
else()
  find_program(FARVIEW_CLANG_C clang)
  find_program(FARVIEW_CLANG_CXX clang++)
  if(FARVIEW_CLANG_C AND FARVIEW_CLANG_CXX)
    include(ExternalProject)
    set(zozod_fuzz_build ${CMAKE_BINARY_DIR}/fuzz-clang)
    # Coverage instrumentation everywhere, AddressSanitizer and UBSan through FARVIEW_SANITIZE.
    ExternalProject_Add(zozod_fuzzer_clang
      SOURCE_DIR ${PROJECT_SOURCE_DIR}
      BINARY_DIR ${zozod_fuzz_build}
      CMAKE_ARGS -G ${CMAKE_GENERATOR}
                 -DCMAKE_C_COMPILER=${FARVIEW_CLANG_C} -DCMAKE_CXX_COMPILER=${FARVIEW_CLANG_CXX}
                 -DCMAKE_BUILD_TYPE=RelWithDebInfo -DFARVIEW_FUZZ=ON -DFARVIEW_SANITIZE=ON
                 -DFARVIEW_BENCHMARKS=OFF -DCMAKE_C_FLAGS=-fsanitize=fuzzer-no-link
                 -DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link
      BUILD_COMMAND ${CMAKE_COMMAND} --build ${zozod_fuzz_build} --target zozod_fuzzer
      BUILD_ALWAYS TRUE
      INSTALL_COMMAND ""
      EXCLUDE_FROM_ALL TRUE)
    add_test(NAME zozod_fuzz_libfuzzer
      COMMAND ${CMAKE_COMMAND} -DBUILD_DIR=${CMAKE_BINARY_DIR} -DFUZZ_BUILD=${zozod_fuzz_build}
              -DCORPUS=${zozod_fuzz_dir}/corpus -DRUNS=30000
              -P ${zozod_fuzz_dir}/RunLibFuzzer.cmake)
    set_tests_properties(zozod_fuzz_libfuzzer PROPERTIES LABELS fuzz TIMEOUT 1200)
  endif()
endif()
