# The fuzz target over everything the SDK decodes from outside.
farview_fuzz_target(zozod SOURCES ${CMAKE_CURRENT_LIST_DIR}/JceFuzzer.cpp DEPS zozod
  CORPUS ${CMAKE_CURRENT_LIST_DIR}/corpus)
