// The updater stand-in: records its arguments and the hand-off file's fields
// beside itself (WendrakeRun.txt, one line per start) and ends. It updates
// nothing.
#include <windows.h>

#include <cstdio>
#include <string>

#include "UpdateHandOff.h"

// Exits with 2 if its own path cannot be read, 3 if the log cannot be opened, and 0 otherwise,
// even when the hand-off file is absent or rejected.
int WINAPI wWinMain(HINSTANCE, HINSTANCE, LPWSTR cmdLine, int)
{
    wchar_t self[MAX_PATH] = {0};
    if (!GetModuleFileNameW(NULL, self, MAX_PATH)) return 2;
    std::wstring folder(self);
    folder = folder.substr(0, folder.rfind(L'\\') + 1);

    char args[200] = {0};
    WideCharToMultiByte(CP_ACP, 0, cmdLine ? cmdLine : L"", -1, args, sizeof args - 1, NULL, NULL);

    std::string fields = "nofile";
    HANDLE f = CreateFileW((folder + L"downupdate.dat").c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                           NULL, OPEN_EXISTING, 0, NULL);
    if (f != INVALID_HANDLE_VALUE) {
        // The spare byte exposes an overlong file: got then becomes 301, and DecodeHandOff accepts
        // exactly 300.
        unsigned char bytes[kHandOffFileSize + 1];
        DWORD got = 0;
        ReadFile(f, bytes, sizeof bytes, &got, NULL);
        CloseHandle(f);
        UpdateHandOff rec;
        if (DecodeHandOff(bytes, got, &rec)) {
            char line[256];
            snprintf(line, sizeof line, "host=%s port=%d exe=%s mode=%u one=%u pid=%d", rec.szHost, (int)rec.nPort,
                     rec.szExeName, (unsigned)rec.nMode, (unsigned)rec.bOne, (int)rec.nProcessId);
            fields = line;
        } else {
            fields = "badfile";
        }
    }
    std::string line = std::string("args=") + args + " " + fields + "\r\n";
    // Append access without general write access puts each write at the file's end, so lines from
    // earlier starts survive.
    HANDLE out = CreateFileW((folder + L"WendrakeRun.txt").c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                             NULL, OPEN_ALWAYS, 0, NULL);
    if (out == INVALID_HANDLE_VALUE) return 3;
    DWORD written = 0;
    WriteFile(out, line.data(), (DWORD)line.size(), &written, NULL);
    CloseHandle(out);
    return 0;
}
