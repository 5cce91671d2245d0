# The native (Linux) gSOAP server of the position service, built with the host
# compiler from the same bindings header as Tessary, beside the other
# Linux-side peers. Included by services/position/CMakeLists.txt.
find_program(GPS_HOST_CXX NAMES clang++ g++ c++)
set(GPS_QUENTOR_SERVER ${GPS_NATIVE_TOOLS_DIR}/quentor_server)
if(GPS_HOST_CXX)
  set(gen ${CMAKE_CURRENT_BINARY_DIR}/quentor_server_gen)
  set(src ${CMAKE_SOURCE_DIR}/tools/quentor_server/QuentorServer.cpp)
  add_custom_command(OUTPUT ${GPS_QUENTOR_SERVER}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${gen} ${GPS_NATIVE_TOOLS_DIR}
    COMMAND ${GPS_SOAPCPP2} -S -L -x -w -pQuentorSrv -d${gen} -I${GPS_GSOAP_DIR}/import
            -I${CMAKE_SOURCE_DIR}/services/shared ${CMAKE_SOURCE_DIR}/services/position/Quentor.gsoap.h
            > ${gen}/soapcpp2.log 2>&1
    COMMAND ${CMAKE_COMMAND} -DFILE=${gen}/QuentorSrvC.cpp -P ${CMAKE_SOURCE_DIR}/services/shared/PatchSoapBindings.cmake
    COMMAND ${GPS_HOST_CXX} -O2 -std=c++17 -w -I${gen} -I${GPS_GSOAP_DIR} -I${CMAKE_SOURCE_DIR}/services/shared -o ${GPS_QUENTOR_SERVER}
            ${src} ${gen}/QuentorSrvC.cpp ${gen}/QuentorSrvServer.cpp ${GPS_GSOAP_DIR}/stdsoap2.cpp
    DEPENDS ${src} ${CMAKE_SOURCE_DIR}/services/position/Quentor.gsoap.h
            ${CMAKE_SOURCE_DIR}/services/shared/SoapBuiltins.h ${CMAKE_SOURCE_DIR}/services/shared/QuentorNamespaces.h
    COMMENT "native gSOAP position server"
    VERBATIM)
  add_custom_target(quentor_server ALL DEPENDS ${GPS_QUENTOR_SERVER})
else()
  message(FATAL_ERROR "no native C++ compiler for the SOAP test peers (run scripts/setup.sh)")
endif()
