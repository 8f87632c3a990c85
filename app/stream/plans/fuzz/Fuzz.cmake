# Fuzz targets over what the plan library reads from outside: imported plan documents and stored
# plan archives.
farview_fuzz_target(plan_document SOURCES ${CMAKE_CURRENT_LIST_DIR}/PlanDocumentFuzzer.cpp
  DEPS farview_app CORPUS ${CMAKE_CURRENT_LIST_DIR}/document-corpus MUTATIONS 4000 MAX_LEN 16384)
farview_fuzz_target(plan_archive SOURCES ${CMAKE_CURRENT_LIST_DIR}/PlanArchiveFuzzer.cpp
  DEPS farview_app CORPUS ${CMAKE_CURRENT_LIST_DIR}/archive-corpus MUTATIONS 4000)
