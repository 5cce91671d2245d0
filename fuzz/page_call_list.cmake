# The list of a synchronous page call, read by the shell from a render process's shared block.
gps_fuzz_target(page_call_list
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/page_call_list_fuzz.cpp ${GPS_ROOT}/browser/shared/SharedBlockList.cpp
  INCLUDES ${GPS_ROOT}/browser/shared)
