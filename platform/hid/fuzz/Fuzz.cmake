# The fuzz target over the BlueZ object-tree reader (what another process sends us).
farview_fuzz_target(bluez_objects SOURCES ${CMAKE_CURRENT_LIST_DIR}/ObjectTreeFuzzer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../BlueZObjects.cpp
  DEPS farview_base PkgConfig::GIO CORPUS ${CMAKE_CURRENT_LIST_DIR}/corpus)
target_include_directories(bluez_objects_fuzz_objects PRIVATE ${CMAKE_CURRENT_LIST_DIR}/../..)
