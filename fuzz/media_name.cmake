# Media file names read back from the video folder: splitting and the device
# fields taken from a name.
gps_fuzz_target(media_name
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/media_name_fuzz.cpp ${GPS_ROOT}/video/devices/MediaNameCore.cpp
  INCLUDES ${GPS_ROOT}/video/devices)
