// Version reader stand-in: the file version of a program from its version
// resource, as a narrow "major.minor.build.revision" text.
#include <windows.h>

#include <cstdio>
#include <vector>

// path: narrow file path (at most 500 bytes read); out: 30 bytes the caller
// zero-filled. 1 when out holds the version text, else 0.
extern "C" __declspec(dllexport) int __cdecl File_GetVersion_1(const char* path, char* out)
{
    if (!path || !out) return 0;
    char file[501] = {0};
    lstrcpynA(file, path, sizeof file);
    DWORD ignored = 0;
    DWORD size = GetFileVersionInfoSizeA(file, &ignored);
    if (size == 0) return 0;
    std::vector<char> block(size);
    if (!GetFileVersionInfoA(file, 0, size, block.data())) return 0;
    VS_FIXEDFILEINFO* info = nullptr;
    UINT len = 0;
    if (!VerQueryValueA(block.data(), "\\", reinterpret_cast<void**>(&info), &len) || !info || len < sizeof *info)
        return 0;
    snprintf(out, 30, "%u.%u.%u.%u", (unsigned)HIWORD(info->dwFileVersionMS), (unsigned)LOWORD(info->dwFileVersionMS),
             (unsigned)HIWORD(info->dwFileVersionLS), (unsigned)LOWORD(info->dwFileVersionLS));
    return 1;
}
