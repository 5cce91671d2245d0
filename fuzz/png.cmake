# PNG bytes through libpng into the image record's layout (native libpng).
find_package(PNG QUIET)
if(PNG_FOUND)
  gps_fuzz_target(png
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/png_fuzz.cpp ${GPS_ROOT}/controls/PngCore.cpp ${GPS_ROOT}/controls/ImageCore.cpp
    INCLUDES ${GPS_ROOT}/controls)
  target_link_libraries(fuzz_png PRIVATE PNG::PNG)
endif()
