# Remote-call decoding: archive reads of every value type and the manager's
# command 32/33 handling (answer join, inflate, decode) over outside bytes.
set(RFC_DIR ${GPS_ROOT}/comm/rfc)
gps_fuzz_target(rfc_archive
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/rfc_archive_fuzz.cpp
          ${RFC_DIR}/RFCArchive.cpp ${RFC_DIR}/RFCSerializable.cpp ${RFC_DIR}/RFCDateTime.cpp
          ${RFC_DIR}/RFCFunction.cpp ${RFC_DIR}/RFCFunctionTable.cpp ${RFC_DIR}/RFCChunkCodec.cpp
          ${RFC_DIR}/RemoteFuncMgr.cpp
  INCLUDES ${CMAKE_CURRENT_LIST_DIR}/rfc_shim ${GPS_ROOT}/comm ${GPS_ROOT}/platform/compat/include)
# The export macro's __declspec means nothing natively.
target_compile_options(fuzz_rfc_archive PRIVATE -fdeclspec -Wno-ignored-attributes)
target_link_libraries(fuzz_rfc_archive PRIVATE z)
