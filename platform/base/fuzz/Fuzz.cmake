# The fuzz target over the property-list and keyed-archive readers.
farview_fuzz_target(plist SOURCES ${CMAKE_CURRENT_LIST_DIR}/PropertyListFuzzer.cpp
  DEPS farview_base CORPUS ${CMAKE_CURRENT_LIST_DIR}/corpus)
