// Just enough of the Win32 surface for the remote-call manager to build
// natively under libFuzzer: locks, ticks, local time and debugger output.
// Fuzz builds only; the product builds against the real windows.h.
#pragma once
#include <chrono>
#include <cstdint>
#include <mutex>

typedef std::uint32_t DWORD;
typedef std::uint16_t WORD;
typedef void* LPVOID;
#define WINAPI

struct CRITICAL_SECTION
{
    std::recursive_mutex m;
};
inline void InitializeCriticalSection(CRITICAL_SECTION*) {}
inline void DeleteCriticalSection(CRITICAL_SECTION*) {}
inline void EnterCriticalSection(CRITICAL_SECTION* cs) { cs->m.lock(); }
inline void LeaveCriticalSection(CRITICAL_SECTION* cs) { cs->m.unlock(); }

inline DWORD GetTickCount()
{
    return static_cast<DWORD>(std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now().time_since_epoch()).count());
}

struct SYSTEMTIME
{
    WORD wYear, wMonth, wDayOfWeek, wDay, wHour, wMinute, wSecond, wMilliseconds;
};
inline void GetLocalTime(SYSTEMTIME* st) { *st = SYSTEMTIME{2026, 1, 1, 1, 0, 0, 0, 0}; }
inline void OutputDebugStringW(const wchar_t*) {}
