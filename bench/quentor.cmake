# Position service: 50-position batch round trips through Tessary's client
# against the native gSOAP server, against a raw HTTP POST of the same request.
if(TARGET TessaryCore AND TARGET quentor_server)
  gps_add_bench(bench_quentor SOURCES ${CMAKE_CURRENT_LIST_DIR}/quentor_bench.cpp LIBS TessaryCore gps_testsupport)
  add_dependencies(bench_quentor quentor_server)
  target_compile_definitions(bench_quentor PRIVATE GPS_QUENTOR_SERVER="${GPS_NATIVE_TOOLS_DIR}/quentor_server")
endif()
