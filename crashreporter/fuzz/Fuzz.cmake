# The fuzz target over everything the SDK decodes from outside.
farview_fuzz_target(zozod SOURCES ${CMAKE_CURRENT_LIST_DIR}/JceFuzzer.cpp DEPS zozod
  CORPUS ${CMAKE_CURRENT_LIST_DIR}/corpus)
# A collector's reply as it arrives, and the files the SDK reads back at launch.
farview_fuzz_target(zozod_reply SOURCES ${CMAKE_CURRENT_LIST_DIR}/ReplyFuzzer.cpp DEPS zozod
  CORPUS ${CMAKE_CURRENT_LIST_DIR}/reply-corpus)
farview_fuzz_target(zozod_storage SOURCES ${CMAKE_CURRENT_LIST_DIR}/StorageFuzzer.cpp DEPS zozod
  CORPUS ${CMAKE_CURRENT_LIST_DIR}/storage-corpus MAX_LEN 8192)
# Raw crash reports left by a crashed process, read at the next launch.
farview_fuzz_target(zozod_raw_report SOURCES ${CMAKE_CURRENT_LIST_DIR}/RawReportFuzzer.cpp DEPS zozod
  CORPUS ${CMAKE_CURRENT_LIST_DIR}/raw-corpus MAX_LEN 65536)
