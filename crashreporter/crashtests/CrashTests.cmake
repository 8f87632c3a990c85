# Real crashes: a helper program that arms the capture and crashes as told, and the tests that
# spawn it. Labelled "crash". Under AddressSanitizer the fatal signals are left to the SDK's
# handlers (the sanitizer would otherwise take them first and end the helper its own way), and
# the helper, which ends by crashing or by _exit, is not checked for leaks.
add_library(zozodcrashy SHARED ${CMAKE_CURRENT_SOURCE_DIR}/crashtests/lib/Crashy.cpp)
target_compile_options(zozodcrashy PRIVATE ${FARVIEW_WARNINGS})
target_link_options(zozodcrashy PRIVATE -Wl,--build-id=sha1)
# A library whose constructor faults or stalls when asked: one copy linked into the helper (its
# constructor runs while the helper loads; linked whether or not anything calls it), one the helper
# opens with dlopen.
add_library(zozodloadfault SHARED ${CMAKE_CURRENT_SOURCE_DIR}/crashtests/lib/LoadFault.cpp)
target_compile_definitions(zozodloadfault PRIVATE LOAD_FAULT_VARIABLE="ZOZOD_FAULT_AT_START")
add_library(zozoddlopenfault MODULE ${CMAKE_CURRENT_SOURCE_DIR}/crashtests/lib/LoadFault.cpp)
target_compile_definitions(zozoddlopenfault PRIVATE LOAD_FAULT_VARIABLE="ZOZOD_FAULT_IN_DLOPEN")
# Each copy calls its own functions (-Bsymbolic), never the other's of the same name.
foreach(library zozodloadfault zozoddlopenfault)
  target_compile_options(${library} PRIVATE ${FARVIEW_WARNINGS})
  target_link_options(${library} PRIVATE -Wl,--build-id=sha1 -Wl,-Bsymbolic)
endforeach()
add_executable(CrashHelper ${CMAKE_CURRENT_SOURCE_DIR}/testing/CrashHelper/main.cpp)
target_compile_options(CrashHelper PRIVATE ${FARVIEW_WARNINGS} -fno-omit-frame-pointer)
target_link_libraries(CrashHelper PRIVATE zozod zozodcrashy -Wl,--no-as-needed zozodloadfault
  -Wl,--as-needed)
target_compile_definitions(CrashHelper PRIVATE
  DLOPEN_FAULT_LIBRARY="$<TARGET_FILE:zozoddlopenfault>")
add_dependencies(CrashHelper zozoddlopenfault)
target_link_options(CrashHelper PRIVATE -Wl,--build-id=sha1)

file(GLOB crash_case_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/crashtests/*.cpp)
add_executable(zozod_crash_tests ${crash_case_sources})
target_compile_options(zozod_crash_tests PRIVATE ${FARVIEW_WARNINGS})
target_compile_definitions(zozod_crash_tests PRIVATE
  CRASH_HELPER_PATH="$<TARGET_FILE:CrashHelper>")
target_link_libraries(zozod_crash_tests PRIVATE zozod zozod_testing GTest::gtest GTest::gmock
  GTest::gtest_main)
add_dependencies(zozod_crash_tests CrashHelper)
add_test(NAME zozod_crash_tests COMMAND zozod_crash_tests)
set_tests_properties(zozod_crash_tests PROPERTIES LABELS crash TIMEOUT 600)
if(FARVIEW_SANITIZE)
  set_tests_properties(zozod_crash_tests PROPERTIES ENVIRONMENT
    "ASAN_OPTIONS=handle_segv=0:handle_sigbus=0:handle_sigfpe=0:handle_sigill=0:handle_abort=0:detect_leaks=0;UBSAN_OPTIONS=print_stacktrace=1")
endif()
