# Extension items, base64 and terminal-id texts of the vehicle JSON given to pages.
gps_fuzz_target(vehicle_json
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/vehicle_json_fuzz.cpp ${GPS_ROOT}/shell/data/core/VehicleJsonCore.cpp
  INCLUDES ${GPS_ROOT}/shell/data/core)
