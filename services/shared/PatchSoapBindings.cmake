# cmake -DFILE=<generated C.cpp> -P PatchSoapBindings.cmake
# Data-contract classes (those derived from xsd__anyType) always name their own
# type in xsi:type when written as a member, as the services' other clients do;
# the generator would leave it out for members declared with the exact class.
file(READ ${FILE} text)
string(FIND "${text}" "type ? type : \"" pos)
if(pos EQUAL -1)
  message(FATAL_ERROR "bindings patch: no typed class writer in ${FILE}")
endif()
string(REPLACE "type ? type : \"" "type && *type ? type : \"" text "${text}")
# Enumerations read any decimal code, not only the codes of their table (the
# service may add codes; they are carried, not interpreted).
string(REGEX REPLACE "if \\(soap_s2int\\(soap, s, &n\\) \\|\\| n < 0 \\|\\| n > [0-9]+\\)"
       "if (soap_s2int(soap, s, &n))" text "${text}")
file(WRITE ${FILE} "${text}")
