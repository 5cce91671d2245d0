// Brenvik's forwarded position exports: the loading rule, the export table,
// and that they are Tessary's functions.
#include <gtest/gtest.h>
#include <winsock2.h>
#include <windows.h>

#include <string>
#include <vector>

#include "Brenvik.h"
#include "ExportTable.h"
#include "SoapResponder.h"
#include "TestSupport.h"

namespace {

// Checks at run time that two exports of Brenvik.dll lead into Tessary.dll, by comparing addresses
// and then results. One test loads a lone copy of Brenvik.dll and expects failure, which needs
// Tessary.dll absent from the process, so the tests that load Brenvik release it at their end. The
// last test sends calls through both DLLs to a local SOAP peer and compares the records field by
// field.
const int kDeg = 3600000;

}  // namespace

TEST(BrenvikForward, ForwardedExportsHaveTheirOrdinals)
{
    testsupport::ExpectExports(L"Brenvik.dll", {{"Zorbel_GetSinglePointPositionFromQuentor", 7},
                                                {"Zorbel_GetMulPointPositionFromQuentor_JP", 8}});
}

TEST(BrenvikForward, LoadingBrenvikLoadsTessaryAndNameEqualsOrdinal)
{
    HMODULE brenvik = LoadLibraryW(L"Brenvik.dll");
    ASSERT_NE(brenvik, nullptr) << GetLastError();
    // Must come before the first GetProcAddress, since resolving a forwarded export can itself
    // load the target DLL; here only the load of Brenvik can have brought Tessary in.
    EXPECT_NE(GetModuleHandleW(L"Tessary.dll"), nullptr);
    FARPROC byName = GetProcAddress(brenvik, "Zorbel_GetMulPointPositionFromQuentor_JP");
    ASSERT_NE(byName, nullptr);
    EXPECT_EQ(byName, GetProcAddress(brenvik, MAKEINTRESOURCEA(8)));
    FARPROC single = GetProcAddress(brenvik, "Zorbel_GetSinglePointPositionFromQuentor");
    ASSERT_NE(single, nullptr);
    EXPECT_EQ(single, GetProcAddress(brenvik, MAKEINTRESOURCEA(7)));
    FreeLibrary(brenvik);
}

TEST(BrenvikForward, RefusesToLoadWithoutTessary)
{
    testsupport::TempDir dir;
    std::string bytes;
    ASSERT_TRUE(testsupport::ReadFileBytes(testsupport::ExeFolder() + L"Brenvik.dll", &bytes));
    ASSERT_TRUE(testsupport::WriteFileBytes(dir.file(L"Brenvik.dll"), bytes));
    wchar_t cwd[MAX_PATH];
    GetCurrentDirectoryW(MAX_PATH, cwd);
    SetCurrentDirectoryW(dir.path().c_str());
    // A Tessary.dll already in the process would satisfy the import by its name, and the load
    // below could then succeed.
    ASSERT_EQ(GetModuleHandleW(L"Tessary.dll"), nullptr);
    // The altered search starts in the temporary folder rather than the test program's own, and
    // the current directory points there too.
    HMODULE m = LoadLibraryExW(dir.file(L"Brenvik.dll").c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    // Read before SetCurrentDirectoryW, which may overwrite the error code.
    const DWORD err = GetLastError();
    SetCurrentDirectoryW(cwd);
    EXPECT_EQ(m, nullptr);
    EXPECT_EQ(err, static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
    if (m)
        FreeLibrary(m);
}

TEST(BrenvikForward, ForwardedCallsGiveTessarysResults)
{
    SoapResponder peer;
    ASSERT_TRUE(peer.Start());
    const std::string url = peer.Url("/Quentor");
    HMODULE brenvik = LoadLibraryW(L"Brenvik.dll");
    ASSERT_NE(brenvik, nullptr);
    // Takes no reference, so this handle is good only while Brenvik keeps Tessary loaded.
    HMODULE tessary = GetModuleHandleW(L"Tessary.dll");
    ASSERT_NE(tessary, nullptr);
    auto zorbelJp = reinterpret_cast<PFN_Zorbel_GetMulPointPositionFromQuentor_JP>(
        GetProcAddress(brenvik, "Zorbel_GetMulPointPositionFromQuentor_JP"));
    auto quentorJp = reinterpret_cast<PFN_Quentor_GetMulPointPosition_JP>(
        GetProcAddress(tessary, "Quentor_GetMulPointPosition_JP"));
    auto zorbelSingle = reinterpret_cast<PFN_Zorbel_GetSinglePointPositionFromQuentor>(
        GetProcAddress(brenvik, "Zorbel_GetSinglePointPositionFromQuentor"));
    ASSERT_TRUE(zorbelJp && quentorJp && zorbelSingle);

    std::vector<PointPosition> in(3);
    for (int i = 0; i < 3; ++i)
    {
        in[i].Longitude = (110 + i) * kDeg;
        in[i].Latitude = (25 + i) * kDeg;
    }
    // Each output starts with one blank record; three results appended to it give the 4 expected
    // below.
    std::vector<PointPosition> viaBrenvik(1), viaTessary(1);
    EXPECT_EQ(zorbelJp(url.c_str(), &in, &viaBrenvik), 4);
    EXPECT_EQ(quentorJp(url.c_str(), &in, &viaTessary), 4);
    ASSERT_EQ(viaBrenvik.size(), viaTessary.size());
    for (size_t i = 0; i < viaBrenvik.size(); ++i)
    {
        EXPECT_EQ(viaBrenvik[i].Location, viaTessary[i].Location);
        EXPECT_EQ(viaBrenvik[i].Longitude, viaTessary[i].Longitude);
        EXPECT_EQ(viaBrenvik[i].Latitude, viaTessary[i].Latitude);
    }
    // Index 3 is the third input: 110 + 2 and 25 + 2 degrees, after the blank record at 0.
    EXPECT_EQ(viaBrenvik[3].Location, "E112.000000 N27.000000");

    char out[16];
    EXPECT_EQ(zorbelSingle(url.c_str(), 5, 6, true, out, sizeof out), 1);
    EXPECT_STREQ(out, "E5 N6 false");
    FreeLibrary(brenvik);
}
