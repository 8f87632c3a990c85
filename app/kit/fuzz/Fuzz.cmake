# Decoders of the kit that read outside bytes.
farview_fuzz_target(kit_codec SOURCES ${CMAKE_CURRENT_LIST_DIR}/CodecFuzzer.cpp DEPS farview_app
  CORPUS ${CMAKE_CURRENT_LIST_DIR}/corpus-codec)
farview_fuzz_target(kit_xml SOURCES ${CMAKE_CURRENT_LIST_DIR}/XmlFuzzer.cpp DEPS farview_app
  CORPUS ${CMAKE_CURRENT_LIST_DIR}/corpus-xml)
farview_fuzz_target(kit_gif SOURCES ${CMAKE_CURRENT_LIST_DIR}/GifFuzzer.cpp DEPS farview_app
  CORPUS ${CMAKE_CURRENT_LIST_DIR}/corpus-gif)
