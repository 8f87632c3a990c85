# The fuzz target over the video buffers the transport hands to the renderer.
farview_fuzz_target(video_submit SOURCES ${CMAKE_CURRENT_LIST_DIR}/VideoSubmitFuzzer.cpp
  DEPS farview_app CORPUS ${CMAKE_CURRENT_LIST_DIR}/corpus MUTATIONS 5000 RUNS 10000)
