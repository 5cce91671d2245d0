# Command 6 terminal data: block split, GPS pack, extension checks and the
# extension item decoder over outside bytes; command 7 payload building.
gps_fuzz_target(terminal_data
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/terminal_data_fuzz.cpp ${GPS_ROOT}/comm/terminal/TerminalData.cpp
  INCLUDES ${CMAKE_CURRENT_LIST_DIR}/rfc_shim ${GPS_ROOT}/comm ${GPS_ROOT}/platform/compat/include
  DEFINES CORBISK_API=)
