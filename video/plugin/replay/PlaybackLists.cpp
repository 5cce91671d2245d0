/*
 * Looks up what is playing, and its neighbours, in two collections: the remote recordings, reached
 * through one borrowed list pointer under a lock, and the local media files, a map that owns its
 * entries and has no lock. Both find the current item from the play states on each call, so no
 * index has to be kept in step when a list changes. ReadRecord copies a record under its channel's
 * lock, not the list's.
 */
#include "replay/PlaybackLists.h"
#include "BaseVideoDevice.h"
#include "DeviceManager.h"
#include "ScopedCS.h"

#include <cstring>

namespace {

struct RecordListHolder
{
    RecordListHolder() : list(nullptr) { InitializeCriticalSection(&cs); }
    ~RecordListHolder() { DeleteCriticalSection(&cs); }
    std::vector<tagRecordFileInfo*>* list;
    CRITICAL_SECTION cs;
};

RecordListHolder& Holder()
{
    // Built on the first call, so the critical section is initialised before anyone can enter it.
    static RecordListHolder h;
    return h;
}

bool IsPlayed(const tagRecordFileInfo* r)
{
    // Paused counts too, so the neighbours can still be found during a pause.
    return r->nPlayState == RECORD_PLAY_PLAYING || r->nPlayState == RECORD_PLAY_PAUSED;
}

// Index of the current record, or -1; under the lock.
int CurrentIndex(const std::vector<tagRecordFileInfo*>& v)
{
    for (size_t i = 0; i < v.size(); ++i) {
        if (v[i] && IsPlayed(v[i]))
            return (int)i;
    }
    return -1;
}

}  // namespace

int SecondOfDay(int64_t t)
{
    SYSTEMTIME st;
    if (!TimeToLocalSystemTime(t, &st))
        return 0;
    // 01:02:03 gives 3723; a time that cannot be converted gives 0, the same as midnight.
    return st.wHour * 3600 + st.wMinute * 60 + st.wSecond;
}

CRITICAL_SECTION* CurrentRecordListSection() { return &Holder().cs; }

void CurrentRecordList::Lock() { ScopedCSOps<CRITICAL_SECTION>::Take(CurrentRecordListSection()); }
void CurrentRecordList::Unlock() { ScopedCSOps<CRITICAL_SECTION>::Give(CurrentRecordListSection()); }

void CurrentRecordList::Set(std::vector<tagRecordFileInfo*>* list)
{
    CurrentRecordListLock g;
    Holder().list = list;
}

std::vector<tagRecordFileInfo*>* CurrentRecordList::Get()
{
    CurrentRecordListLock g;
    // The lock ends with this return, so a caller that walks the list must hold it around Get as
    // well; the same thread may enter a critical section again.
    return Holder().list;
}

tagRecordFileInfo* CurrentRecordList::Current()
{
    CurrentRecordListLock g;
    if (!Holder().list)
        return nullptr;
    int i = CurrentIndex(*Holder().list);
    return i < 0 ? nullptr : (*Holder().list)[i];
}

tagRecordFileInfo* CurrentRecordList::Previous()
{
    CurrentRecordListLock g;
    if (!Holder().list)
        return nullptr;
    int i = CurrentIndex(*Holder().list);
    // Covers both -1, nothing played, and 0, the first record, which has none before it.
    return i <= 0 ? nullptr : (*Holder().list)[i - 1];
}

tagRecordFileInfo* CurrentRecordList::Next()
{
    CurrentRecordListLock g;
    if (!Holder().list)
        return nullptr;
    const std::vector<tagRecordFileInfo*>& v = *Holder().list;
    int i = CurrentIndex(v);
    return i < 0 || i + 1 >= (int)v.size() ? nullptr : v[i + 1];
}

tagRecordFileInfo* CurrentRecordList::AtTimeOfDay(int64_t t)
{
    CurrentRecordListLock g;
    if (!Holder().list)
        return nullptr;
    // SeekPlay passes a second of the local day, which the remainder leaves as it is: 3723 matches
    // a record from 01:00:00 to 02:00:00 (3600 to 7200).
    int s = (int)(t % 86400);
    for (tagRecordFileInfo* r : *Holder().list) {
        if (r && SecondOfDay(r->tBegin) <= s && SecondOfDay(r->tEnd) >= s)
            return r;
    }
    return nullptr;
}

LocalMediaEntry::LocalMediaEntry(const std::string& folder, const std::string& name)
    : strFolder(folder), strName(name), bPlaying(0), bPaused(0), nSpeedLevel(1)
{
    // An empty folder stays empty, which leaves strPath as the bare name.
    if (!strFolder.empty() && strFolder.back() != '\\')
        strFolder += '\\';
    strPath = strFolder + name;
}

LocalMediaMap& GetLocalMediaMap()
{
    static LocalMediaMap map;
    return map;
}

namespace {

LocalMediaMap::iterator PlayingEntry()
{
    LocalMediaMap& m = GetLocalMediaMap();
    for (auto it = m.begin(); it != m.end(); ++it) {
        if (it->second && it->second->bPlaying)
            return it;
    }
    return m.end();
}

}  // namespace

LocalMediaEntry* FindPlayingLocalFile()
{
    auto it = PlayingEntry();
    return it == GetLocalMediaMap().end() ? nullptr : it->second;
}

LocalMediaEntry* FindPreviousLocalFile()
{
    LocalMediaMap& m = GetLocalMediaMap();
    auto it = PlayingEntry();
    if (it == m.end() || it == m.begin())
        return nullptr;
    return std::prev(it)->second;
}

LocalMediaEntry* FindNextLocalFile()
{
    LocalMediaMap& m = GetLocalMediaMap();
    auto it = PlayingEntry();
    // The end test comes first because std::next on end is undefined.
    if (it == m.end() || std::next(it) == m.end())
        return nullptr;
    return std::next(it)->second;
}

void EraseLocalMediaEntry(const std::string& name)
{
    LocalMediaMap& m = GetLocalMediaMap();
    auto it = m.find(name);
    if (it == m.end())
        return;
    // Pointers to this entry from the Find functions are invalid from here on.
    delete it->second;
    m.erase(it);
}

void ClearLocalMediaMap()
{
    LocalMediaMap& m = GetLocalMediaMap();
    for (auto& kv : m)
        delete kv.second;
    m.clear();
}

tagRecordFileInfo ReadRecord(const tagRecordFileInfo* rec)
{
    tagRecordFileInfo copy = {};
    if (!rec)
        return copy;
    // The code and channel never change after the record is made.
    const std::string code(rec->szDeviceCode, strnlen(rec->szDeviceCode, sizeof(rec->szDeviceCode)));
    CBaseVideoDevice* dev = GetDeviceManager().FindDevice(code);
    CBaseVideoChannel* ch = dev ? dev->FindChannel(rec->nChannel) : nullptr;
    if (!ch)
        return *rec;
    // This guards the record's values, not its lifetime: the caller must keep rec alive.
    RecordGuard hold(ch);
    copy = *rec;
    return copy;
}
