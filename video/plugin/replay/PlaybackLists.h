// The recordings the remote list shows and the local media files, each with
// the lookups of the one now played and its neighbours.
#pragma once
#include <windows.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "QuillonDef.h"
#include "ScopedCS.h"
#include "VideoRecord.h"

// The playback commands the toolbars and lists send to the right panel.
enum
{
    REPLAY_CMD_PLAY_FILE = 19,
    REPLAY_CMD_STOP = 20,
    REPLAY_CMD_SPEED = 21,
    REPLAY_CMD_PAUSE = 22,
    REPLAY_CMD_RESUME = 23,
    REPLAY_CMD_PREV_FILE = 24,
    REPLAY_CMD_NEXT_FILE = 25,
    REPLAY_CMD_PREV_DAY = 26,
    REPLAY_CMD_NEXT_DAY = 27,
    REPLAY_CMD_FILE_LIST = 28,
    REPLAY_CMD_SNAPSHOT = 29,
    LOCAL_CMD_PLAY = 33,
    LOCAL_CMD_STOP = 34,
    LOCAL_CMD_SPEED = 35,
    LOCAL_CMD_PAUSE = 36,
    LOCAL_CMD_RESUME = 37,
    LOCAL_CMD_PREV = 38,
    LOCAL_CMD_NEXT = 39,
    LOCAL_CMD_SNAPSHOT = 40,
};

// Second of the local day at which t lies.
QUILLON_API int SecondOfDay(int64_t t);

// A copy of a shown record taken under its channel's record lock (the
// drivers' callbacks write its states and progress under that lock); a record
// that no registered channel has is copied as it is.
QUILLON_API tagRecordFileInfo ReadRecord(const tagRecordFileInfo* rec);

// The list the remote recording list shows. Only the list's fill replaces
// it; the query thread does that while the UI thread reads, so every access
// and lookup runs under the holder's lock. The records belong to the list
// window, which frees an old list only after it has been replaced here.
class QUILLON_API CurrentRecordList
{
public:
    static void Set(std::vector<tagRecordFileInfo*>* list);
    static std::vector<tagRecordFileInfo*>* Get();
    // The first record playing or paused; null when none.
    static tagRecordFileInfo* Current();
    static tagRecordFileInfo* Previous();
    static tagRecordFileInfo* Next();
    // The first record whose begin and end times of day enclose t's.
    static tagRecordFileInfo* AtTimeOfDay(int64_t t);

    // Held around reads of a looked-up record against a fill swapping lists;
    // exported for callers outside the module, which itself holds it through
    // CurrentRecordListLock.
    static void Lock();
    static void Unlock();
};

// The record list's lock; used inside the module only.
CRITICAL_SECTION* CurrentRecordListSection();

// Holds the record list's lock for a scope.
class CurrentRecordListLock : public CScopedCS<CRITICAL_SECTION>
{
public:
    CurrentRecordListLock() : CScopedCS<CRITICAL_SECTION>(CurrentRecordListSection()) {}
};

struct QUILLON_API LocalMediaEntry
{
    LocalMediaEntry(const std::string& folder, const std::string& name);

    std::string strPath;     // folder, backslash, file name
    std::string strFolder;   // with a trailing backslash
    std::string strName;
    BYTE bPlaying;
    BYTE bPaused;
    int nSpeedLevel;
};

// File name to entry, ordered by plain byte comparison; owns its entries.
// Used on the UI thread.
typedef std::map<std::string, LocalMediaEntry*> LocalMediaMap;
QUILLON_API LocalMediaMap& GetLocalMediaMap();
QUILLON_API LocalMediaEntry* FindPlayingLocalFile();
QUILLON_API LocalMediaEntry* FindPreviousLocalFile();
QUILLON_API LocalMediaEntry* FindNextLocalFile();
QUILLON_API void EraseLocalMediaEntry(const std::string& name);
QUILLON_API void ClearLocalMediaMap();
