# Shared build rules: every library globs its own folder, so adding a file needs no edit here.
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(GTest REQUIRED)

# ccache when installed (scripts/setup installs it): a second build on the same machine compiles
# only what changed. Paths below the source tree are hashed relative to it, so another clone or
# build folder of the same tree hits the same entries. Its depend mode reads the headers from the
# compiler's dependency file: a miss costs one compile, without a second pass of the preprocessor.
# A launcher given on the command line wins.
find_program(FARVIEW_CCACHE ccache)
if(FARVIEW_CCACHE AND NOT CMAKE_CXX_COMPILER_LAUNCHER AND NOT DEFINED ENV{FARVIEW_NO_CCACHE})
  set(farview_launcher ${CMAKE_COMMAND} -E env CCACHE_BASEDIR=${PROJECT_SOURCE_DIR} CCACHE_NOHASHDIR=1
    CCACHE_DEPEND=1 ${FARVIEW_CCACHE})
  set(CMAKE_C_COMPILER_LAUNCHER ${farview_launcher})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${farview_launcher})
endif()

# LLVM's linker when installed: it links the big test programs in a third of the CPU time of the
# default one (measured on app_tests: 1.7 s against 5.4 s). FARVIEW_LINKER=default keeps the default.
find_program(FARVIEW_LLD ld.lld)
set(FARVIEW_LINKER "lld" CACHE STRING "lld, or default for the toolchain's own linker")
if(FARVIEW_LLD AND FARVIEW_LINKER STREQUAL "lld")
  # A full-length build id, as the default linker writes it: the crash reporter names each image
  # by its first 16 bytes (lld's own default is 8).
  add_link_options(-fuse-ld=lld -Wl,--build-id=sha1)
endif()

# Only the shared libraries a program or library really calls are recorded as needed, as Debian's
# GCC does by default and its clang does not: the program's start then looks symbols up in the
# same short list of libraries whichever compiler built it. The sanitizer builds keep every library
# they are given (the AddressSanitizer build links the page engine's module in without calling it).
if(NOT FARVIEW_SANITIZE AND NOT FARVIEW_TSAN)
  add_link_options(-Wl,--as-needed)
endif()

set(FARVIEW_TEST_OPTIMIZATION "-O0" CACHE STRING "Optimisation of the test programs' own files")

set(FARVIEW_WARNINGS -Wall -Wextra -Werror -Wno-unused-parameter -Wno-missing-field-initializers)

# At -O3 GCC 12 reports overlapping copies, out-of-bounds moves and uninitialised reads inside the
# standard library's own string, vector and variant code (its known false positives with
# aggressive inlining); a Release build would fail on them. They stay errors at the default level.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  foreach(flag -Wno-restrict -Wno-array-bounds -Wno-maybe-uninitialized)
    list(APPEND FARVIEW_WARNINGS $<$<CONFIG:Release>:${flag}>)
  endforeach()
endif()

if(FARVIEW_SANITIZE)
  # Without UBSan's dynamic type check (vptr): it costs a quarter of the sanitizer build's compile
  # time for the libraries, and AddressSanitizer catches the freed or overrun objects that make
  # most of what it would find.
  add_compile_options(-fsanitize=address,undefined -fno-sanitize=vptr -fno-omit-frame-pointer
    -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined -fno-sanitize=vptr)
  # The sanitizers' instrumentation makes GCC 12 see uninitialised reads inside the standard
  # library (std::regex, std::variant) that do not exist; the normal build keeps the warning.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    list(APPEND FARVIEW_WARNINGS -Wno-maybe-uninitialized)
  endif()
endif()

if(FARVIEW_TSAN)
  if(FARVIEW_SANITIZE)
    message(FATAL_ERROR "FARVIEW_TSAN and FARVIEW_SANITIZE cannot be combined")
  endif()
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    # GCC 12 warns that std::atomic_thread_fence is not instrumented; no code here uses one.
    list(APPEND FARVIEW_WARNINGS -Wno-maybe-uninitialized -Wno-tsan)
  endif()
endif()

# Unity builds for the libraries and test programs: their files share the toolkit's (and
# GoogleTest's) templates, which one translation unit of several files instantiates and optimises
# once (a batch of six UI test files compiles in under half the time of the six alone; the
# libraries in 42 % of their CPU time file by file). A file that cannot share a unit
# with others sets SKIP_UNITY_BUILD_INCLUSION; FARVIEW_UNITY=OFF builds every file alone.
option(FARVIEW_UNITY "Compile the libraries and test programs in batches of files" ON)
# Test files are mostly GoogleTest's and the toolkit's headers, parsed once per batch: a batch of
# 16 compiles in about four fifths of the CPU time of two batches of 8. Batches of 16 library files
# and 32 test files build the whole tree with a tenth less CPU than 8 and 16.
set(FARVIEW_TEST_UNITY_BATCH 32 CACHE STRING "Files per batch of a test program")
set(FARVIEW_LIBRARY_UNITY_BATCH 16 CACHE STRING "Files per batch of a library")

# farview_unity(TARGET DIR file...): batches for TARGET, the files (paths below DIR) left alone.
# GCC takes a batch's files for headers and would report their file-local types used in their own
# classes (-Wsubobject-linkage), which is only a fault in a real header.
function(farview_unity target dir)
  set_target_properties(${target} PROPERTIES UNITY_BUILD ${FARVIEW_UNITY} UNITY_BUILD_BATCH_SIZE ${FARVIEW_LIBRARY_UNITY_BATCH})
  if(FARVIEW_UNITY AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
  endif()
  foreach(file IN LISTS ARGN)
    set_source_files_properties(${dir}/${file} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
  endforeach()
endfunction()

# farview_pkg(NAME module...) makes an imported target PkgConfig::NAME from pkg-config modules.
function(farview_pkg name)
  if(NOT TARGET PkgConfig::${name})
    pkg_check_modules(${name} REQUIRED IMPORTED_TARGET GLOBAL ${ARGN})
  endif()
endfunction()

# Libraries the program opens when a feature first needs them (base/LazyLibrary.h) are not linked:
# farview_headers(NAME target) makes an interface target with only `target`'s include directories,
# compile options and definitions, for the code that calls them through their forwarders.
function(farview_headers name target)
  add_library(${name} INTERFACE)
  foreach(property INCLUDE_DIRECTORIES COMPILE_OPTIONS COMPILE_DEFINITIONS)
    get_target_property(values ${target} INTERFACE_${property})
    if(values)
      set_property(TARGET ${name} PROPERTY INTERFACE_${property} ${values})
    endif()
  endforeach()
endfunction()

# farview_soname(VAR library_file): the name a shared library declares for itself (its SONAME),
# under which the program opens it: the ABI the build compiled against, whatever the file is called.
function(farview_soname var file)
  execute_process(COMMAND ${CMAKE_OBJDUMP} -p ${file} OUTPUT_VARIABLE dump RESULT_VARIABLE failed)
  string(REGEX MATCH "SONAME +([^ \n]+)" match "${dump}")
  if(failed OR NOT CMAKE_MATCH_1)
    message(FATAL_ERROR "No SONAME in ${file}")
  endif()
  set(${var} ${CMAKE_MATCH_1} PARENT_SCOPE)
endfunction()

# farview_library(NAME DIR dir [INCLUDE dir] [SHARED] [DEPS target...] [EXCLUDE regex...]
#                 [ALONE file...])
# Builds every .cpp/.c under DIR except tests (*Test.cpp) and main.cpp, in batches (FARVIEW_UNITY)
# except the ALONE files (paths below DIR), whose file-local names clash with another file's.
function(farview_library name)
  cmake_parse_arguments(L "SHARED" "DIR;INCLUDE" "DEPS;EXCLUDE;ALONE" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${L_DIR}/*.cpp ${L_DIR}/*.c)
  list(FILTER sources EXCLUDE REGEX "(Test|Tests|TestMain)\\.cpp$")
  list(FILTER sources EXCLUDE REGEX "/main\\.cpp$")
  foreach(pattern IN LISTS L_EXCLUDE)
    list(FILTER sources EXCLUDE REGEX "${pattern}")
  endforeach()
  if(NOT L_INCLUDE)
    set(L_INCLUDE ${L_DIR})
  endif()
  if(NOT sources)
    # A library whose sources are not written yet still carries its headers and dependencies.
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${L_INCLUDE})
    target_link_libraries(${name} INTERFACE ${L_DEPS} Threads::Threads)
    return()
  endif()
  if(L_SHARED)
    add_library(${name} SHARED ${sources})
  else()
    add_library(${name} STATIC ${sources})
  endif()
  target_include_directories(${name} PUBLIC ${L_INCLUDE})
  target_compile_options(${name} PRIVATE ${FARVIEW_WARNINGS})
  target_link_libraries(${name} PUBLIC ${L_DEPS} Threads::Threads)
  farview_unity(${name} ${L_DIR} ${L_ALONE})
endfunction()

# farview_tests(NAME DIR dir [LABELS label...] [DEPS target...] [ENV var=value...]
#               [EXCLUDE regex...] [INCLUDE regex...] [ALONE file...] [SHARDS n])
# One test executable from every *Test.cpp under DIR, except paths matching an EXCLUDE regex
# (and, with INCLUDE, only the paths matching one of its regexes),
# compiled in batches (FARVIEW_UNITY) except the ALONE files (paths below DIR), whose file-local
# names clash with another file's. SHARDS splits a long program's tests into n ctest entries
# (NAME_1 ... NAME_n, each with its own data folder) that run side by side.
function(farview_tests name)
  cmake_parse_arguments(T "" "DIR;TIMEOUT;SHARDS" "DEPS;LABELS;ENV;EXCLUDE;INCLUDE;ALONE" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${T_DIR}/*Test.cpp)
  foreach(pattern IN LISTS T_EXCLUDE)
    list(FILTER sources EXCLUDE REGEX "${pattern}")
  endforeach()
  if(T_INCLUDE)
    list(JOIN T_INCLUDE "|" included)
    list(FILTER sources INCLUDE REGEX "${included}")
  endif()
  if(NOT sources)
    return()
  endif()
  add_executable(${name} ${sources})
  # Test code only drives the code under test, which keeps the build's optimisation: unoptimised it
  # compiles in half the time under the sanitizers (a fifth less with GCC).
  target_compile_options(${name} PRIVATE ${FARVIEW_WARNINGS} ${FARVIEW_TEST_OPTIMIZATION})
  if(FARVIEW_FUZZ)
    # libFuzzer's coverage counters serve only the code a fuzzer links; in the test programs' own
    # files they cost a fifth of their compile time and slow every test.
    target_compile_options(${name} PRIVATE -fno-sanitize=fuzzer-no-link)
  endif()
  farview_unity(${name} ${T_DIR} ${T_ALONE})
  set_target_properties(${name} PROPERTIES UNITY_BUILD_BATCH_SIZE ${FARVIEW_TEST_UNITY_BATCH})
  target_link_libraries(${name} PRIVATE ${T_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
  if(NOT T_LABELS)
    set(T_LABELS unit)
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  if("e2e" IN_LIST T_LABELS)
    # No accessibility bridge: it keeps a bus connection (and GLib strings) the leak checker
    # would report, and nothing here reads it.
    list(APPEND T_ENV "NO_AT_BRIDGE=1")
  endif()
  if(FARVIEW_SANITIZE)
    if("e2e" IN_LIST T_LABELS)
      # No leak check at the exit of these programs and of the programs they start: every one of
      # them runs GTK, WebKit and the GL driver, whose threads come and go as the process ends,
      # and the leak checker's own stop-the-world thread now and then crashes on one of them
      # ("Tracer caught signal 11" after the work had passed). The one test that looks for leaks
      # in the program a user starts turns it back on for that program (HomeWindowTest); the unit
      # tests keep theirs.
      list(APPEND T_ENV "LSAN_OPTIONS=detect_leaks=0:suppressions=${PROJECT_SOURCE_DIR}/cmake/lsan-e2e.supp:print_suppressions=0")
      list(APPEND T_ENV "UBSAN_OPTIONS=print_stacktrace=1")
    else()
      list(APPEND T_ENV "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/cmake/lsan.supp:print_suppressions=0")
    endif()
  endif()
  if(FARVIEW_TSAN)
    # The crash reporter's tests crash on purpose and check what its own handlers make of it.
    set(farview_tsan_signals "handle_segv=0:handle_sigbus=0:handle_sigfpe=0:handle_sigill=0:handle_abort=0")
    list(APPEND T_ENV
      "TSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/cmake/tsan.supp:halt_on_error=1:second_deadlock_stack=1:${farview_tsan_signals}")
  endif()
  # From the build root: sources compiled through ccache with a base directory see __FILE__
  # relative to it, and tests find their stored images from __FILE__. Whatever a test leaves in
  # the app's container stays in the build tree, never in the user's. The X servers of the
  # end-to-end tests are private (Xvfb picks a free display itself), so they run side by side too.
  if(NOT T_SHARDS OR T_SHARDS LESS 2)
    add_test(NAME ${name} COMMAND ${name} WORKING_DIRECTORY ${CMAKE_BINARY_DIR})
    set_tests_properties(${name} PROPERTIES LABELS "${T_LABELS}" TIMEOUT ${T_TIMEOUT} ENVIRONMENT
      "SDL_AUDIODRIVER=dummy;SDL_VIDEODRIVER=dummy;${T_ENV};FARVIEW_HOME=${CMAKE_BINARY_DIR}/test-home/${name}")
    return()
  endif()
  foreach(shard RANGE 1 ${T_SHARDS})
    math(EXPR index "${shard} - 1")
    add_test(NAME ${name}_${shard} COMMAND ${name} WORKING_DIRECTORY ${CMAKE_BINARY_DIR})
    set_tests_properties(${name}_${shard} PROPERTIES LABELS "${T_LABELS}" TIMEOUT ${T_TIMEOUT}
      ENVIRONMENT "SDL_AUDIODRIVER=dummy;SDL_VIDEODRIVER=dummy;${T_ENV};GTEST_TOTAL_SHARDS=${T_SHARDS};GTEST_SHARD_INDEX=${index};FARVIEW_HOME=${CMAKE_BINARY_DIR}/test-home/${name}_${shard}")
  endforeach()
endfunction()
