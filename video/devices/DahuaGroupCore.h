// Reading the Dahua platform's device-group XML (the text DPSDK_GetDGroupStr
// hands over). Plain C++ over the platform's bytes, so it also builds natively
// for the fuzzer.
#pragma once
#include <string>

struct DahuaGroupList
{
    bool hasDepartment = false;   // the first "Department" of the root was found
    std::string groupCode;        // its "coding" attribute (empty when missing)
    bool found = false;           // a "Device" of the following "Devices" matched
    std::string deviceId;         // that device's "id" attribute (empty when missing)
};

// Parses text and looks for the device named deviceCode. False when the text
// is no XML or the device is not in the list (out keeps what was read).
bool ParseDahuaGroupList(const std::string& text, const std::string& deviceCode, DahuaGroupList* out);
