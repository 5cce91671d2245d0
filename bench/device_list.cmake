# Dahua device-group list: a 64 MB list of ordinary entries and one start tag
# of 100,000 attributes, read by the driver's core, each against a list a
# tenth or sixteenth its size (in linear time the ratio stays near 1).
if(TARGET deps::tinyxml)
  gps_add_bench(bench_device_list SOURCES ${CMAKE_CURRENT_LIST_DIR}/device_list_bench.cpp
                ${CMAKE_SOURCE_DIR}/video/devices/DahuaGroupCore.cpp LIBS deps::tinyxml)
  target_include_directories(bench_device_list PRIVATE ${CMAKE_SOURCE_DIR}/video/devices)
endif()
