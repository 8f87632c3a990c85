# The fuzz target over the BlueZ object-tree reader (what another process sends us).
farview_fuzz_target(bluez_objects SOURCES ${CMAKE_CURRENT_LIST_DIR}/ObjectTreeFuzzer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../BlueZObjects.cpp
  DEPS farview_base PkgConfig::GIO CORPUS ${CMAKE_CURRENT_LIST_DIR}/corpus)
foreach(target bluez_objects_fuzz_replay bluez_objects_fuzzer)
  if(TARGET ${target})
    target_include_directories(${target} PRIVATE ${CMAKE_CURRENT_LIST_DIR}/../..)
  endif()
endforeach()
