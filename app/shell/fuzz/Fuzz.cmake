# The fuzz target over what a page posts to the app.
farview_fuzz_target(page_bridge SOURCES ${CMAKE_CURRENT_LIST_DIR}/WebBridgeFuzzer.cpp
  DEPS farview_app ferrolink_fake CORPUS ${CMAKE_CURRENT_LIST_DIR}/corpus MUTATIONS 3000
  RUNS 10000)
