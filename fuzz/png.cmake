# PNG bytes through libpng into the image record's layout (native libpng).
# Runs with a malloc limit (png.options): a few bytes must never cost much memory.
find_package(PNG)
if(NOT PNG_FOUND)
  message(FATAL_ERROR "fuzz target png needs the native libpng headers (png.h) and library")
endif()
gps_fuzz_target(png
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/png_fuzz.cpp ${GPS_ROOT}/controls/image/PngCore.cpp ${GPS_ROOT}/controls/image/ImageCore.cpp
  INCLUDES ${GPS_ROOT}/controls)
target_link_libraries(fuzz_png PRIVATE PNG::PNG)
