# SIM id texts (from page requests) and the masking of downloaded record texts.
gps_fuzz_target(fleet_simid
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/fleet_simid_fuzz.cpp ${GPS_ROOT}/comm/fleet/SimIdText.cpp
  INCLUDES ${GPS_ROOT}/comm
  DEFINES CORBISK_API=)
