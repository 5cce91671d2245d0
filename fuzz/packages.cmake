# The two image package formats: the .bin walk and the UIB header, table and entries.
gps_fuzz_target(packages
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/packages_fuzz.cpp ${GPS_ROOT}/controls/image/PackageFormat.cpp
          ${GPS_ROOT}/controls/image/ImageCore.cpp
  INCLUDES ${GPS_ROOT}/controls)
