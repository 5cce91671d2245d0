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

// Attributes one start tag may hold: a device entry carries a few dozen.
// TinyXML checks each new attribute against all before it, so a tag of many
// thousands would hold the driver for minutes; a tag beyond the bound is a
// fault where it stands.
const int kDahuaGroupMaxAttributes = 128;

// Bytes one start tag may span, '<' to '>'. Each tag is copied for TinyXML
// with every bare '&' of a value written out as "&amp;", and TinyXML copies
// its values again: a tag of tens of megabytes would take hundreds of them
// in a 32-bit process. A device entry takes a few hundred bytes; a tag
// beyond the bound is a fault where it stands.
const int kDahuaGroupMaxTagBytes = 1 << 20;

struct DahuaGroupList
{
    bool hasDepartment = false;   // the first "Department" of the root was found
    std::string groupCode;        // its "coding" attribute (empty when missing)
    bool found = false;           // a "Device" of the following "Devices" matched
    std::string deviceId;         // that device's "id" attribute (empty when missing)
    // Where reading stopped, and why, when the text has a fault (empty when
    // it has none): what came before the fault stands, as the platform's
    // lists have always been read; the faulty tag gives nothing.
    std::string stopped;
    // Why nothing of the text is used (empty when it is): nesting past the bound.
    std::string refused;
};

// Parses text and looks for the device named deviceCode. False when the
// device is not in what was read, or the text is refused. A refused text
// leaves out as it was but for the reason: nothing of it is used.
bool ParseDahuaGroupList(const std::string& text, const std::string& deviceCode, DahuaGroupList* out);
