# The native (Linux) gSOAP server of the basic-information service, built with
# the host compiler from Brenvik's bindings header. Included by
# services/basicinfo/CMakeLists.txt.
find_program(GPS_HOST_CXX NAMES clang++ g++ c++)
set(GPS_BASIC_SERVER ${GPS_NATIVE_TOOLS_DIR}/basic_server)
if(GPS_HOST_CXX)
  set(gen ${CMAKE_CURRENT_BINARY_DIR}/basic_server_gen)
  set(src ${CMAKE_SOURCE_DIR}/tools/basic_server/BasicServer.cpp)
  add_custom_command(OUTPUT ${GPS_BASIC_SERVER}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${gen} ${GPS_NATIVE_TOOLS_DIR}
    COMMAND ${GPS_SOAPCPP2} -S -L -x -w -pBasicSrv -d${gen} -I${GPS_GSOAP_DIR}/import
            -I${CMAKE_SOURCE_DIR}/services/shared ${CMAKE_SOURCE_DIR}/services/basicinfo/Basic.gsoap.h
            > ${gen}/soapcpp2.log 2>&1
    COMMAND ${CMAKE_COMMAND} -DFILE=${gen}/BasicSrvC.cpp -P ${CMAKE_SOURCE_DIR}/services/shared/PatchSoapBindings.cmake
    COMMAND ${GPS_HOST_CXX} -O2 -std=c++17 -w -I${gen} -I${GPS_GSOAP_DIR} -I${CMAKE_SOURCE_DIR}/services/shared -o ${GPS_BASIC_SERVER}
            ${src} ${gen}/BasicSrvC.cpp ${gen}/BasicSrvServer.cpp ${GPS_GSOAP_DIR}/stdsoap2.cpp
    DEPENDS ${src} ${CMAKE_SOURCE_DIR}/services/basicinfo/Basic.gsoap.h
            ${CMAKE_SOURCE_DIR}/services/shared/SoapBuiltins.h ${CMAKE_SOURCE_DIR}/services/shared/BasicNamespaces.h
    COMMENT "native gSOAP basic-information server"
    VERBATIM)
  add_custom_target(basic_server ALL DEPENDS ${GPS_BASIC_SERVER})
else()
  message(FATAL_ERROR "no native C++ compiler for the SOAP test peers (run scripts/setup.sh)")
endif()
