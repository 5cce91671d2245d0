// The build's promises: PE32 output, one C++ runtime across DLLs, the ANSI
// code page of our users, real windows on the test display, and Linux-side
// programs started without harm to the test process.
#include <winsock2.h>
#include <windows.h>

#include <gtest/gtest.h>
#include <gtest/gtest-spi.h>

#include "AbiProbe.h"
#include "ExportTable.h"
#include "TestSupport.h"

using namespace testsupport;

TEST(Runtime, ClassWithStdMembersCrossesDll)
{
    CAbiProbe probe("probe");
    EXPECT_EQ("probe greets test", probe.Greeting("test"));
    probe.Append(std::string(1000, 'x'));   // heap block allocated in the DLL, freed here
    probe.m_name = "renamed";
    ASSERT_EQ(1u, probe.Items().size());
    EXPECT_EQ(1000u, probe.Items()[0].size());
    EXPECT_EQ("renamed greets a", probe.Greeting("a"));
}

TEST(Runtime, ExceptionThrownInDllIsCaughtInExe)
{
    CAbiProbe probe("probe");
    try {
        probe.Fail("boom");
        FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ("probe: boom", e.what());
    }
}

TEST(Runtime, ExportTableIsPe32WithNamedExports)
{
    std::set<std::string> names;
    ASSERT_TRUE(ReadDllExportNames(L"AbiProbe.dll", &names));   // also checks IMAGE_FILE_MACHINE_I386
    EXPECT_TRUE(names.count("AbiProbeVersion"));
    EXPECT_EQ(7, AbiProbeVersion());
}

// The checks every export test relies on: each missing, moved or extra
// export fails the test that pins the table.
TEST(Runtime, ExportChecksReportMissingMovedAndExtraExports)
{
    std::vector<PeExport> table;
    ASSERT_TRUE(ExpectExports(L"AbiProbe.dll", {"AbiProbeVersion"}, &table));
    uint32_t ordinal = 0;
    for (const PeExport& e : table)
        if (e.name == "AbiProbeVersion") ordinal = e.ordinal;
    EXPECT_TRUE(ExpectExports(L"AbiProbe.dll", {{"AbiProbeVersion", ordinal}}));
    EXPECT_NONFATAL_FAILURE(ExpectExports(L"AbiProbe.dll", {{"AbiProbeVersion", ordinal + 1}}),
                            "AbiProbeVersion has ordinal");
    EXPECT_NONFATAL_FAILURE(ExpectExports(L"AbiProbe.dll", {"AbiProbeVersion", "NoSuchExport"}),
                            "AbiProbe.dll: NoSuchExport is not exported");
    EXPECT_NONFATAL_FAILURE(ExpectExports(L"NoSuchLibrary.dll", {"AbiProbeVersion"}), "NoSuchLibrary.dll");

    const std::vector<PeExport> byOrdinal = {{"", 1}, {"", 2}, {"Named", 3}};
    EXPECT_TRUE(ExpectExportsIn("t", byOrdinal, {{"", 1}, {"", 2}, {"Named", 3}}, true));
    EXPECT_TRUE(ExpectExportsIn("t", byOrdinal, {{"", 2}, "Named"}, false));
    EXPECT_NONFATAL_FAILURE(ExpectExportsIn("t", byOrdinal, {{"", 1}, {"", 3}, "Named"}, false),
                            "t: ordinal 3 is not exported");
    EXPECT_NONFATAL_FAILURE(ExpectExportsIn("t", byOrdinal, {{"", 1}, "Named"}, true),
                            "t: exports ordinal-only (ordinal 2) besides the expected ones");
    EXPECT_NONFATAL_FAILURE(ExpectExportsIn("t", byOrdinal, {{"", 1}, {"", 2}}, true),
                            "t: exports Named (ordinal 3) besides the expected ones");
}

TEST(Runtime, PeParserRefusesTruncatedImages)
{
    std::string bytes;
    ASSERT_TRUE(ReadFileBytes(ExeFolder() + L"AbiProbe.dll", &bytes));
    std::vector<uint8_t> image(bytes.begin(), bytes.end());
    std::vector<PeExport> exports;
    uint16_t machine;
    std::string error;
    for (size_t cut : {size_t(0), size_t(2), size_t(0x40), size_t(0x100)}) {
        std::vector<uint8_t> part(image.begin(), image.begin() + cut);
        EXPECT_FALSE(ParsePeExports(part, &exports, &machine, &error)) << cut;
    }
}

TEST(Locale, AnsiCodePageIsChinese)
{
    EXPECT_EQ(936u, GetACP());
    // A Chinese text survives the round trip through the ANSI code page.
    const wchar_t* text = L"\x8f66\x8f86\x5728\x7ebf";   // vehicle online
    char ansi[64];
    int n = WideCharToMultiByte(CP_ACP, 0, text, -1, ansi, sizeof ansi, NULL, NULL);
    ASSERT_EQ(9, n);
    wchar_t back[16];
    MultiByteToWideChar(CP_ACP, 0, ansi, -1, back, 16);
    EXPECT_STREQ(text, back);
}

namespace {
LRESULT CALLBACK RedProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp)
{
    if (msg == WM_PAINT) {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(hwnd, &ps);
        HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
        RECT rc;
        GetClientRect(hwnd, &rc);
        FillRect(dc, &rc, red);
        DeleteObject(red);
        EndPaint(hwnd, &ps);
        return 0;
    }
    return DefWindowProcW(hwnd, msg, wp, lp);
}
}  // namespace

TEST(Display, WindowShowsAndScreenshotIsReadablePng)
{
    WNDCLASSW wc = {};
    wc.lpfnWndProc = RedProc;
    wc.hInstance = GetModuleHandleW(NULL);
    wc.lpszClassName = L"FoundationRed";
    RegisterClassW(&wc);
    // Away from the corner where other tests' windows open: the display is shared by the run.
    const int x = 1040, y = 840;
    HWND hwnd = CreateWindowExW(WS_EX_TOPMOST, L"FoundationRed", L"red", WS_POPUP | WS_VISIBLE,
                                x, y, 200, 150, NULL, NULL, wc.hInstance, NULL);
    ASSERT_NE((HWND)NULL, hwnd);
    char png[128];
    snprintf(png, sizeof png, "/tmp/foundation_shot_%lu.png", GetCurrentProcessId());
    std::string txt = std::string(png) + ".txt";
    char crop[64];
    snprintf(crop, sizeof crop, " -crop 1x1+%d+%d txt:- > ", x + 100, y + 75);
    std::string bytes, pixel;
    int rc = -1;
    // Until the window has reached the X server (and no window of a test
    // running beside this one covers it), the pixel is not yet red. Every
    // screenshot is killed at its own time-out, so nothing it holds on the
    // display outlives the wait.
    const DWORD start = GetTickCount();
    int shots = 0;
    do {
        SetWindowPos(hwnd, HWND_TOPMOST, x, y, 200, 150, SWP_SHOWWINDOW);
        UpdateWindow(hwnd);
        MSG m;
        while (PeekMessageW(&m, NULL, 0, 0, PM_REMOVE)) DispatchMessageW(&m);
        ++shots;
        pixel.clear();
        rc = RunUnix("xwd -root -silent | convert xwd:- " + std::string(png) + " && convert " + png + crop + txt, 30000);
        if (rc == 0 && ReadFileBytes(UnixPathToWine(txt), &pixel) && pixel.find("#FF0000") != std::string::npos)
            break;
    } while (GetTickCount() - start < 60000);
    DestroyWindow(hwnd);
    ASSERT_EQ(0, rc) << "screenshot failed or timed out (" << shots << " tries)";
    ASSERT_TRUE(ReadFileBytes(UnixPathToWine(png), &bytes));
    ASSERT_GT(bytes.size(), 8u);
    EXPECT_EQ(0, memcmp(bytes.data(), "\x89PNG\r\n\x1a\n", 8));
    EXPECT_NE(std::string::npos, pixel.find("#FF0000")) << pixel << " after " << shots << " screenshots";
    DeleteFileW(UnixPathToWine(png).c_str());
    DeleteFileW(UnixPathToWine(txt).c_str());
}

namespace {
// Fills the stack below the caller's frame with value, where the frames of
// the next call the caller makes will lie.
__attribute__((noinline)) void PaintStack(SOCKET value)
{
    volatile SOCKET area[32768];   // 128 KB
    for (volatile SOCKET& a : area)
        a = value;
}

bool IsOpenSocket(SOCKET s)
{
    int type = 0, len = sizeof type;
    return getsockopt(s, SOL_SOCKET, SO_TYPE, (char*)&type, &len) == 0 && type == SOCK_STREAM;
}
}  // namespace

// Wine starts a Linux program without handing back handles: the process
// information then holds whatever its stack held. Closing those once closed
// the socket every peer's guard watches, and the next peer could not start.
// With the stack painted with an open socket's value, a start that closes
// what it did not get closes that socket.
TEST(UnixPrograms, AStartClosesNoHandleOfTheTestProcess)
{
    WSADATA wsa;
    ASSERT_EQ(0, WSAStartup(MAKEWORD(2, 2), &wsa));
    SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    ASSERT_NE(INVALID_SOCKET, s);
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(0, bind(s, (sockaddr*)&a, sizeof a));
    ASSERT_EQ(0, listen(s, 1));
    for (int i = 0; i < 3; ++i) {
        PaintStack(s);
        ASSERT_EQ(0, RunUnix("true", 30000)) << "start " << i;
        ASSERT_TRUE(IsOpenSocket(s)) << "start " << i << " closed the process's socket";
    }
    {
        UnixPeer peer;
        PaintStack(s);
        ASSERT_TRUE(peer.Start("sleep 60")) << peer.error();
        EXPECT_TRUE(IsOpenSocket(s)) << "the peer's start closed the process's socket";
        PaintStack(s);
        peer.Stop();
        EXPECT_TRUE(IsOpenSocket(s)) << "the peer's stop closed the process's socket";
    }
    closesocket(s);
    WSACleanup();
}

// Cases the next test runs in a child program of their own.
TEST(ProgramEnd, DISABLED_PassesWhenRunOnPurpose) { SUCCEED(); }
TEST(ProgramEnd, DISABLED_FailsWhenRunOnPurpose) { FAIL() << "run on purpose by ProgramEnd.ResultSurvivesASlowExit"; }

// Wine's server kills a process still running half a second after it has
// said it is gone, and a loaded machine makes an exit that slow. Here every
// exit of the child waits a second (strace holds its final exit call): the
// child still ends with the result of its cases instead of being killed.
TEST(ProgramEnd, ResultSurvivesASlowExit)
{
    if (RunUnix("command -v strace >/dev/null", 30000) != 0) GTEST_SKIP() << "strace is not installed";
    const struct
    {
        const char* name;
        int status;
    } cases[] = {
        {"DISABLED_PassesWhenRunOnPurpose", 0},
        {"DISABLED_FailsWhenRunOnPurpose", 1},
    };
    for (const auto& c : cases) {
        const std::string bin = BinaryDirUnix();
        std::string cmd = "strace -f -qq --seccomp-bpf -o /dev/null -e trace=exit_group "
                          "-e inject=exit_group:delay_enter=1000000 " + bin + "/wine-run " + bin +
                          "/bin/Foundation_tests.exe --gtest_also_run_disabled_tests --gtest_filter=ProgramEnd." +
                          c.name + " >/dev/null 2>&1";
        EXPECT_EQ(c.status, RunUnix(cmd, 120000)) << c.name << " (-1: killed)";
    }
}
