#include "VendorSdk.h"

#include "VideoRecord.h"

HMODULE LoadVendorLibrary(const wchar_t* relative)
{
    wchar_t exe[MAX_PATH] = {0};
    GetModuleFileNameW(nullptr, exe, MAX_PATH);
    std::wstring folder = exe;
    size_t slash = folder.rfind(L'\\');
    folder = slash == std::wstring::npos ? std::wstring() : folder.substr(0, slash + 1);
    return LoadLibraryExW((folder + relative).c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
}

std::wstring AnsiToWide(const std::string& s)
{
    if (s.empty())
        return std::wstring();
    int n = MultiByteToWideChar(CP_ACP, 0, s.data(), (int)s.size(), nullptr, 0);
    std::wstring w(n, L'\0');
    MultiByteToWideChar(CP_ACP, 0, s.data(), (int)s.size(), &w[0], n);
    return w;
}

std::string WideToAnsi(const std::wstring& s)
{
    if (s.empty())
        return std::string();
    int n = WideCharToMultiByte(CP_ACP, 0, s.data(), (int)s.size(), nullptr, 0, nullptr, nullptr);
    std::string a(n, '\0');
    WideCharToMultiByte(CP_ACP, 0, s.data(), (int)s.size(), &a[0], n, nullptr, nullptr);
    return a;
}

SYSTEMTIME LocalNow()
{
    SYSTEMTIME st;
    GetLocalTime(&st);
    return st;
}

bool StepPlaySpeed(PFN_StepPlayPort faster, PFN_StepPlayPort slower, LONG port, tagRecordFileInfo* rec, int level)
{
    if (!rec)
        return false;
    if (level != 0) {
        const int d = level - rec->nSpeedLevel;
        if (d == 0)
            return true;
        bool any = false;
        for (int i = 0; i < (d > 0 ? d : -d); ++i) {
            const bool ok = d > 0 ? faster(port) != 0 : (slower && slower(port) != 0);
            if (ok) {
                rec->nSpeedLevel += d > 0 ? 1 : -1;
                any = true;
            }
        }
        return any;
    }
    if (rec->nSpeedLevel == 5) {
        bool any = false;
        for (int i = 0; i < 4; ++i) {
            if (slower && slower(port)) {
                rec->nSpeedLevel -= 1;
                any = true;
            }
        }
        return any;
    }
    if (!faster(port))
        return false;
    rec->nSpeedLevel += 1;
    return true;
}

bool StepPlaySlower(PFN_StepPlayPort slower, LONG port, tagRecordFileInfo* rec)
{
    if (rec && rec->nSpeedLevel == -4) {
        rec->nSpeedLevel = 1;
        return true;
    }
    if (!slower(port))
        return false;
    if (rec)
        rec->nSpeedLevel -= 1;
    return true;
}
