/*
 * Runs the browser layer for a test suite and gives each case a host window for its browser. The
 * folder and log name are static, so one started layer serves a whole suite, while the host window
 * belongs to a single case. StartLayer has to come before a browser is created, and CloseHost
 * before the suite's teardown.
 */
#include "StandInSuite.h"

testsupport::TempDir* StandInLayer::temp_ = nullptr;
std::wstring StandInLayer::logName_;

namespace {

LRESULT CALLBACK HostProc(HWND h, UINT m, WPARAM w, LPARAM l) { return DefWindowProcW(h, m, w, l); }

const wchar_t kHostClass[] = L"CefTestHost";

}  // namespace

void StandInLayer::NewFolder()
{
    delete temp_;
    temp_ = new testsupport::TempDir();
}

void StandInLayer::StartLayer(const wchar_t* logName, const std::string& pageMap, CefSettings settings,
                              CefRefPtr<CefApp> app)
{
    // Set first, as LogFile() below builds its path from it.
    logName_ = logName;
    if (!temp_) NewFolder();
    testsupport::WriteFileBytes(temp_->file(L"pagemap.txt"), pageMap);
    SetEnvironmentVariableW(L"CEF_PAGE_MAP", temp_->file(L"pagemap.txt").c_str());
    settings.multi_threaded_message_loop = true;
    settings.cache_path = temp_->file(L"cache-path");
    settings.log_severity = LOGSEVERITY_INFO;
    settings.log_file = LogFile();
    ASSERT_TRUE(CefInitialize(CefMainArgs(GetModuleHandleW(nullptr)), settings, app.get()));
}

void StandInLayer::TearDownTestSuite()
{
    // The layer stops first because its cache lies in the folder deleted next; the null pointer
    // lets a later StartLayer make a new one.
    CefShutdown();
    delete temp_;
    temp_ = nullptr;
    if (!::testing::UnitTest::GetInstance()->Failed()) DeleteFileW(LogFile().c_str());
}

std::wstring StandInLayer::LogFile()
{
    return testsupport::ExeFolder() + logName_ + L"-" + std::to_wstring(GetCurrentProcessId()) + L".log";
}

void StandInLayer::OpenHost()
{
    WNDCLASSW wc = {};
    wc.lpfnWndProc = HostProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = kHostClass;
    wc.hbrBackground = (HBRUSH)(COLOR_WINDOW + 1);
    // From a process's second case on this fails, as the class exists already, and that class is
    // used.
    RegisterClassW(&wc);
    host_ = CreateWindowW(kHostClass, L"host", WS_OVERLAPPEDWINDOW | WS_VISIBLE | WS_CLIPCHILDREN, 0, 0, 640, 480,
                          nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
}

void StandInLayer::CloseHost(RecordingClient* client)
{
    if (client && client->Browser().get()) {
        client->Browser()->GetHost()->CloseBrowser(true);
        // Waits at most 10 seconds; the host window is destroyed either way.
        testsupport::PumpUntil([&] { return !client->Browser().get(); }, 10000);
    }
    if (IsWindow(host_)) DestroyWindow(host_);
}

CefRefPtr<CefBrowser> StandInLayer::CreateBrowserIn(RecordingClient* client, const std::string& url)
{
    CefWindowInfo info;
    RECT rc = {0, 0, 620, 440};
    info.SetAsChild(host_, rc);
    EXPECT_TRUE(CefBrowserHost::CreateBrowser(info, client, url, CefBrowserSettings()));
    client->createReturned = true;
    // A timeout here is a non-fatal failure, so the caller can receive a null browser.
    EXPECT_TRUE(testsupport::PumpUntil([&] { return client->Browser().get() != nullptr; }));
    return client->Browser();
}
