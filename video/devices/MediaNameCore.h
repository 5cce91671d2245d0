// Reading media file names (recordings, downloads, snapshots) back into their
// parts. Plain C++ over text: the names come from files on disk, so this core
// also builds natively for the fuzzer.
#pragma once
#include <string>

// The parts of a media file name (recording or download; snapshots stay unsplit).
struct tagMediaFileInfo
{
    std::string strPrefix;
    std::string strKind;
    std::string strPlate;
    std::string strDeviceCode;
    std::string strChannel;
    std::string strDateTime;
    std::string strExt;
};

// Splits a name (without folder) holding exactly six '_'; otherwise all empty.
tagMediaFileInfo SplitMediaName(const std::string& name);

// What a device registered under a media file name takes from it: the text
// between the 2nd and 3rd '_' (plate), the 3rd and 4th (device code), and the
// leading digits between the 4th and 5th (channel). Each needs its '_'.
struct MediaNameDevice
{
    bool hasPlate = false;
    std::string plate;
    bool hasCode = false;
    std::string code;
    bool hasChannel = false;
    int channel = 0;
};
MediaNameDevice ParseMediaNameDevice(const std::string& name);
