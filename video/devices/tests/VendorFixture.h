// Drives a vendor stand-in from a test: its sim.ini, its call log, and the
// photo and video folders of a fresh device manager.
#pragma once
#include <windows.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "BaseVideoDevice.h"
#include "DHVideoDP.h"
#include "DeviceManager.h"
#include "OverlayStatus.h"
#include "TestSupport.h"

namespace quillontest {

class VendorFolder
{
public:
    // Each test process keeps its stand-in settings in a folder of its own
    // (the stand-ins follow VENDOR_SIM_DIR), so tests can run side by side.
    explicit VendorFolder(const wchar_t* sub) : m_folder(SimRoot() + sub + L"\\")
    {
        CreateDirectoryW(m_folder.c_str(), nullptr);
        Reset();
    }

    static std::wstring SimRoot()
    {
        static std::wstring root = [] {
            wchar_t tmp[MAX_PATH] = {0};
            GetTempPathW(MAX_PATH, tmp);
            std::wstring dir = std::wstring(tmp) + L"vendorsim_" + std::to_wstring(GetCurrentProcessId());
            CreateDirectoryW(dir.c_str(), nullptr);
            SetEnvironmentVariableW(L"VENDOR_SIM_DIR", dir.c_str());
            return dir + L"\\";
        }();
        // Removed when the test process ends.
        static struct Cleanup
        {
            ~Cleanup() { testsupport::RemoveTree(root.substr(0, root.size() - 1)); }
        } cleanup;
        return root;
    }
    ~VendorFolder() { Reset(); }

    // Forgets every setting and logged call.
    void Reset()
    {
        DeleteFileW((m_folder + L"sim.ini").c_str());
        DeleteFileW((m_folder + L"calls.log").c_str());
    }
    void Set(const char* section, const char* key, const std::string& value)
    {
        WritePrivateProfileStringA(section, key, value.c_str(), Narrow(m_folder + L"sim.ini").c_str());
    }
    void Fail(const char* entry) { Set("calls", entry, "fail"); }
    void Value(const char* key, const std::string& value) { Set("values", key, value); }
    void WriteFile(const wchar_t* name, const std::string& bytes)
    {
        testsupport::WriteFileBytes(m_folder + name, bytes);
    }
    std::vector<std::string> Calls() const
    {
        std::string text;
        testsupport::ReadFileBytes(m_folder + L"calls.log", &text);
        std::vector<std::string> lines;
        size_t pos = 0;
        while (pos < text.size()) {
            size_t nl = text.find('\n', pos);
            if (nl == std::string::npos)
                nl = text.size();
            lines.push_back(text.substr(pos, nl - pos));
            pos = nl + 1;
        }
        return lines;
    }
    // Logged calls that begin with prefix.
    std::vector<std::string> Calls(const std::string& prefix) const
    {
        std::vector<std::string> out;
        for (const std::string& line : Calls()) {
            if (line.compare(0, prefix.size(), prefix) == 0)
                out.push_back(line);
        }
        return out;
    }
    void ClearCalls() { DeleteFileW((m_folder + L"calls.log").c_str()); }

    static std::string Narrow(const std::wstring& w)
    {
        std::string s;
        for (wchar_t c : w)
            s += (char)c;
        return s;
    }

private:
    std::wstring m_folder;
};

// A real window for the players to render into.
class TestWindow
{
public:
    TestWindow(int w = 352, int h = 288)
    {
        m_hwnd = CreateWindowW(L"STATIC", L"pane", WS_POPUP | WS_VISIBLE, 0, 0, w, h, nullptr,
                               nullptr, GetModuleHandleW(nullptr), nullptr);
    }
    ~TestWindow() { DestroyWindow(m_hwnd); }
    HWND hwnd() const { return m_hwnd; }

private:
    HWND m_hwnd;
};

// Today's module log of the plug-in.
inline std::string QuillonLogText() { return testsupport::TodaysModuleLog(L"Quillon"); }

// The photo and video folders under dir for the process's device manager,
// where the drivers look for them.
inline ::testing::AssertionResult UseMediaFolders(const testsupport::TempDir& dir)
{
    CDeviceManager& mgr = GetDeviceManager();
    if (!mgr.SetVideoPath(dir.file(L"video")) || !mgr.SetPhotoPath(dir.file(L"photo")))
        return ::testing::AssertionFailure() << "media folders not set";
    return ::testing::AssertionSuccess();
}

// Files in folder whose names begin with prefix.
// The Dahua platform stand-in with one device (2001) for the device
// manager: its organisation file in sdk's folder, the library loaded once,
// no login left from an earlier test, the media folders under dir and the
// stand-in's address.
inline ::testing::AssertionResult UseDahuaStandIn(VendorFolder& sdk, const testsupport::TempDir& dir)
{
    sdk.WriteFile(L"dgroup.xml", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
                                 "<Organization><Devices><Device name=\"2001\" id=\"1000021\"/></Devices>"
                                 "</Organization>");
    static bool loaded = LoadDahuaSdk();
    if (!loaded)
        return ::testing::AssertionFailure() << "the Dahua stand-in did not load";
    CDHVideoDPDeviceVideo reset;
    reset.Logout();
    ::testing::AssertionResult folders = UseMediaFolders(dir);
    if (!folders)
        return folders;
    CDeviceManager& mgr = GetDeviceManager();
    mgr.SetDahuaServer("127.0.0.1");
    mgr.m_nDahuaPort = 9100;
    return ::testing::AssertionSuccess();
}

inline std::vector<std::wstring> FilesIn(const std::wstring& folder)
{
    std::vector<std::wstring> out;
    WIN32_FIND_DATAW fd;
    HANDLE h = FindFirstFileW((folder + L"\\*").c_str(), &fd);
    if (h == INVALID_HANDLE_VALUE)
        return out;
    do {
        if (!(fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
            out.push_back(fd.cFileName);
    } while (FindNextFileW(h, &fd));
    FindClose(h);
    return out;
}

// Text in code page 936, as the client's own texts are built (the tests run
// with that ANSI code page).
inline std::string Gbk(const std::wstring& text)
{
    int n = WideCharToMultiByte(936, 0, text.c_str(), (int)text.size(), nullptr, 0, nullptr, nullptr);
    std::string out(n > 0 ? n : 0, '\0');
    if (n > 0)
        WideCharToMultiByte(936, 0, text.c_str(), (int)text.size(), &out[0], n, nullptr, nullptr);
    return out;
}

// Waits until pred() holds or ms pass.
template <class P>
bool WaitFor(P pred, int ms)
{
    return testsupport::WaitUntil(pred, ms, 10);
}

// The window's pixels (0x00RRGGBB), top row first.
inline std::vector<DWORD> CaptureWindow(HWND wnd, int w, int h)
{
    HDC dc = GetDC(wnd);
    HDC mem = CreateCompatibleDC(dc);
    HBITMAP bmp = CreateCompatibleBitmap(dc, w, h);
    HGDIOBJ old = SelectObject(mem, bmp);
    BitBlt(mem, 0, 0, w, h, dc, 0, 0, SRCCOPY);
    SelectObject(mem, old);
    BITMAPINFO bi = testsupport::TopDownBgra32(w, h);
    std::vector<DWORD> px((size_t)w * h);
    GetDIBits(mem, bmp, 0, h, px.data(), &bi, DIB_RGB_COLORS);
    DeleteObject(bmp);
    DeleteDC(mem);
    ReleaseDC(wnd, dc);
    return px;
}

inline size_t CountColour(const std::vector<DWORD>& px, int w, int fromRow, int toRow, DWORD rgb)
{
    size_t n = 0;
    for (int y = fromRow; y < toRow; ++y)
        for (int x = 0; x < w; ++x)
            n += (px[(size_t)y * w + x] & 0xFFFFFF) == rgb;
    return n;
}

inline unsigned PaintedFrame(HWND wnd) { return (unsigned)(uintptr_t)GetPropW(wnd, L"VendorSimFrame"); }

// An overlay status record showing the plate "A123".
struct TestOverlay
{
    TestOverlay()
    {
        InitializeCriticalSection(&cs);
        status.pLock = &cs;
        status.bAddress = status.bDriver = status.bDepartment = status.bSpeed = status.bTime1 =
            status.bTime2 = status.bChannel = status.bTemperature = 0;
        status.bPlate = 1;
        status.strPlate = "A123";
    }
    ~TestOverlay() { DeleteCriticalSection(&cs); }
    CRITICAL_SECTION cs;
    OverlayStatus status;
};

// Live video in wnd: whole frames (the stand-in player's yellow frame text on
// a colour that is never white, the white overlay block over its lower half)
// that differ between two captures at least 200 ms and one frame apart.
inline void ExpectChangingFramesUnderOverlay(HWND wnd, int w, int h)
{
    auto whole = [&](std::vector<DWORD>* px) {
        *px = CaptureWindow(wnd, w, h);
        return CountColour(*px, w, 0, 24, 0xFFFF00) > 0 && CountColour(*px, w, h / 2, h, 0xFFFFFF) > 0;
    };
    std::vector<DWORD> first, second;
    ASSERT_TRUE(WaitFor([&] { return PaintedFrame(wnd) >= 2 && whole(&first); }, 10000))
        << "no frame with the overlay was painted";
    unsigned frame = PaintedFrame(wnd);
    DWORD start = GetTickCount();
    ASSERT_TRUE(WaitFor([&] { return PaintedFrame(wnd) > frame && GetTickCount() - start >= 200; }, 10000))
        << "the stream stopped at frame " << frame;
    ASSERT_TRUE(WaitFor([&] { return whole(&second); }, 5000));
    EXPECT_NE(first, second) << "two captures 200 ms apart show the same picture";
}

// What each driver's tests start from: the stand-in's settings folder (sub),
// media folders in a temporary folder, no call logged, and a device manager of
// the test's own whose devices go after each test. TChannel is the driver's
// channel class.
template <class TChannel>
class DriverFixture : public ::testing::Test
{
protected:
    explicit DriverFixture(const wchar_t* sub) : sdk(sub) {}

    // Call from SetUp once the driver's library is loaded.
    void StartClean()
    {
        sdk.ClearCalls();
        ASSERT_TRUE(UseMediaFolders(dir));
    }
    void TearDown() override { mgr.ReleaseAllDevices(); }

    TChannel* Channel(const char* code, int n)
    {
        CBaseVideoDevice* dev = mgr.GetOrCreateDevice(code, "A123", nullptr);
        return dev ? static_cast<TChannel*>(dev->GetOrCreateChannel(n)) : nullptr;
    }

    // Channel 1 of the device plays live in a window of its own under the
    // overlay; see ExpectChangingFramesUnderOverlay.
    void ExpectLiveFramesUnderOverlay(const char* code)
    {
        TestWindow pane(352, 288);
        TestOverlay overlay;
        TChannel* ch = Channel(code, 1);
        ASSERT_NE(nullptr, ch);
        ch->m_pOsdStatus = &overlay.status;
        ch->m_hRealWnd = pane.hwnd();
        ASSERT_TRUE(ch->StartRealPlay());
        ExpectChangingFramesUnderOverlay(pane.hwnd(), 352, 288);
        EXPECT_TRUE(ch->StopRealPlay());
    }

    VendorFolder sdk;
    testsupport::TempDir dir;
    CDeviceManager mgr;
};

// Whether the file (possibly still open for writing) holds text yet.
inline bool FileHolds(const std::wstring& path, const std::string& text)
{
    std::string bytes;
    return testsupport::ReadFileBytes(path, &bytes) && bytes.find(text) != std::string::npos;
}

// The media name stamp of a 64-bit time, as local time: "YYYYMMDD_hhmmss".
inline std::wstring Stamp(int64_t t)
{
    SYSTEMTIME st;
    TimeToLocalSystemTime(t, &st);
    wchar_t buf[32];
    swprintf(buf, 32, L"%04d%02d%02d_%02d%02d%02d", st.wYear, st.wMonth, st.wDay, st.wHour,
             st.wMinute, st.wSecond);
    return buf;
}

// Whether op waits for the channel's record lock: run on a thread of its own
// while this thread holds the lock, it must not end within a short wait, and
// must end once the lock is let go.
inline ::testing::AssertionResult WaitsForRecordLock(CBaseVideoChannel* ch, std::function<void()> op)
{
    struct Run
    {
        static DWORD WINAPI Proc(void* p)
        {
            (*static_cast<std::function<void()>*>(p))();
            return 0;
        }
    };
    RecordGuard hold(ch);
    HANDLE t = CreateThread(nullptr, 0, &Run::Proc, &op, 0, nullptr);
    const DWORD held = WaitForSingleObject(t, 300);
    hold.Release();
    const DWORD freed = WaitForSingleObject(t, 20000);
    CloseHandle(t);
    if (held != WAIT_TIMEOUT)
        return ::testing::AssertionFailure() << "ran while the record lock was held";
    if (freed != WAIT_OBJECT_0)
        return ::testing::AssertionFailure() << "did not end once the lock was let go";
    return ::testing::AssertionSuccess();
}

}  // namespace quillontest
