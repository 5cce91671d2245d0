// Loading a camera vendor's SDK library from the video SDK folders beside the
// executable, with the library's own folder searched for its dependencies.
#pragma once
#include <windows.h>

#include <string>
#include <vector>

struct tagRecordFileInfo;
class CBaseVideoChannel;

// relative: e.g. L"VideoDependsDLL\\DH\\DPSDK_Core.dll"; null when it does not load.
HMODULE LoadVendorLibrary(const wchar_t* relative);

template <class F>
void BindProc(HMODULE module, const char* name, F* out)
{
    *out = module ? reinterpret_cast<F>(GetProcAddress(module, name)) : nullptr;
}

// The names a loader binds from one library, as its own table lists them, so
// tests can hold them against the export table of the library they load.
struct VendorBinding
{
    const wchar_t* file;   // relative to the executable's folder
    std::vector<std::string> names;
};

// Loaders that list their entry points once, in a walker forEach(sdk, bind)
// that calls bind(library index, name, &slot) for each: binds the entries of
// one library from its module (null module: every slot of it null).
template <class Sdk, class Walker>
void BindLibraryEntries(Sdk& sdk, const Walker& forEach, int library, HMODULE module)
{
    forEach(sdk, [module, library](int of, const char* name, auto* slot) {
        if (of == library)
            BindProc(module, name, slot);
    });
}

// The names such a walker binds from each of files (in library index order).
template <class Sdk, class Walker>
std::vector<VendorBinding> ListBindings(const Walker& forEach, const std::vector<const wchar_t*>& files)
{
    Sdk probe;
    std::vector<VendorBinding> out;
    for (const wchar_t* file : files)
        out.push_back({file, {}});
    forEach(probe, [&out](int library, const char* name, auto*) { out[library].names.push_back(name); });
    return out;
}

// Narrow text (system code page) to wide and back.
std::wstring AnsiToWide(const std::string& s);
std::string WideToAnsi(const std::wstring& s);
// The buffer a player needs for a snapshot of w x h pixels: format 1 JPEG
// (w*h*3/2), otherwise BMP (w*h*4+54). The sizes come from the player and the
// platform: false for sizes no camera sends, so the product cannot overflow.
bool PictureBufferSize(long w, long h, int format, DWORD* size);
// A client id from the system's random source (never rand(): ids of two
// clients started in the same tick must differ); "2" and eight digits.
std::string NewClientUnitId();
// A device-information label (wide literal) in the ANSI code page, as every
// text of the client, followed by a value already in that code page.
std::string InfoLine(const wchar_t* label, const std::string& value = std::string());

// The current local time.
SYSTEMTIME LocalNow();

// Players that change speed one level per call (faster / slower on a port).
typedef BOOL(WINAPI* PFN_StepPlayPort)(LONG port);
// One speed step of a channel's playback. A record's playback (playPort
// open) steps towards `level` (0: one step faster, wrapping from the fastest
// level, 5, back to normal) and the record's level follows every step the
// player took; without one the local file's port goes one step faster. False
// when no port is open, no record matches or the player refused.
bool StepPlaySpeed(PFN_StepPlayPort faster, PFN_StepPlayPort slower, CBaseVideoChannel* ch, LONG playPort,
                   LONG localPort, int level);
// One step slower the same way; a record at the slowest level (-4) goes
// straight back to normal.
bool StepPlaySlower(PFN_StepPlayPort slower, CBaseVideoChannel* ch, LONG playPort, LONG localPort);

// Players paused (pause 1) or resumed (pause 0) on a port by one call.
typedef BOOL(WINAPI* PFN_PausePlayPort)(LONG port, DWORD pause);
// Pauses or resumes the playback port, else the local file's port; a record's
// playback (playPort set) then shows the new state.
bool PausePlayPort(PFN_PausePlayPort pauseFn, CBaseVideoChannel* ch, LONG playPort, LONG localPort, bool pause);
// After the player paused or resumed: the state of the record played back,
// set under the channel's record lock. A failed call must not come here, or
// the list shows a state the player is not in.
void SetPlaybackRecordState(CBaseVideoChannel* ch, bool paused);
