# Image package lookups by path: time and entry-header reads against the package size.
if(TARGET Pallidor)
  gps_add_bench(bench_packages SOURCES ${CMAKE_CURRENT_LIST_DIR}/packages_bench.cpp
                ${CMAKE_SOURCE_DIR}/controls/image/PackageFormat.cpp ${CMAKE_SOURCE_DIR}/controls/image/ImageCore.cpp
                LIBS Pallidor ZLIB::ZLIB)
endif()
