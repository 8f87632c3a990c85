# The fuzz targets of stream input. Each builds the one or two sources it needs itself, so the
# libFuzzer build compiles only those and the libraries below them.

# The path-string parser.
set(ANDROID_PATH_DIR ${CMAKE_CURRENT_LIST_DIR}/..)
farview_fuzz_target(android_path
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/AndroidPathFuzzer.cpp ${ANDROID_PATH_DIR}/AndroidPath.cpp
  DEPS farview_gfx CORPUS ${CMAKE_CURRENT_LIST_DIR}/corpus MAX_LEN 512)

# The text the stream sends as keys: soft-keyboard edits and key-command inputs from any bytes.
farview_fuzz_target(stream_input
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/KeyTextFuzzer.cpp
          ${PROJECT_SOURCE_DIR}/app/stream/input/KeyboardSupport.cpp
          ${PROJECT_SOURCE_DIR}/app/stream/session/TransportLibrary.cpp
  DEPS farview_base farview_sys ferrolink_interface ${CMAKE_DL_LIBS}
  CORPUS ${CMAKE_CURRENT_LIST_DIR}/key-text-corpus)

foreach(target android_path_fuzz_objects stream_input_fuzz_objects)
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR}/app)
endforeach()

# A Bluetooth mouse's input reports, any bytes of any length.
farview_fuzz_target(bluetooth_report
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/BluetoothReportFuzzer.cpp
          ${PROJECT_SOURCE_DIR}/app/stream/input/V1Iduro.cpp
  DEPS farview_hid CORPUS ${CMAKE_CURRENT_LIST_DIR}/bluetooth-report-corpus MAX_LEN 512)
target_include_directories(bluetooth_report_fuzz_objects PRIVATE ${PROJECT_SOURCE_DIR}/app)
