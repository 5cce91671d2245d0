// The pages of bench/pages, served to the browser stand-in at
// http://bench.test/ through a page map written into a temporary folder.
#pragma once
#include <windows.h>

#include <string>

#include "TestSupport.h"

inline void ServeBenchPages(const testsupport::TempDir& temp)
{
    std::wstring pages = testsupport::UnixPathToWine(GPS_BENCH_PAGES);
    char utf8[1024] = {};
    WideCharToMultiByte(CP_UTF8, 0, pages.c_str(), -1, utf8, sizeof utf8 - 1, nullptr, nullptr);
    testsupport::WriteFileBytes(temp.file(L"pagemap.txt"), std::string("http://bench.test/ = ") + utf8 + "\r\n");
    SetEnvironmentVariableW(L"CEF_PAGE_MAP", temp.file(L"pagemap.txt").c_str());
}
