// Names and records of the page-to-host bridge shared by the render side
// (QNClientApp) and the browser side (CMainClientHandler).
#pragma once
#include <winsock2.h>
#include <windows.h>

#include "PageRequestLimits.h"
#include "ScopedCS.h"

#include <deque>
#include <string>
#include <vector>

// Host to page: a call of a registered page function, or the host-window form.
const char kMsgHostToPage[] = "WebMap.CExeJSFuncntion";
// Page to host: an asynchronous call, or the acknowledgement of the host window.
const char kMsgPageToHost[] = "WebMap.JSExeCFunction";
const char kHostWindowFunction[] = "SYS_SetAppForMainWndHandle";
const char kDefaultPageObjectName[] = "qnCefJsHandler_googleV8";
const char kSyncCallName[] = "ExcuteFunction";
// Asynchronous page calls waiting for the host, and their bytes; a call
// beyond either is dropped.
const size_t kMaxQueuedPageCalls = 1024;
const size_t kMaxQueuedPageCallBytes = 8 * kMaxPageRequestBytes;
// Answers of host-to-page calls are written into blocks of this size.
const int kAnswerBlockBytes = 5120;
// An answer is cut to this many bytes of the system code page (a 3,000-byte buffer).
const size_t kMaxAnswerBytes = 2999;

struct PageCallRecord
{
    std::string name;
    std::vector<std::string> args;
    size_t Bytes() const
    {
        size_t n = name.size();
        for (auto& a : args) n += a.size();
        return n;
    }
};

// First-in first-out queue of asynchronous page calls (browser process). Its
// recursive lock is never held while a record is delivered.
class PageCallQueue
{
public:
    PageCallQueue() { InitializeCriticalSection(&lock_); }
    ~PageCallQueue() { DeleteCriticalSection(&lock_); }
    PageCallQueue(const PageCallQueue&) = delete;
    PageCallQueue& operator=(const PageCallQueue&) = delete;

    void Push(const PageCallRecord& r)
    {
        CScopedCS<CRITICAL_SECTION> lock(&lock_);
        queue_.push_back(r);
        bytes_ += r.Bytes();
    }
    // Copies the oldest record and removes it; false when empty.
    bool PopFront(PageCallRecord* out)
    {
        CScopedCS<CRITICAL_SECTION> lock(&lock_);
        if (queue_.empty()) return false;
        *out = queue_.front();
        queue_.pop_front();
        bytes_ -= out->Bytes();
        return true;
    }
    size_t Size()
    {
        CScopedCS<CRITICAL_SECTION> lock(&lock_);
        return queue_.size();
    }
    // Bytes of the names and arguments queued.
    size_t Bytes()
    {
        CScopedCS<CRITICAL_SECTION> lock(&lock_);
        return bytes_;
    }
    void Clear()
    {
        CScopedCS<CRITICAL_SECTION> lock(&lock_);
        queue_.clear();
        bytes_ = 0;
    }

private:
    CRITICAL_SECTION lock_;
    std::deque<PageCallRecord> queue_;   // under lock_
    size_t bytes_ = 0;                   // under lock_
};

// Text helpers of the page roads.
std::string AnsiToUtf8(const std::string& ansi);
std::wstring AnsiToWide(const std::string& ansi);
std::string WideToAnsi(const std::wstring& wide);
std::string WideToUtf8(const std::wstring& wide);
// "scheme://host[:port]" in lower case with the scheme's default port left out;
// "file://" for local files; empty when the text is no absolute URL. The same
// rules as the shell's check of a tab's URL against the home page.
std::string PageOrigin(const std::string& url);
// "%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X"; empty when no GUID can be made.
std::string MakeGuidText();
