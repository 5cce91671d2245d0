# Server link frames: escape+build and check+unescape of a typical GPS payload
# mix and of all-0xAA payloads, beside memcpy of the same bytes.
if(TARGET Corbisk)
  gps_add_bench(bench_frame_codec SOURCES ${CMAKE_CURRENT_LIST_DIR}/frame_codec_bench.cpp LIBS Corbisk)
  target_include_directories(bench_frame_codec PRIVATE ${CMAKE_SOURCE_DIR}/comm)
endif()
