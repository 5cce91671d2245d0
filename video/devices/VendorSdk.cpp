/*
 * Loads SDK libraries from beside the executable, converts text, sizes snapshot buffers, makes
 * client ids and drives the speed and pause of a player port. The playback functions prefer the
 * port of a record's playback and fall back to a local file's. For a record they also keep its
 * speed level or play state, found and changed under the channel's record lock.
 */
#include "VendorSdk.h"

#include <cstdio>
#include <cstdint>

#include "BaseVideoDevice.h"
#include "VideoRecord.h"
#include "CodePageText.h"

namespace {

// SystemFunction036 of advapi32: the system's random source.
bool RtlGenRandomBytes(void* buf, ULONG len)
{
    typedef BOOLEAN(WINAPI * PFN_Gen)(PVOID, ULONG);
    // Looked up once, on the first call. The library is never freed, so the pointer stays valid; a
    // failed lookup is remembered too.
    static PFN_Gen gen = [] {
        HMODULE lib = LoadLibraryW(L"advapi32.dll");
        return lib ? (PFN_Gen)GetProcAddress(lib, "SystemFunction036") : (PFN_Gen) nullptr;
    }();
    return gen && gen(buf, len);
}

}  // namespace

HMODULE LoadVendorLibrary(const wchar_t* relative)
{
    wchar_t exe[MAX_PATH] = {0};
    GetModuleFileNameW(nullptr, exe, MAX_PATH);
    std::wstring folder = exe;
    size_t slash = folder.rfind(L'\\');
    // The trailing backslash is kept, so relative can be appended as it is.
    folder = slash == std::wstring::npos ? std::wstring() : folder.substr(0, slash + 1);
    // The altered search order needs an absolute path, which is why the executable's folder is put
    // in front.
    return LoadLibraryExW((folder + relative).c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
}

std::wstring AnsiToWide(const std::string& s) { return codepage::AnsiToWide(s); }

std::string WideToAnsi(const std::wstring& s) { return codepage::WideToAnsi(s); }

bool PictureBufferSize(long w, long h, int format, DWORD* size)
{
    const long kMaxSide = 8192;
    const long long kMaxPixels = 4096LL * 4096LL;
    // 8192 x 2048 just meets the pixel limit, 8192 x 2049 is refused; *size is then left
    // untouched.
    if (w <= 0 || h <= 0 || w > kMaxSide || h > kMaxSide || (long long)w * h > kMaxPixels)
        return false;
    long long px = (long long)w * h;
    *size = (DWORD)(format == 1 ? px * 3 / 2 : px * 4 + 54);
    return true;
}

std::string NewClientUnitId()
{
    unsigned int value = 0;
    // Without the random source, the process id is mixed into the upper half so that equal tick
    // counts still differ.
    if (!RtlGenRandomBytes(&value, sizeof(value)))
        value = GetTickCount() ^ (GetCurrentProcessId() << 16) ^ (DWORD)(uintptr_t)&value;
    char id[16];
    // The number runs from 1 to 99999999 and so fits eight digits: a value of 5 gives "200000006".
    snprintf(id, sizeof(id), "2%08u", value % 99999999u + 1u);
    return id;
}

std::string InfoLine(const wchar_t* label, const std::string& value)
{
    return WideToAnsi(label) + value;
}

SYSTEMTIME LocalNow()
{
    SYSTEMTIME st;
    GetLocalTime(&st);
    return st;
}

bool StepPlaySpeed(PFN_StepPlayPort faster, PFN_StepPlayPort slower, CBaseVideoChannel* ch, LONG playPort,
                   LONG localPort, int level)
{
    if (!faster)
        return false;
    if (playPort < 0)
        return localPort >= 0 && faster(localPort) != 0;
    // The query thread replaces the records: find and step under their lock.
    RecordGuard hold(ch);
    tagRecordFileInfo* rec = ch->FindRecordByName(ch->m_strPlayFile);
    if (!rec)
        return false;
    if (level != 0) {
        // From level 1 to level 3, d is 2 and faster is called twice. A refused step is not
        // counted and the loop goes on, so a change taken only in part still returns true.
        const int d = level - rec->nSpeedLevel;
        if (d == 0)
            return true;
        bool any = false;
        for (int i = 0; i < (d > 0 ? d : -d); ++i) {
            const bool ok = d > 0 ? faster(playPort) != 0 : (slower && slower(playPort) != 0);
            if (ok) {
                rec->nSpeedLevel += d > 0 ? 1 : -1;
                any = true;
            }
        }
        return any;
    }
    // Four steps down lead from 5 to 1; if the player refuses one of them, the level stays at 2.
    if (rec->nSpeedLevel == 5) {
        bool any = false;
        for (int i = 0; i < 4; ++i) {
            if (slower && slower(playPort)) {
                rec->nSpeedLevel -= 1;
                any = true;
            }
        }
        return any;
    }
    if (!faster(playPort))
        return false;
    rec->nSpeedLevel += 1;
    return true;
}

bool StepPlaySlower(PFN_StepPlayPort slower, CBaseVideoChannel* ch, LONG playPort, LONG localPort)
{
    if (!slower)
        return false;
    if (playPort < 0)
        return localPort >= 0 && slower(localPort) != 0;
    RecordGuard hold(ch);
    tagRecordFileInfo* rec = ch->FindRecordByName(ch->m_strPlayFile);
    if (rec && rec->nSpeedLevel == -4) {
        rec->nSpeedLevel = 1;
        return true;
    }
    if (!slower(playPort))
        return false;
    // Unlike in StepPlaySpeed, a missing record does not prevent the step; only the level goes
    // unrecorded.
    if (rec)
        rec->nSpeedLevel -= 1;
    return true;
}

bool PausePlayPort(PFN_PausePlayPort pauseFn, CBaseVideoChannel* ch, LONG playPort, LONG localPort, bool pause)
{
    const LONG port = playPort >= 0 ? playPort : localPort;
    if (!pauseFn || port < 0 || !pauseFn(port, pause ? 1 : 0))
        return false;
    // The call takes the record lock itself, so the player was called without it.
    if (playPort >= 0)
        SetPlaybackRecordState(ch, pause);
    return true;
}

void SetPlaybackRecordState(CBaseVideoChannel* ch, bool paused)
{
    RecordGuard hold(ch);
    // An empty name means there is no record to look up; a name without a match changes nothing
    // either.
    if (ch->m_strPlayFile.empty())
        return;
    if (tagRecordFileInfo* rec = ch->FindRecordByName(ch->m_strPlayFile))
        rec->nPlayState = paused ? RECORD_PLAY_PAUSED : RECORD_PLAY_PLAYING;
}
