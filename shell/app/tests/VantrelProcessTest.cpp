// The program as a person starts it: sub-process starts, the start-up error,
// the single instance and CurProcessID.dat, the main window, the updater.
#include <winsock2.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <utility>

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

// A running instance of one installation.
struct Running
{
    Install inst;
    Process p;
    HWND main = nullptr;
};

}  // namespace

// The cases that need a running instance share one (a start is ~3 s, a close
// while its home tab's render process still starts ~4 s more): the second
// start that ends the listed instance leaves its successor running for the
// next case, and the case that closes it checks its clean end (or the end of
// the suite does). A failed case ends it; the next starts afresh.
class VantrelProcess : public ::testing::Test
{
protected:
    // The shared instance, started when there is none; with listed, one that
    // is still in its installation's list.
    static void UseRunning(bool listed, Running** out)
    {
        *out = nullptr;
        if (s_running && (WaitExit(s_running->p, 0) != STILL_ACTIVE || (listed && !Listed(s_running->inst, s_running->p.pid))))
            EndRunning();
        if (!s_running) {
            s_running.reset(new Running);
            ASSERT_TRUE(Start(s_running->inst, L"", &s_running->p));
            s_running->main = WaitProcessWindow(s_running->p.pid, kFrameworkClass, kStartMs);
            ASSERT_NE(nullptr, s_running->main) << LogText(s_running->inst);
        }
        *out = s_running.get();
    }

    // One program on the desktop at a time: a case that starts instances of
    // its own ends the shared one first, and checks its clean end.
    static void EndRunning()
    {
        if (s_running && WaitExit(s_running->p, 0) == STILL_ACTIVE)
            CloseAndExpectCleanEnd(s_running->inst, s_running->p, s_running->main);
        s_running.reset();
    }

    void TearDown() override
    {
        if (HasFailure()) s_running.reset();
    }

    static void TearDownTestSuite() { EndRunning(); }

    static std::unique_ptr<Running> s_running;
};

std::unique_ptr<Running> VantrelProcess::s_running;

TEST_F(VantrelProcess, CefSubProcessStartEndsWithOneAndTouchesNothing)
{
    Install inst;
    Process p;
    ASSERT_TRUE(Start(inst, L"--type=gpu-process", &p));
    EXPECT_EQ(1u, WaitExit(p, kEndMs));
    EXPECT_FALSE(FileExists(inst.Path(L"CurProcessID.dat")));
    EXPECT_FALSE(FileExists(inst.Path(L"WendrakeBak.exe")));
}

TEST_F(VantrelProcess, MissingLayoutShowsTheStartUpErrorAndEndsCleanly)
{
    EndRunning();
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

TEST_F(VantrelProcess, SecondStartEndsTheListedInstanceOfThisInstallation)
{
    Running* first = nullptr;
    ASSERT_NO_FATAL_FAILURE(UseRunning(true, &first));
    const Install& inst = first->inst;
    ASSERT_TRUE(Listed(inst, first->p.pid));

    Process second;
    ASSERT_TRUE(Start(inst, L"", &second));
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(first->p.handle, kStartMs)) << "the listed instance was ended";
    HWND main = WaitProcessWindow(second.pid, kFrameworkClass, kStartMs);
    ASSERT_NE(nullptr, main) << "the second start goes on as the only instance";
    EXPECT_TRUE(Listed(inst, second.pid));
    EXPECT_FALSE(Listed(inst, first->p.pid));
    // the second goes on as the shared instance; its clean end is checked where it is closed
    std::swap(first->p.handle, second.handle);
    std::swap(first->p.pid, second.pid);
    first->main = main;
}

TEST_F(VantrelProcess, SecondStartWithoutListActivatesTheRunningInstanceAndEndsWithZero)
{
    Running* first = nullptr;
    ASSERT_NO_FATAL_FAILURE(UseRunning(false, &first));
    const Install& inst = first->inst;
    HWND main = first->main;
    EXPECT_TRUE(Listed(inst, first->p.pid)) << "the running instance lists itself";
    ShowWindow(main, SW_MINIMIZE);
    ASSERT_TRUE(WaitFor([&]() { return IsIconic(main) != 0; }, 10000));
    DeleteFileW(inst.Path(L"CurProcessID.dat").c_str());

    Process second;
    ASSERT_TRUE(Start(inst, L"", &second));
    EXPECT_EQ(0u, WaitExit(second, kStartMs));
    EXPECT_EQ(STILL_ACTIVE, WaitExit(first->p, 0)) << "the running instance stays";
    EXPECT_TRUE(WaitFor([&]() { return !IsIconic(main); }, 10000)) << "the running instance was shown";
}

TEST_F(VantrelProcess, AListedProcessOfTheSameNameElsewhereIsNotEnded)
{
    Running* other = nullptr;
    ASSERT_NO_FATAL_FAILURE(UseRunning(false, &other));
    const Process& foreign = other->p;
    Install inst;
    // A list naming the other installation's process, as a damaged or copied file would.
    std::string bytes = shellproc::FormatProcessIdFile({foreign.pid});
    ASSERT_TRUE(testsupport::WriteFileBytes(inst.Path(L"CurProcessID.dat"), bytes));

    Process p;
    ASSERT_TRUE(Start(inst, L"", &p));
    EXPECT_EQ(0u, WaitExit(p, kStartMs)) << "the single-instance window is taken: this start gives way";
    EXPECT_EQ(STILL_ACTIVE, WaitExit(foreign, 0)) << "a process of another folder is never ended";
    EndRunning();
}
