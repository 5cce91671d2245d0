// One device's overlay status record, owned by the plug-in's overlay status
// cache and read by the drawing callback on the video SDK's thread. Every
// field is read and written only under pLock.
#pragma once
#include <windows.h>

#include <string>

// Overlay field mask bits (user setting): which lines are drawn.
enum
{
    OSD_FIELD_ADDRESS = 0x1,
    OSD_FIELD_DEPARTMENT = 0x2,
    OSD_FIELD_SPEED = 0x4,
    OSD_FIELD_DRIVER = 0x8,
    OSD_FIELD_CHANNEL = 0x10,
    OSD_FIELD_PLATE = 0x20,
    OSD_FIELD_TIME2 = 0x40,
    OSD_FIELD_TIME1 = 0x80,
    OSD_FIELD_TEMPERATURE = 0x100
};

struct OverlayStatus
{
    CRITICAL_SECTION* pLock;
    unsigned char bAddress, bDriver, bDepartment, bSpeed, bPlate, bTime1, bTime2, bChannel,
        bTemperature;
    std::string strAddress, strDriver, strDepartment, strSpeed, strPlate, strTime1, strTime2,
        strChannel, strTemperature;
};
