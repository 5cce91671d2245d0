# BMP info blocks and icon files: the header checks that run before any pixel is read.
gps_fuzz_target(bmp_ico
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/bmp_ico_fuzz.cpp ${GPS_ROOT}/controls/image/ImageCore.cpp
  INCLUDES ${GPS_ROOT}/controls)
