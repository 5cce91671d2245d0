# CurProcessID.dat and the updater hand-off file.
gps_fuzz_target(shell_files
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/shell_files_fuzz.cpp ${GPS_ROOT}/shell/app/ProcessIdFile.cpp
  INCLUDES ${GPS_ROOT}/shell/app ${GPS_ROOT}/platform/wendrake/include)
