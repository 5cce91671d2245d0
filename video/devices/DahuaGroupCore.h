// Reading the Dahua platform's device-group XML (the text DPSDK_GetDGroupStr
// hands over). Plain C++ over the platform's bytes, so it also builds natively
// for the fuzzer.
#pragma once
#include <string>

// The list is read in one pass without recursion, keeping only the names of
// the open elements: a list nested deeper than this is refused where it is
// read, and nothing of the document is held as a tree (the platform may hand
// over tens of megabytes). TinyXML reads each start tag on its own, as an
// element without content. The platform's lists nest a few levels.
const int kDahuaGroupMaxDepth = 256;

struct DahuaGroupList
{
    bool hasDepartment = false;   // the first "Department" of the root was found
    std::string groupCode;        // its "coding" attribute (empty when missing)
    bool found = false;           // a "Device" of the following "Devices" matched
    std::string deviceId;         // that device's "id" attribute (empty when missing)
    std::string refused;          // why the text was not read (empty when it was)
};

// Parses text and looks for the device named deviceCode. False when the text
// is no XML, nests too deep or the device is not in the list. A refused text
// leaves out as it was but for the reason: nothing of it is used.
bool ParseDahuaGroupList(const std::string& text, const std::string& deviceCode, DahuaGroupList* out);
