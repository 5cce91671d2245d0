// Decisions of the client handler that need no page: quota bound, drags,
// external schemes, download path, start URL.
#include "ClientHandler.h"

#include <gtest/gtest.h>

namespace {

class QuotaAnswer : public CefQuotaCallback
{
public:
    void Continue(bool allow) override { answer = allow ? 1 : 0; }
    void Cancel() override { answer = -2; }
    int answer = -1;
    IMPLEMENT_REFCOUNTING(QuotaAnswer);
};

}  // namespace

TEST(ClientHandlerPolicy, QuotaDragAndExternalSchemeDecisions)
{
    CefRefPtr<ClientHandler> h = new ClientHandler();
    struct { int64 size; int answer; } quotas[] = {{0, 1}, {20971520, 1}, {20971521, 0}};
    for (auto& q : quotas) {
        CefRefPtr<QuotaAnswer> cb = new QuotaAnswer();
        EXPECT_TRUE(h->OnQuotaRequest(nullptr, "http://x/", q.size, cb.get()));
        EXPECT_EQ(q.answer, cb->answer) << q.size;
    }
    EXPECT_TRUE(h->OnDragEnter(nullptr, nullptr, DRAG_OPERATION_LINK));
    EXPECT_TRUE(h->OnDragEnter(nullptr, nullptr, (CefDragHandler::DragOperationsMask)(DRAG_OPERATION_COPY | DRAG_OPERATION_LINK)));
    EXPECT_FALSE(h->OnDragEnter(nullptr, nullptr, DRAG_OPERATION_COPY));
    struct { const char* url; bool allow; } schemes[] = {
        {"spotify:track:1", true}, {"mailto:a@b", false}, {"SPOTIFY:x", false}};
    for (auto& s : schemes) {
        bool allow = false;
        h->OnProtocolExecution(nullptr, s.url, allow);
        EXPECT_EQ(s.allow, allow) << s.url;
    }
    std::string path = ClientHandler::MakeDownloadPath("report.xls");
    EXPECT_GT(path.size(), std::string("\\report.xls").size());
    EXPECT_EQ("\\report.xls", path.substr(path.size() - 11));
    EXPECT_EQ(kDefaultStartUrl, h->GetStartUrl()) << "no \"url\" switch on this command line";
    EXPECT_EQ(nullptr, h->GetDialogHandler().get());
    EXPECT_EQ(nullptr, h->GetFocusHandler().get());
}
