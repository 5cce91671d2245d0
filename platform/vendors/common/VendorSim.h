// What every vendor stand-in shares: a small configuration that tests change
// at run time, and a call log that tests read back.
//
// The configuration is "sim.ini" in the stand-in's own folder, or, when the
// environment variable VENDOR_SIM_DIR names a folder, in its subfolder of the
// same name as the stand-in's folder (DH, HK ...), so test processes running
// side by side keep their own settings and logs:
//   [calls]   <entry point>=fail | timeout   (anything else: the call succeeds)
//   [sim]     timeout_ms=<n>                 (how long a "timeout" call blocks; 300)
//   [values]  entry-specific answers (record lists, online states, sizes ...)
// Each call appends one line to "calls.log" in the same folder.
#pragma once
#include <windows.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

namespace vendorsim {

inline std::wstring ModuleFolder()
{
    HMODULE self = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                           GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCWSTR>(&ModuleFolder), &self);
    wchar_t path[MAX_PATH] = {0};
    GetModuleFileNameW(self, path, MAX_PATH);
    std::wstring folder = path;
    return folder.substr(0, folder.rfind(L'\\') + 1);
}

// Where sim.ini, calls.log and the data files (dgroup.xml, records.xml) live.
inline std::wstring Folder()
{
    std::wstring own = ModuleFolder();
    wchar_t base[MAX_PATH] = {0};
    if (!GetEnvironmentVariableW(L"VENDOR_SIM_DIR", base, MAX_PATH) || !base[0])
        return own;
    std::wstring trimmed = own.substr(0, own.size() - 1);
    std::wstring sub = trimmed.substr(trimmed.rfind(L'\\') + 1);
    std::wstring dir = base;
    if (dir.back() != L'\\')
        dir += L'\\';
    return dir + sub + L"\\";
}

inline std::wstring Ini() { return Folder() + L"sim.ini"; }

inline std::wstring Wide(const char* s)
{
    std::wstring w;
    for (; *s; ++s)
        w += (wchar_t)(unsigned char)*s;
    return w;
}

inline std::string Str(const char* section, const char* key, const char* def = "")
{
    wchar_t buf[8192] = {0};
    GetPrivateProfileStringW(Wide(section).c_str(), Wide(key).c_str(), Wide(def).c_str(), buf,
                             8192, Ini().c_str());
    std::string out;
    for (wchar_t* p = buf; *p; ++p)
        out += (char)*p;
    return out;
}

inline int Int(const char* key, int def)
{
    std::string v = Str("values", key);
    return v.empty() ? def : atoi(v.c_str());
}

inline long long Int64(const char* key, long long def)
{
    std::string v = Str("values", key);
    return v.empty() ? def : _atoi64(v.c_str());
}

// One lock for all the stand-in libraries of a process: they append to the
// same calls.log, and two appends at once from two libraries would write
// over each other's line.
inline HANDLE LogLock()
{
    static HANDLE m =
        CreateMutexW(nullptr, FALSE, (L"vendorsim_log_" + std::to_wstring(GetCurrentProcessId())).c_str());
    return m;
}

inline void Log(const char* fmt, ...)
{
    char line[1024];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(line, sizeof(line), fmt, ap);
    va_end(ap);
    HANDLE lock = LogLock();
    if (lock)
        WaitForSingleObject(lock, INFINITE);
    FILE* f = _wfopen((Folder() + L"calls.log").c_str(), L"ab");
    if (f) {
        fprintf(f, "%s\n", line);
        fclose(f);
    }
    if (lock)
        ReleaseMutex(lock);
}

// True when the entry point is told to fail; "timeout" blocks first, between
// the lines "slow <entry> thread <id>" and "timed out <entry> thread <id>",
// so a test sees which thread sits in the call and when that call comes back.
inline bool Fails(const char* name)
{
    std::string mode = Str("calls", name);
    if (mode == "timeout") {
        Log("slow %s thread %lu", name, (unsigned long)GetCurrentThreadId());
        Sleep((DWORD)atoi(Str("sim", "timeout_ms", "300").c_str()));
        Log("timed out %s thread %lu", name, (unsigned long)GetCurrentThreadId());
        return true;
    }
    return mode == "fail";
}

inline std::string ReadFile(const std::wstring& path)
{
    std::string data;
    FILE* f = _wfopen(path.c_str(), L"rb");
    if (!f)
        return data;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof(buf), f)) > 0)
        data.append(buf, n);
    fclose(f);
    return data;
}

inline bool WriteFile(const std::string& path, const std::string& bytes)
{
    FILE* f = fopen(path.c_str(), "wb");
    if (!f)
        return false;
    fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
    return true;
}

}  // namespace vendorsim
