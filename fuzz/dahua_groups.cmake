# The Dahua platform's device-group XML, read in one pass by the driver's core.
gps_fuzz_target(dahua_groups
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/dahua_groups_fuzz.cpp ${GPS_ROOT}/video/devices/DahuaGroupCore.cpp
  INCLUDES ${GPS_ROOT}/video/devices)
