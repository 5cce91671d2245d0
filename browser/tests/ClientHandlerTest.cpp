// Decisions of the client handler that need no page: quota bound, drags,
// external schemes, download path and name, start URL.
#include "host/ClientHandler.h"

#include <gtest/gtest.h>

namespace {

// Keeps the handler's verdict: 1 allowed, 0 refused, -2 cancelled. The initial -1 means no answer
// came, so a callback that was never run matches no expected value.
class QuotaAnswer : public CefQuotaCallback
{
public:
    void Continue(bool allow) override { answer = allow ? 1 : 0; }
    void Cancel() override { answer = -2; }
    int answer = -1;
    IMPLEMENT_REFCOUNTING(QuotaAnswer);
};

class DownloadAnswer : public CefBeforeDownloadCallback
{
public:
    void Continue(const CefString& path, bool dialog) override
    {
        // The parameter hides the member of the same name, hence this->.
        this->path = path.ToString();
        showDialog = dialog;
    }
    std::string path;
    bool showDialog = false;
    IMPLEMENT_REFCOUNTING(DownloadAnswer);
};

}  // namespace

// The server suggests the download's name: whatever it holds, the file goes
// straight into My Documents under a name Windows accepts, and the save
// dialog is shown preset to it.
TEST(ClientHandlerPolicy, DownloadNameKeepsOnlyItsLastComponentWithReservedCharactersReplaced)
{
    CefRefPtr<ClientHandler> h = new ClientHandler();
    // Dropping the one-letter name below leaves the folder with its trailing backslash, ready to
    // have each expected name appended.
    std::string folder = ClientHandler::MakeDownloadPath("x");   // My Documents + "\\x"
    ASSERT_GT(folder.size(), 2u);
    folder.pop_back();
    // A colon inside a name becomes an underscore, while "C:\\Windows\\win.ini" is cut at its last
    // separator. Trailing dots and spaces go, and a suggestion with nothing left falls back to
    // "download".
    struct { const char* suggested; const char* file; } cases[] = {
        {"report.xls", "report.xls"},
        {"\xE8\xBD\xA6\xE8\xBE\x86.xls", "\xE8\xBD\xA6\xE8\xBE\x86.xls"},   // UTF-8 Chinese stays
        {"..\\..\\Start Menu\\Programs\\Startup\\run.bat", "run.bat"},
        {"../../evil.exe", "evil.exe"},
        {"C:\\Windows\\win.ini", "win.ini"},
        {"a<b>c:d\"e|f?g*h.txt", "a_b_c_d_e_f_g_h.txt"},
        {"tab\there\x01.txt", "tab_here_.txt"},
        {"name.txt. . ", "name.txt"},
        {"..", "download"},
        {"dir/", "download"},
        {"", "download"},
    };
    for (const auto& c : cases) {
        CefRefPtr<DownloadAnswer> answer = new DownloadAnswer();
        h->OnBeforeDownload(nullptr, nullptr, c.suggested, answer.get());
        EXPECT_EQ(folder + c.file, answer->path) << c.suggested;
        EXPECT_TRUE(answer->showDialog) << c.suggested;
    }
}

TEST(ClientHandlerPolicy, QuotaDragAndExternalSchemeDecisions)
{
    CefRefPtr<ClientHandler> h = new ClientHandler();
    // The bound is inclusive: 20971520 is 20 * 1024 * 1024 and passes, one byte more is refused.
    struct { int64 size; int answer; } quotas[] = {{0, 1}, {20971520, 1}, {20971521, 0}};
    for (auto& q : quotas) {
        CefRefPtr<QuotaAnswer> cb = new QuotaAnswer();
        // True for the refused size too: the return value says the request was handled, the
        // verdict comes through the callback.
        EXPECT_TRUE(h->OnQuotaRequest(nullptr, "http://x/", q.size, cb.get()));
        EXPECT_EQ(q.answer, cb->answer) << q.size;
    }
    // True cancels the drag. A link among the offered operations is enough for that, even beside
    // copy; a pure copy drag goes on.
    EXPECT_TRUE(h->OnDragEnter(nullptr, nullptr, DRAG_OPERATION_LINK));
    EXPECT_TRUE(h->OnDragEnter(nullptr, nullptr, (CefDragHandler::DragOperationsMask)(DRAG_OPERATION_COPY | DRAG_OPERATION_LINK)));
    EXPECT_FALSE(h->OnDragEnter(nullptr, nullptr, DRAG_OPERATION_COPY));
    // The scheme is matched with its letter case, so the upper-case form is refused.
    struct { const char* url; bool allow; } schemes[] = {
        {"spotify:track:1", true}, {"mailto:a@b", false}, {"SPOTIFY:x", false}};
    for (auto& s : schemes) {
        // Starts as false, so a handler that leaves it untouched counts as refusing.
        bool allow = false;
        h->OnProtocolExecution(nullptr, s.url, allow);
        EXPECT_EQ(s.allow, allow) << s.url;
    }
    std::string path = ClientHandler::MakeDownloadPath("report.xls");
    EXPECT_GT(path.size(), std::string("\\report.xls").size());
    // 11 is the backslash plus the ten characters of "report.xls"; the check above requires a
    // folder in front of them.
    EXPECT_EQ("\\report.xls", path.substr(path.size() - 11));
    EXPECT_EQ(kDefaultStartUrl, h->GetStartUrl()) << "no \"url\" switch on this command line";
    // With null handlers CEF keeps its default file dialogs and focus handling.
    EXPECT_EQ(nullptr, h->GetDialogHandler().get());
    EXPECT_EQ(nullptr, h->GetFocusHandler().get());
}
