# Run by CTest (script mode): one benchmark program in its short run
# ("--short": small sizes, brief measurements). Passes when the program ends
# with 0 and printed at least one table row, every row with a number for its
# figure; the figures themselves are not judged. The program's output is
# shown either way. Inputs: EMULATOR EXE TIMEOUT.
cmake_minimum_required(VERSION 3.25)
execute_process(COMMAND ${EMULATOR} ${EXE} --short
  OUTPUT_VARIABLE out ERROR_VARIABLE out RESULT_VARIABLE rc TIMEOUT ${TIMEOUT})
string(REPLACE "\r" "" out "${out}")
message("${out}")
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${EXE} --short ended with ${rc}")
endif()
string(REGEX MATCHALL "(^|\n)TABLE,[^\n]*" rows "${out}")
if(NOT rows)
  message(FATAL_ERROR "${EXE} --short printed no table row")
endif()
foreach(row IN LISTS rows)
  string(STRIP "${row}" row)
  if(NOT row MATCHES "^TABLE,[^,]+,-?[0-9]+(\\.[0-9]+)?,")
    message(FATAL_ERROR "${EXE} --short printed a row without a figure: ${row}")
  endif()
endforeach()
