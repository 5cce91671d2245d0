// The shell's process skeleton helpers: the executable's folder, the
// single-instance names, CurProcessID.dat and the search for the running
// instance's main window. Main thread and user-interface thread alike.
#pragma once
#include <windows.h>

#include <string>
#include <vector>

namespace shellproc {

// Class name and title of the hidden single-instance window.
extern const wchar_t kInstanceWindowName[];
// The window framework's top-level window class.
extern const wchar_t kFrameworkWindowClass[];
extern const wchar_t kProcessIdFileName[];

// Full path of this process's executable; its folder with the trailing
// backslash; the name after it.
std::wstring ExePath();
std::wstring ExeFolder();
// Another folder in place of the executable's (with the trailing backslash;
// empty restores it): for hosts of the shell's windows other than Vantrel.exe.
void SetProgramFolder(const std::wstring& folder);
std::wstring ExeName();
// Folder + name; every deliverable and helper is opened by its full path.
std::wstring InFolder(const std::wstring& name);

// The name of the UI thread's mutex guard: one per installation, a GUID text
// made from the program's folder, so that two starts of the same installation
// meet on the same mutex. Empty when the folder cannot be read.
std::wstring MakeGuardName(const std::wstring& folder);

// CurProcessID.dat: a 32-bit count, then that many 32-bit process ids, little
// endian. A count larger than the ids present gives the ids present.
std::vector<DWORD> ParseProcessIdFile(const std::string& bytes);
std::string FormatProcessIdFile(const std::vector<DWORD>& ids);

std::wstring ProcessIdFilePath();
std::vector<DWORD> LoadProcessIdFile();
bool SaveProcessIdFile(const std::vector<DWORD>& ids);

// Ends the listed processes that run this very executable file (full image
// path, not only its name); then deletes the file. 1 when a listed process of
// this executable was found (ended, or not openable), else 0.
int SweepStaleProcesses();
// Ids of the running processes whose file name is name (any case), by snapshot.
std::vector<DWORD> ProcessIdsNamed(const std::wstring& name);
// Rewrites CurProcessID.dat with every running process of this executable path.
void SaveProcessList();
void DeleteProcessIdFile();

// Image path of a process (Win32 form), empty when it cannot be read.
std::wstring ProcessImagePath(HANDLE process);
bool SamePath(const std::wstring& a, const std::wstring& b);

// EnumWindows callback: shows and activates the first visible framework
// window of this executable; 0 stops the walk.
BOOL CALLBACK ActivateRunningInstance(HWND window, LPARAM unused);
BOOL IsSameExecutableWindow(HWND window);

// Deletes a folder with its content; 1 on success or when it is not there.
int DeleteFolderTree(const std::wstring& folder);

}  // namespace shellproc
