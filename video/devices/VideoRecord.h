// One recording found on a camera platform, as the drivers fill it and the
// plug-in's lists show it. Plain record: drivers zero-fill it before filling.
#pragma once
#include <windows.h>

#include <cstdint>

// Download states of tagRecordFileInfo::nDownloadState.
enum
{
    RECORD_DOWNLOAD_NONE = 0,
    RECORD_DOWNLOAD_RUNNING = 1,
    RECORD_DOWNLOAD_STOPPED = 2,
    RECORD_DOWNLOAD_DONE = 3
};

// Playback states of tagRecordFileInfo::nPlayState.
enum
{
    RECORD_PLAY_NONE = 0,
    RECORD_PLAY_PLAYING = 1,
    RECORD_PLAY_PAUSED = 2
};

struct tagRecordFileInfo
{
    char szPlate[16];
    char szDeviceCode[100];
    int nChannel;              // -1 before filling
    char szFileName[256];      // the platform's key of the recording, as text
    int nRecordSource;         // -1 before filling
    int64_t tBegin;            // seconds since 1970, UTC
    int64_t tEnd;
    SYSTEMTIME stBegin;        // tBegin as local calendar time
    SYSTEMTIME stEnd;
    int64_t nFileSize;         // as the platform reports it (Dahua: kilobytes)
    int64_t nDuration;         // tEnd - tBegin, seconds
    int nDownloadState;
    int nPlayState;
    unsigned char bPlayed;
    int nDownloadProgress;     // percent
    float fPlayPos;            // 0.0 .. 1.0
    int nSpeedLevel;           // 1 normal
    char szRecordUrl[256];     // standard-client platform only
};

// A zero-filled record with the "not filled" markers set.
void InitRecordFileInfo(tagRecordFileInfo* rec);
