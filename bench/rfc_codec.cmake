# Remote calls: encode+compress of a 1 MB request and join+inflate+decode of a
# 100-chunk answer, against zlib's own compress/uncompress of the same bytes.
if(TARGET Corbisk)
  gps_add_bench(bench_rfc_codec SOURCES ${CMAKE_CURRENT_LIST_DIR}/rfc_codec_bench.cpp LIBS Corbisk ZLIB::ZLIB)
endif()
