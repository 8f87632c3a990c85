# The fuzz target over the property-list and keyed-archive readers.
farview_fuzz_target(plist SOURCES ${CMAKE_CURRENT_LIST_DIR}/PropertyListFuzzer.cpp
  DEPS farview_base CORPUS ${CMAKE_CURRENT_LIST_DIR}/corpus)
# The fuzz target over the store's file check, with sound and damaged store files.
farview_fuzz_target(store_file SOURCES ${CMAKE_CURRENT_LIST_DIR}/StoreFileFuzzer.cpp
  DEPS farview_base PkgConfig::LMDB CORPUS ${CMAKE_CURRENT_LIST_DIR}/store-corpus
  MAX_LEN 131072 MUTATIONS 5000 RUNS 10000)
