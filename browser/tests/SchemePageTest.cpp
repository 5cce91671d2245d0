// The "client" scheme's handler, the request dump and the test-origin split,
// driven directly (the browser-level paths are in LumoraTest.cpp).
#include "host/ClientHandler.h"
#include "pages/SchemePage.h"
#include "pages/PageHost.h"

#include <gtest/gtest.h>

namespace {

// Calls the page-serving code directly and compares its results with literal text, sizes and ids.
// The helpers supply what a browser otherwise would: a request built from a URL, and a callback
// that counts how often the handler asks to go on. A handler is driven in a fixed order: the
// factory creates it, ProcessRequest accepts the request, GetResponseHeaders gives type and
// length, and ReadResponse is repeated until it returns false. The remaining tests are independent
// calls on strings and names.
class NullCallback : public CefCallback
{
public:
    void Continue() override { ++continued; }
    void Cancel() override {}
    int continued = 0;
    IMPLEMENT_REFCOUNTING(NullCallback);
};

CefRefPtr<CefRequest> MakeRequest(const std::string& url)
{
    CefRefPtr<CefRequest> r = CefRequest::Create();
    r->SetURL(url);
    return r;
}

}  // namespace

TEST(RequestDump, FormatsUrlMethodHeadersAndPostElements)
{
    // With neither headers nor post data the dump is two lines, without empty section titles or a
    // closing newline.
    EXPECT_EQ("URL: http://x/a\nMethod: GET", scheme_page::FormatRequestDump(MakeRequest("http://x/a")));

    CefRefPtr<CefRequest> r = MakeRequest("http://x/b");
    CefRequest::HeaderMap headers;
    headers.insert(std::make_pair(CefString("A"), CefString("1")));
    headers.insert(std::make_pair(CefString("B"), CefString("two")));
    r->SetHeaderMap(headers);
    CefRefPtr<CefPostData> post = CefPostData::Create();
    CefRefPtr<CefPostDataElement> bytes = CefPostDataElement::Create();
    // The size is given apart from the text, 7 for "f=1&g=2", since an element holds counted bytes
    // and not a terminated string.
    bytes->SetToBytes(7, "f=1&g=2");
    CefRefPtr<CefPostDataElement> empty = CefPostDataElement::Create();
    empty->SetToBytes(0, "");
    CefRefPtr<CefPostDataElement> file = CefPostDataElement::Create();
    file->SetToFile("C:\\up.txt");
    post->AddElement(bytes);
    post->AddElement(empty);
    post->AddElement(file);
    r->SetPostData(post);
    // No method was set on this request: CEF reports POST once there is post data and GET
    // otherwise. Elements appear in the order they were added, and the file shows only its path,
    // not its contents.
    EXPECT_EQ("URL: http://x/b\nMethod: POST\nHeaders:\n\tA: 1\n\tB: two\nPost Data:\n\tBytes: f=1&g=2"
              "\n\tBytes: (empty)\n\tFile: C:\\up.txt",
              scheme_page::FormatRequestDump(r));
}

TEST(SchemeHandler, ServesTheHandlerPageByteByByteAndRefusesOtherNames)
{
    CefRefPtr<scheme_page::ClientSchemeHandlerFactory> factory = new scheme_page::ClientSchemeHandlerFactory();
    // both names in the path: the HTML page wins
    CefRefPtr<CefRequest> req = MakeRequest("client://lumora-tests/handler.html?img=client.png");
    // Browser and frame are null, so creating the handler and serving this page must not depend on
    // either.
    CefRefPtr<CefResourceHandler> h = factory->Create(nullptr, nullptr, "client", req);
    CefRefPtr<NullCallback> cb = new NullCallback();
    ASSERT_TRUE(h->ProcessRequest(req, cb.get()));
    EXPECT_EQ(1, cb->continued);
    CefRefPtr<CefResponse> resp = CefResponse::Create();
    int64 length = 0;
    CefString redirect;
    h->GetResponseHeaders(resp, length, redirect);
    EXPECT_EQ("text/html", resp->GetMimeType().ToString());
    EXPECT_EQ(200, resp->GetStatus());
    EXPECT_TRUE(redirect.empty());
    std::string body;
    char c;
    int got = 0;
    // A one-byte buffer makes the handler keep its position from call to call; restarting or
    // skipping would change the body or its size. The end is a false return with got set to 0.
    while (h->ReadResponse(&c, 1, got, cb.get())) {
        ASSERT_EQ(1, got);
        body += c;
    }
    EXPECT_EQ(0, got);
    EXPECT_EQ((size_t)length, body.size());
    EXPECT_NE(std::string::npos, body.find("<title>Client Scheme Handler</title>"));
    EXPECT_NE(std::string::npos, body.find("client://lumora-tests/client.png"));
    // The page carries the dump of the very request that asked for it, so its text has to be built
    // per request.
    EXPECT_NE(std::string::npos, body.find("URL: client://lumora-tests/handler.html?img=client.png\nMethod: GET"));
    EXPECT_NE(std::string::npos, body.find("name=\"field1\""));

    // the test executable carries no resources of type 256
    for (const char* url : {"client://lumora-tests/client.png", "client://lumora-tests/other.html"}) {
        CefRefPtr<CefRequest> r = MakeRequest(url);
        CefRefPtr<CefResourceHandler> other = factory->Create(nullptr, nullptr, "client", r);
        CefRefPtr<NullCallback> cb2 = new NullCallback();
        // A refusal is a false return without Continue, hence a count that stays at 0.
        EXPECT_FALSE(other->ProcessRequest(r, cb2.get())) << url;
        EXPECT_EQ(0, cb2->continued) << url;
    }
}

TEST(HostResources, TableLookupIsExactAndMissingResourcesFail)
{
    struct { const char* name; int id; } cases[] = {
        {"binding.html", 1000}, {"logo.png", 1004}, {"osr_test.html", 1006}, {"performance2.html", 1012},
        {"xmlhttprequest.html", 1011}, {"Logo.png", 0}, {"request.html", 0}, {"", 0},
    };
    // An id of 0 means the name is not in the table. Case matters: "logo.png" gives 1004 but
    // "Logo.png" gives 0.
    for (auto& c : cases) EXPECT_EQ(c.id, scheme_page::FindHostResourceId(c.name)) << c.name;
    std::string text;
    // This name does have an id, so the failure comes from loading the resource and not from the
    // lookup.
    EXPECT_FALSE(scheme_page::LoadHostResourceText("logo.png", &text));
    EXPECT_FALSE(scheme_page::LoadHostResourceText("nothing.html", &text));
    EXPECT_FALSE(scheme_page::OpenHostResourceStream("window.html").get());
}

TEST(TestOrigin, SplitTestUrlTakesPlainNamesWithKnownTypes)
{
    struct { std::string path; bool ok; const char* name; const char* mime; } cases[] = {
        {"request", true, "request.html", "text/html"},
        {"request.html", true, "request.html", "text/html"},
        {"logo.png", true, "logo.png", "image/png"},
        {"my_page.v2.html", true, "my_page.v2.html", "text/html"},
        {"", false, "", ""},
        {"style.css", false, "", ""},
        {"sub/page.html", false, "", ""},
        {"page.html?x=1", false, "", ""},
        {"..", false, "", ""},
    };
    for (auto& c : cases) {
        std::string name, mime;
        // A bare name gets ".html" added, so "request" becomes "request.html". Only the last
        // extension picks the type: "my_page.v2.html" is still text/html.
        bool ok = ClientHandler::SplitPageHostUrl(page_host::kOrigin + c.path, &name, &mime);
        EXPECT_EQ(c.ok, ok) << c.path;
        if (ok && c.ok) {
            EXPECT_EQ(c.name, name) << c.path;
            EXPECT_EQ(c.mime, mime) << c.path;
        }
    }
    std::string name, mime;
    EXPECT_FALSE(ClientHandler::SplitPageHostUrl("http://elsewhere/request.html", &name, &mime));
}

TEST(PageText, ReplaceAllTextNeverRescansInsertedText)
{
    std::string s = "a < b > c &lt; <<";
    // After this call the text reads "a &lt; b > c &lt; &lt;&lt;": adjacent signs are each
    // replaced, and the "&lt;" already there stays as it was because "&" is not escaped.
    ClientHandler::ReplaceAllText(s, "<", "&lt;");
    ClientHandler::ReplaceAllText(s, ">", "&gt;");
    EXPECT_EQ("a &lt; b &gt; c &lt; &lt;&lt;", s);
}
