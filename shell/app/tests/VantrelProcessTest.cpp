// The program as a person starts it: sub-process starts, the start-up error,
// the single instance and CurProcessID.dat, the main window, the updater.
#include <winsock2.h>

#include <gtest/gtest.h>

#include <algorithm>

#include "ShellProcess.h"
#include "VantrelTestSupport.h"

using namespace vantrel_test;

namespace {

const wchar_t kFrameworkClass[] = L"ToskarWindowClass";
const wchar_t kDialogClass[] = L"#32770";
// Emulated starts are slow: bounds are generous, the waits end on the event.
const DWORD kStartMs = 120000;
const DWORD kEndMs = 60000;

bool Listed(const Install& inst, DWORD pid)
{
    auto ids = ListedIds(inst);
    return std::find(ids.begin(), ids.end(), pid) != ids.end();
}

std::wstring WindowText(HWND h)
{
    wchar_t t[512] = {0};
    GetWindowTextW(h, t, 512);
    return t;
}

BOOL CALLBACK CollectChildText(HWND h, LPARAM lp)
{
    reinterpret_cast<std::vector<std::wstring>*>(lp)->push_back(WindowText(h));
    return TRUE;
}

void CloseAndExpectCleanEnd(const Install& inst, const Process& p, HWND main)
{
    PostMessageW(main, WM_CLOSE, 0, 0);
    EXPECT_EQ(0u, WaitExit(p, kEndMs)) << "the program ends with 0 after its main window closed\n" << LogText(inst);
    EXPECT_FALSE(FileExists(inst.Path(L"CurProcessID.dat")));
}

}  // namespace

TEST(VantrelProcess, CefSubProcessStartEndsWithOneAndTouchesNothing)
{
    Install inst;
    Process p;
    ASSERT_TRUE(Start(inst, L"--type=gpu-process", &p));
    EXPECT_EQ(1u, WaitExit(p, kEndMs));
    EXPECT_FALSE(FileExists(inst.Path(L"CurProcessID.dat")));
    EXPECT_FALSE(FileExists(inst.Path(L"WendrakeBak.exe")));
}

TEST(VantrelProcess, MissingLayoutShowsTheStartUpErrorAndEndsCleanly)
{
    Install inst(false);
    Process p;
    ASSERT_TRUE(Start(inst, L"", &p));
    HWND box = WaitProcessWindow(p.pid, kDialogClass, kStartMs);
    ASSERT_NE(nullptr, box) << "no message box; exit " << WaitExit(p, 0) << "\n" << LogText(inst);
    std::vector<std::wstring> texts;
    EnumChildWindows(box, CollectChildText, reinterpret_cast<LPARAM>(&texts));
    EXPECT_NE(texts.end(), std::find(texts.begin(), texts.end(),
                                     std::wstring(L"Loading resource files failed\xFF0Cplease check if the resource "
                                                  L"files exist.")));
    const std::wstring caption = WindowText(box);
    EXPECT_TRUE(caption == L"Vehicle Monitoring Client" || caption == L"\x8F66\x8F86\x76D1\x63A7\x5BA2\x6237\x7AEF")
        << "caption: the product's full name";
    EXPECT_FALSE(FindProcessWindow(p.pid, kFrameworkClass)) << "no main window";
    PostMessageW(box, WM_COMMAND, IDOK, 0);
    EXPECT_EQ(0u, WaitExit(p, kEndMs));
    EXPECT_FALSE(FileExists(inst.Path(L"CurProcessID.dat")));
}

TEST(VantrelProcess, SecondStartWithoutListActivatesTheRunningInstanceAndEndsWithZero)
{
    Install inst;
    Process first;
    ASSERT_TRUE(Start(inst, L"", &first));
    HWND main = WaitProcessWindow(first.pid, kFrameworkClass, kStartMs);
    ASSERT_NE(nullptr, main);
    EXPECT_TRUE(Listed(inst, first.pid)) << "the running instance lists itself";
    ShowWindow(main, SW_MINIMIZE);
    ASSERT_TRUE(WaitFor([&]() { return IsIconic(main) != 0; }, 10000));
    DeleteFileW(inst.Path(L"CurProcessID.dat").c_str());

    Process second;
    ASSERT_TRUE(Start(inst, L"", &second));
    EXPECT_EQ(0u, WaitExit(second, kStartMs));
    EXPECT_EQ(STILL_ACTIVE, WaitExit(first, 0)) << "the running instance stays";
    EXPECT_TRUE(WaitFor([&]() { return !IsIconic(main); }, 10000)) << "the running instance was shown";
    CloseAndExpectCleanEnd(inst, first, main);
}

TEST(VantrelProcess, SecondStartEndsTheListedInstanceOfThisInstallation)
{
    Install inst;
    Process first;
    ASSERT_TRUE(Start(inst, L"", &first));
    ASSERT_NE(nullptr, WaitProcessWindow(first.pid, kFrameworkClass, kStartMs));
    ASSERT_TRUE(Listed(inst, first.pid));

    Process second;
    ASSERT_TRUE(Start(inst, L"", &second));
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(first.handle, kStartMs)) << "the listed instance was ended";
    HWND main = WaitProcessWindow(second.pid, kFrameworkClass, kStartMs);
    ASSERT_NE(nullptr, main) << "the second start goes on as the only instance";
    EXPECT_TRUE(Listed(inst, second.pid));
    EXPECT_FALSE(Listed(inst, first.pid));
    CloseAndExpectCleanEnd(inst, second, main);
}

TEST(VantrelProcess, AListedProcessOfTheSameNameElsewhereIsNotEnded)
{
    Install other, inst;
    Process foreign;
    ASSERT_TRUE(Start(other, L"", &foreign));
    HWND foreignMain = WaitProcessWindow(foreign.pid, kFrameworkClass, kStartMs);
    ASSERT_NE(nullptr, foreignMain);
    // A list naming the other installation's process, as a damaged or copied file would.
    std::string bytes = shellproc::FormatProcessIdFile({foreign.pid});
    ASSERT_TRUE(testsupport::WriteFileBytes(inst.Path(L"CurProcessID.dat"), bytes));

    Process p;
    ASSERT_TRUE(Start(inst, L"", &p));
    EXPECT_EQ(0u, WaitExit(p, kStartMs)) << "the single-instance window is taken: this start gives way";
    EXPECT_EQ(STILL_ACTIVE, WaitExit(foreign, 0)) << "a process of another folder is never ended";
    CloseAndExpectCleanEnd(other, foreign, foreignMain);
}
