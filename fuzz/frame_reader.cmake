# The server link's frame layer over received bytes: the stream reader with its
# queue, the frame check, the raw-data mask, and the payload decoders of the
# command dispatch (login, counts, department and vehicle records, notices).
set(TRANSPORT_DIR ${GPS_ROOT}/comm/transport)
gps_fuzz_target(frame_reader
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/frame_reader_fuzz.cpp
          ${TRANSPORT_DIR}/FrameCodec.cpp ${TRANSPORT_DIR}/FrameReader.cpp ${TRANSPORT_DIR}/ByteQueue.cpp
          ${TRANSPORT_DIR}/BlockAlloc.cpp ${TRANSPORT_DIR}/OriginDataMask.cpp
          ${GPS_ROOT}/comm/login/LinkWire.cpp
  INCLUDES ${GPS_ROOT}/comm ${GPS_ROOT}/platform/compat/include ${CMAKE_CURRENT_LIST_DIR}/rfc_shim)
