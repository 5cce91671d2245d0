// Reading the Dahua platform's device-group XML (the text DPSDK_GetDGroupStr
// hands over). Plain C++ over the platform's bytes, so it also builds natively
// for the fuzzer.
#pragma once
#include <string>

class TiXmlDocument;

// TinyXML reads every nested element with a recursive call: a list nested
// deeper than this is refused before it is read (a hundred thousand levels
// would overflow the stack of the thread that reads it). The platform's
// lists nest a few levels.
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
// is no XML, nests too deep or the device is not in the list (out keeps what
// was read).
bool ParseDahuaGroupList(const std::string& text, const std::string& deviceCode, DahuaGroupList* out);

// The deepest element nesting TinyXML would reach reading text the way
// ParseDahuaGroupList reads it, counted without recursion; the count stops
// once it passes `limit`.
int DahuaGroupNestingDepth(const std::string& text, int limit);

// Reads text into doc as ParseDahuaGroupList does: the nesting is checked
// first. False (with the reason) when the text is refused or is no XML.
bool ReadDahuaGroupDocument(const std::string& text, TiXmlDocument* doc, std::string* refused);
