/*
 * Maps the version numbers the system reports to an OSVer value and takes the service pack number
 * out of its text. Both queries call ReadVersion afresh, so no state is kept between calls.
 */
#include "WinOSInfoUtility.h"

#include <windows.h>

#include "ElvarinSeam.h"
#include "ExceptionUtility.h"

namespace {

// The CE platform id (not in every SDK header).
const DWORD kPlatformCE = 3;
// The service-pack text is looked at up to this many characters.
const int kServicePackChars = 128;

OSVERSIONINFOEXW ReadVersion()
{
    OSVERSIONINFOEXW info;
    ZeroMemory(&info, sizeof info);
    // The size field tells the system which structure it gets. The short form is asked for first
    // because old systems reject the long one; from version 5 on, a second call fills the rest.
    info.dwOSVersionInfoSize = sizeof(OSVERSIONINFOW);
    if (!ElvarinSeam::ReadVersion(reinterpret_cast<OSVERSIONINFOW*>(&info))) throw ExceptionUtility(GetLastError());
    if (info.dwPlatformId == VER_PLATFORM_WIN32_NT && info.dwMajorVersion >= 5) {
        info.dwOSVersionInfoSize = sizeof(OSVERSIONINFOEXW);
        if (!ElvarinSeam::ReadVersion(reinterpret_cast<OSVERSIONINFOW*>(&info)))
            throw ExceptionUtility(GetLastError());
    }
    return info;
}

}  // namespace

WinOSInfoUtility::OSVer WinOSInfoUtility::GetVersion()
{
    OSVERSIONINFOEXW v = ReadVersion();
    // Windows 95, 98 and ME put the version in the high word of the build number: 0x040003B6
    // masked is 0x03B6, or 950.
    DWORD major = v.dwMajorVersion, minor = v.dwMinorVersion, build = v.dwBuildNumber & 0xFFFF;
    switch (v.dwPlatformId) {
    case VER_PLATFORM_WIN32_WINDOWS:
        if (major == 4 && minor < 10 && build >= 950) return OS_WIN95;
        if (major == 4 && minor == 10 && build >= 1998) return OS_WIN98;
        if (major == 4 && minor == 90) return OS_WINME;
        return OS_UNKNOWN;
    case kPlatformCE:
        return OS_WINCE;
    case VER_PLATFORM_WIN32_NT:
        if (major == 3 && minor == 51) return OS_NT351;
        if (major == 4 && minor == 0) return OS_NT4;
        if (major == 5 && minor == 0) return OS_WIN2000;
        if (major == 5 && minor == 1) return OS_WINXP;
        if (major == 5 && minor == 2) return OS_WIN2003;
        if (major == 6 && minor == 0) return OS_VISTA;
        if (major == 6 && minor == 1) return OS_WIN7;
        // Reached by NT versions not listed, such as 6.2 and later.
        return OS_UNKNOWN;
    default:
        return OS_UNKNOWN;
    }
}

// Reads the first run of digits: "Service Pack 3" gives 3, and a text without digits, or an empty
// one, gives 0.
unsigned int WinOSInfoUtility::GetServicePack()
{
    OSVERSIONINFOEXW v = ReadVersion();
    unsigned int value = 0;
    bool inDigits = false;
    for (int i = 0; i < kServicePackChars && v.szCSDVersion[i]; ++i) {
        wchar_t c = v.szCSDVersion[i];
        if (c >= L'0' && c <= L'9') {
            value = value * 10 + (c - L'0');
            inDigits = true;
        } else if (inDigits) {
            // Stops after the first number, so digits later in the text are not appended to it.
            break;
        }
    }
    return value;
}

int WinOSInfoUtility::IsWBFSupport() { return 0; }

WinOSInfoUtility& WinOSInfoUtility::operator=(const WinOSInfoUtility&) { return *this; }
