// What every suite of the stand-in's own tests sets up alike: the layer,
// started once a suite in a folder of its own with the page map it reads and
// a log of the program's run, and a host window for each case's browser.
#pragma once
#include <winsock2.h>

#include "RecordingClient.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <string>

class StandInLayer : public ::testing::Test
{
protected:
    // From a suite's SetUpTestSuite: the suite's folder, for the pages its
    // map names before the layer starts (StartLayer makes it otherwise).
    static void NewFolder();
    // The page map of pageMap's lines (CEF_PAGE_MAP), and the layer with
    // settings, their message loop, cache and log (logName, one a process)
    // set here.
    static void StartLayer(const wchar_t* logName, const std::string& pageMap, CefSettings settings,
                           CefRefPtr<CefApp> app);
    // The log is kept where a case of the run failed: the suites of a
    // program write one log.
    static void TearDownTestSuite();
    // The layer's log of this process: parts of a suite run side by side,
    // each counting lines of its own.
    static std::wstring LogFile();

    void OpenHost();
    // Closes client's browser, then the host window.
    void CloseHost(RecordingClient* client);
    // Creates client's browser as a child of the host window and waits for it.
    CefRefPtr<CefBrowser> CreateBrowserIn(RecordingClient* client, const std::string& url);

    static testsupport::TempDir* temp_;
    HWND host_ = nullptr;

private:
    static std::wstring logName_;
};

// A case's host window and its client of type Client.
template <class Client>
class StandInSuite : public StandInLayer
{
protected:
    void SetUp() override
    {
        OpenHost();
        client_ = new Client();
    }
    void TearDown() override { CloseHost(client_.get()); }
    CefRefPtr<CefBrowser> Create(const std::string& url) { return CreateBrowserIn(client_.get(), url); }

    CefRefPtr<Client> client_;
};
