/*
 * Finds this installation's own processes and windows, comparing full image paths and not only
 * file names. SaveProcessList writes the ids of the running processes to the id file; a later
 * SweepStaleProcesses reads it, ends those that still match and deletes it. Files are located
 * through ExeFolder, which SetProgramFolder can redirect, while the path comparisons stay with the
 * real executable from ExePath. MakeGuardName turns a folder into a mutex name, and
 * ActivateRunningInstance picks the window to bring forward.
 */
#include "ShellProcess.h"

#include "ProcessIdFile.h"
#include "CodePageText.h"

#include <psapi.h>
#include <shellapi.h>
#include <shlwapi.h>
#include <tlhelp32.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace shellproc {

const wchar_t kInstanceWindowName[] = L"895E95CB-1A36-414d-8FAA-5A7E738A10C7";
const wchar_t kFrameworkWindowClass[] = L"ToskarWindowClass";
const wchar_t kProcessIdFileName[] = L"CurProcessID.dat";

namespace {

// 64-bit FNV-1a over the low byte, then the high byte of each character. The seed is a parameter
// so that one text can give two different hashes.
uint64_t Fnv1a64(const std::wstring& text, uint64_t seed)
{
    uint64_t h = seed;
    for (wchar_t c : text) {
        h ^= (uint64_t)(c & 0xFF);
        h *= 0x100000001B3ull;
        h ^= (uint64_t)((c >> 8) & 0xFF);
        h *= 0x100000001B3ull;
    }
    return h;
}

}  // namespace

std::wstring ExePath()
{
    wchar_t path[MAX_PATH] = {0};
    DWORD n = GetModuleFileNameW(NULL, path, MAX_PATH);
    // A path that does not fit makes the call return the buffer size, so a cut path is refused
    // here and never used as the real one.
    if (n == 0 || n >= MAX_PATH) return std::wstring();
    return path;
}

namespace {
std::wstring g_strProgramFolder;   // set only by a host that runs the shell's windows elsewhere
}

void SetProgramFolder(const std::wstring& folder) { g_strProgramFolder = folder; }

std::wstring ExeFolder()
{
    if (!g_strProgramFolder.empty()) return g_strProgramFolder;
    std::wstring p = ExePath();
    size_t slash = p.rfind(L'\\');
    // slash + 1 keeps the backslash, which lets InFolder join by plain concatenation.
    return slash == std::wstring::npos ? std::wstring() : p.substr(0, slash + 1);
}

std::wstring ExeName()
{
    std::wstring p = ExePath();
    size_t slash = p.rfind(L'\\');
    return slash == std::wstring::npos ? p : p.substr(slash + 1);
}

std::wstring InFolder(const std::wstring& name) { return ExeFolder() + name; }

std::wstring MakeGuardName(const std::wstring& folder)
{
    // Without this every unreadable folder would hash to the same name, and &key[0] below needs at
    // least one character.
    if (folder.empty()) return std::wstring();
    std::wstring key = folder;
    CharUpperBuffW(&key[0], (DWORD)key.size());   // one installation, however its path is spelt
    uint64_t a = Fnv1a64(key, 0xCBF29CE484222325ull);
    // The same offset basis with its two halves swapped: a second 64 bits, to fill the 128 of a
    // GUID text.
    uint64_t b = Fnv1a64(key, 0x84222325CBF29CE4ull);
    unsigned char d[8];
    // High byte first: i = 0 shifts by 56, i = 7 by 0.
    for (int i = 0; i < 8; ++i) d[i] = (unsigned char)(b >> (56 - 8 * i));
    char text[40];
    // 32 digits and 4 dashes make 36 characters, which fit the 40 with the terminator; a gives the
    // first 16 digits, b the last 16.
    snprintf(text, sizeof text, "%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X", (unsigned)(a >> 32),
             (unsigned)((a >> 16) & 0xFFFF), (unsigned)(a & 0xFFFF), d[0], d[1], d[2], d[3], d[4], d[5], d[6], d[7]);
    return codepage::AnsiToWide(text);
}

std::vector<DWORD> ParseProcessIdFile(const std::string& bytes)
{
    std::vector<uint32_t> ids = ParseProcessIdBytes(bytes);
    // DWORD and uint32_t are different types here, so the vector is rebuilt element by element.
    return std::vector<DWORD>(ids.begin(), ids.end());
}

std::string FormatProcessIdFile(const std::vector<DWORD>& ids)
{
    return FormatProcessIdBytes(std::vector<uint32_t>(ids.begin(), ids.end()));
}

std::wstring ProcessIdFilePath() { return InFolder(kProcessIdFileName); }

std::vector<DWORD> LoadProcessIdFile()
{
    HANDLE f = CreateFileW(ProcessIdFilePath().c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, NULL);
    // No file means an empty list, with which a sweep ends nothing.
    if (f == INVALID_HANDLE_VALUE) return std::vector<DWORD>();
    std::string bytes;
    char buf[4096];
    DWORD got = 0;
    // Stops once the largest list the parser accepts is in: 4 + 4 * 4096 = 16388 bytes. Four full
    // blocks give 16384, so a fifth is read, and a huge file costs no more than 20480 bytes.
    while (bytes.size() < 4 + 4 * kMaxListedIds && ReadFile(f, buf, sizeof buf, &got, NULL) && got > 0)
        bytes.append(buf, got);
    CloseHandle(f);
    return ParseProcessIdFile(bytes);
}

bool SaveProcessIdFile(const std::vector<DWORD>& ids)
{
    HANDLE f = CreateFileW(ProcessIdFilePath().c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL,
                           CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
    if (f == INVALID_HANDLE_VALUE) return false;
    std::string bytes = FormatProcessIdFile(ids);
    DWORD written = 0;
    BOOL ok = WriteFile(f, bytes.data(), (DWORD)bytes.size(), &written, NULL);
    CloseHandle(f);
    // A short write counts as a failure too.
    return ok && written == bytes.size();
}

std::wstring ProcessImagePath(HANDLE process)
{
    wchar_t path[MAX_PATH + 100] = {0};
    DWORD size = MAX_PATH + 100;
    if (!QueryFullProcessImageNameW(process, 0, path, &size)) return std::wstring();
    return path;
}

bool SamePath(const std::wstring& a, const std::wstring& b)
{
    // Two unreadable paths are not the same path; otherwise a process that cannot be queried could
    // match when our own path is missing as well.
    return !a.empty() && !b.empty() && StrCmpIW(a.c_str(), b.c_str()) == 0;
}

namespace {

// Walks the running processes, not the list: an id that has since passed to a program of another
// name is never opened. What remains must be listed, must not be this process, and must have our
// full path before it is ended.
int KillListedProcesses(const std::vector<DWORD>& listed)
{
    int result = 0;
    const std::wstring self = ExePath();
    const DWORD selfId = GetCurrentProcessId();
    for (DWORD pid : ProcessIdsNamed(ExeName())) {
        if (pid == selfId || std::find(listed.begin(), listed.end(), pid) == listed.end()) continue;
        HANDLE h = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | PROCESS_TERMINATE, FALSE, pid);
        if (!h) {
            result = 1;   // listed and of our name, but we may not look: taken as stale
            continue;
        }
        // Only this installation's executable: a process of the same name
        // elsewhere belongs to someone else.
        if (SamePath(ProcessImagePath(h), self)) {
            result = 1;
            DWORD code = 0;
            GetExitCodeProcess(h, &code);
            TerminateProcess(h, code);
        }
        CloseHandle(h);
    }
    return result;
}

}  // namespace

int SweepStaleProcesses()
{
    int result = KillListedProcesses(LoadProcessIdFile());
    // Deleted only after the list was read, and whatever the sweep found, so that old ids are not
    // tried again at a later start.
    DeleteFileW(ProcessIdFilePath().c_str());
    return result;
}

void SaveProcessList()
{
    std::vector<DWORD> ids;
    const std::wstring self = ExePath();
    for (DWORD pid : ProcessIdsNamed(ExeName())) {
        HANDLE h = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
        if (!h) continue;
        // The calling process is in the snapshot as well and gets listed; the sweep leaves out its
        // own id for that reason.
        if (SamePath(ProcessImagePath(h), self)) ids.push_back(pid);
        CloseHandle(h);
    }
    SaveProcessIdFile(ids);
}

std::vector<DWORD> ProcessIdsNamed(const std::wstring& name)
{
    std::vector<DWORD> ids;
    HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snap == INVALID_HANDLE_VALUE) return ids;
    PROCESSENTRY32W entry;
    // Process32FirstW fails unless the size is set beforehand.
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(snap, &entry); more; more = Process32NextW(snap, &entry))
        if (StrCmpIW(entry.szExeFile, name.c_str()) == 0) ids.push_back(entry.th32ProcessID);
    CloseHandle(snap);
    return ids;
}

void DeleteProcessIdFile() { DeleteFileW(ProcessIdFilePath().c_str()); }

BOOL IsSameExecutableWindow(HWND window)
{
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    // GetModuleFileNameExW needs both rights. For a dead window pid stays 0, which cannot be
    // opened, and the answer is FALSE.
    HANDLE h = OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, pid);
    if (!h) return FALSE;
    wchar_t path[MAX_PATH] = {0};
    DWORD n = GetModuleFileNameExW(h, NULL, path, MAX_PATH);
    CloseHandle(h);
    return n > 0 && SamePath(path, ExePath()) ? TRUE : FALSE;
}

BOOL CALLBACK ActivateRunningInstance(HWND window, LPARAM)
{
    // The cheap tests on style and class come first; a process is opened only for a window that
    // passes them. TRUE lets the walk go on.
    if (!(GetWindowLongW(window, GWL_STYLE) & WS_VISIBLE)) return TRUE;
    wchar_t cls[MAX_PATH] = {0};
    GetClassNameW(window, cls, MAX_PATH);
    if (wcscmp(cls, kFrameworkWindowClass) != 0 || !IsSameExecutableWindow(window)) return TRUE;
    ShowWindow(window, SW_SHOWNORMAL);
    SetActiveWindow(window);
    SetForegroundWindow(window);
    // EnumWindows itself then returns FALSE as well, so for its caller that result means found,
    // not an error.
    return FALSE;
}

int DeleteFolderTree(const std::wstring& folder)
{
    if (!PathFileExistsW(folder.c_str())) return 1;
    std::vector<wchar_t> from(folder.begin(), folder.end());
    from.push_back(0);
    from.push_back(0);   // the list ends with an empty name
    SHFILEOPSTRUCTW op = {};
    op.wFunc = FO_DELETE;
    op.pFrom = from.data();
    // Without FOF_ALLOWUNDO the content is deleted for good, not moved to the recycle bin.
    op.fFlags = FOF_NOCONFIRMATION | FOF_NOERRORUI;
    return SHFileOperationW(&op) == 0 ? 1 : 0;
}

}  // namespace shellproc
