// The runtime conventions in memory (text conversion, number and date forms,
// unexpected elements) and the call bounds against a hostile peer.
#include <gtest/gtest.h>
#include <winsock2.h>
#include <windows.h>

#include <sstream>
#include <string>

#include "QuentorClient.h"
#include "QuentorH.h"
#include "SoapResponder.h"

namespace {

// Serializes one record into a string stream instead of a socket and returns the wire form between
// the Location tags. If the tags are not found, the whole output comes back behind a '?', so the
// failed comparison shows what was written.
std::string WriteReturnValue(char* location)
{
    CSoapCallContext ctx(kDefaultSoapCallLimits);
    std::ostringstream os;
    soap* s = ctx.get();
    s->os = &os;
    ns6__ReturnValue v;
    v.soap_default(s);
    v.Location = location;
    EXPECT_EQ(soap_begin_send(s), SOAP_OK);
    EXPECT_EQ(v.soap_out(s, "ns6:ReturnValue", -1, nullptr), SOAP_OK);
    EXPECT_EQ(soap_end_send(s), SOAP_OK);
    // The stream is destroyed before ctx, so the context must not keep a pointer to it.
    s->os = nullptr;
    const std::string xml = os.str();
    const size_t a = xml.find("<ns6:Location>");
    const size_t b = xml.find("</ns6:Location>");
    if (a == std::string::npos || b == std::string::npos)
        return "?" + xml;
    // 14 is the length of the start tag with its ns6 prefix and angle brackets, so the slice holds
    // the content alone.
    return xml.substr(a + 14, b - a - 14);
}

// Reads one ns6:ReturnValue from xml; returns the SOAP status.
int ReadReturnValue(CSoapCallContext& ctx, const std::string& inner, ns6__ReturnValue* v)
{
    // The element uses the prefix a while soap_in is asked for ns6; they match because both
    // prefixes stand for the same namespace URI.
    const std::string xml =
        "<a:ReturnValue xmlns:a=\"http://schemas.datacontract.org/2004/07/WCF.Contract.Quentor\">" + inner +
        "</a:ReturnValue>";
    std::istringstream is(xml);
    soap* s = ctx.get();
    s->is = &is;
    v->soap_default(s);
    int rc = soap_begin_recv(s);
    // A null result without an error code in the context is turned into a tag mismatch, so it
    // cannot pass for success.
    if (rc == SOAP_OK && !v->soap_in(s, "ns6:ReturnValue", nullptr))
        rc = s->error ? s->error : SOAP_TAG_MISMATCH;
    // The end of the message is read only after a good record; an earlier error is returned as it
    // was.
    if (rc == SOAP_OK)
        rc = soap_end_recv(s);
    // ctx belongs to the caller and outlives this stream. The strings in v live in memory of that
    // context, so they may be read only while it exists.
    s->is = nullptr;
    return rc;
}

}  // namespace

TEST(QuentorConventions, TextsAreEscapedAndConvertedFromTheCodePage)
{
    // A carriage return goes out as a reference because an XML parser would turn a raw one into a
    // line feed. A byte the code page cannot map travels as the code point of the same value: 0xFF
    // as U+00FF, which is C3 BF in UTF-8.
    const struct { const char* what; std::string in; std::string wire; } cases[] = {
        {"markup", "a&b<c>d", "a&amp;b&lt;c&gt;d"},
        {"line breaks", "1\r\n2", "1&#xD;\n2"},
        {"GBK characters", "\xB1\xB1\xBE\xA9", "\xE5\x8C\x97\xE4\xBA\xAC"},
        {"byte outside the code page", "x\xFFy", "x\xC3\xBFy"},
        {"lead byte at the end", "x\x81", "x&#x81;"},   // U+0081, a control, as a reference
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Location is a pointer to non-const char, so each case hands over a writable copy.
        std::string copy = c.in;
        EXPECT_EQ(WriteReturnValue(&copy[0]), c.wire);
    }
}

TEST(QuentorConventions, TextsReadBackIntoTheCodePage)
{
    // The way back loses information: a character the code page lacks becomes a single 0x7F,
    // whether it took three bytes or four on the wire. An empty element must read as an empty
    // string and not as null, since the client takes null for a missing result.
    const struct { const char* what; std::string wire; std::string text; } cases[] = {
        {"GBK round trip", "\xE5\x8C\x97\xE4\xBA\xAC", "\xB1\xB1\xBE\xA9"},
        {"entities", "&lt;&amp;&gt;&#x41;&quot;", "<&>A\""},
        {"unrepresentable", "\xE0\xB8\x81|\xF0\x9F\x98\x80", "\x7F|\x7F"},
        {"empty element", "", ""},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        CSoapCallContext ctx(kDefaultSoapCallLimits);
        ns6__ReturnValue v;
        ASSERT_EQ(ReadReturnValue(ctx, "<a:Location>" + c.wire + "</a:Location>", &v), SOAP_OK);
        ASSERT_NE(v.Location, nullptr);
        EXPECT_EQ(std::string(v.Location), c.text);
    }
}

TEST(QuentorConventions, UnexpectedChildrenKeepTheFirstAsLiteralXml)
{
    CSoapCallContext ctx(kDefaultSoapCallLimits);
    ns6__ReturnValue v;
    // Unknown elements stand before and between the known ones, so CarID and Location also show
    // that reading resumes after each of them.
    ASSERT_EQ(ReadReturnValue(ctx, "<a:X>1<b/></a:X><a:CarID>-5</a:CarID><a:Y>2</a:Y><a:Location>L</a:Location>", &v),
              SOAP_OK);
    ASSERT_NE(v.CarID, nullptr);
    EXPECT_EQ(*v.CarID, -5);
    EXPECT_STREQ(v.Location, "L");
    ASSERT_NE(v.__item, nullptr);
    EXPECT_NE(std::string(v.__item).find("<a:X"), std::string::npos) << v.__item;
    // The member holds one element: the later Y neither replaces X nor is added to it.
    EXPECT_EQ(std::string(v.__item).find("<a:Y"), std::string::npos) << v.__item;
}

TEST(QuentorConventions, NumberAndBooleanReading)
{
    CSoapCallContext ctx(kDefaultSoapCallLimits);
    soap* s = ctx.get();
    // The whole text has to be a number: 12a is refused rather than read as 12, and an empty text
    // is refused rather than read as 0.
    const struct { const char* text; bool ok; int value; } ints[] = {
        {"42", true, 42}, {"-7", true, -7}, {"+3", true, 3}, {"12a", false, 0}, {"", false, 0},
    };
    for (const auto& c : ints)
    {
        int v = 0;
        s->error = SOAP_OK;   // the converters report the context's state
        const int rc = soap_s2int(s, c.text, &v);
        EXPECT_EQ(rc == SOAP_OK, c.ok) << "'" << c.text << "'";
        // The value is compared only after a success, so the test sets no rule for what a failed
        // conversion leaves behind.
        if (c.ok)
        {
            EXPECT_EQ(v, c.value);
        }
    }
    // XML Schema allows four spellings of a boolean; other words such as yes are errors, not
    // false.
    const struct { const char* text; bool ok; bool value; } bools[] = {
        {"true", true, true}, {"1", true, true}, {"false", true, false}, {"0", true, false}, {"yes", false, false},
    };
    for (const auto& c : bools)
    {
        bool v = false;
        s->error = SOAP_OK;
        const int rc = soap_s2bool(s, c.text, &v);
        EXPECT_EQ(rc == SOAP_OK, c.ok) << c.text;
        if (c.ok)
        {
            EXPECT_EQ(v, c.value) << c.text;
        }
    }
    // Seventeen significant digits let a double be read back as the same value, so 0.1 shows its
    // binary rounding. 120 is exact and gets no decimals.
    EXPECT_STREQ(soap_double2s(s, 0.1), "0.10000000000000001");
    EXPECT_STREQ(soap_double2s(s, 120.0), "120");
    double d = 0;
    s->error = SOAP_OK;
    // INF is the XML Schema spelling of infinity; 1e308 lies close to the top of the finite range.
    EXPECT_EQ(soap_s2double(s, "INF", &d), SOAP_OK);
    EXPECT_GT(d, 1e308);
    s->error = SOAP_OK;
    EXPECT_NE(soap_s2double(s, "", &d), SOAP_OK);
}

TEST(QuentorConventions, DateTimeForms)
{
    CSoapCallContext ctx(kDefaultSoapCallLimits);
    soap* s = ctx.get();
    time_t utc = 0;
    ASSERT_EQ(soap_s2dateTime(s, "2014-03-04T06:23:21Z", &utc), SOAP_OK);
    // 16133 days since 1970 at 86400 seconds, plus 23001 seconds for 06:23:21.
    EXPECT_EQ(static_cast<long long>(utc), 1393914201LL);
    // All four forms name the same instant: 14:23:21 at eight hours ahead is 06:23:21 UTC. The
    // dashes of the date and the colon of the offset may be absent, and the quarter second is
    // dropped.
    for (const char* form : {"2014-03-04T14:23:21+08:00", "20140304T06:23:21Z", "2014-03-04T06:23:21.250Z",
                             "2014-03-04T14:23:21+0800"})
    {
        time_t t = 0;
        ASSERT_EQ(soap_s2dateTime(s, form, &t), SOAP_OK) << form;
        EXPECT_EQ(t, utc) << form;
    }
    time_t local = 0;
    // A time without a zone counts as local time, so the expected value has to come from mktime on
    // the same machine and not from a constant.
    ASSERT_EQ(soap_s2dateTime(s, "2014-03-04T06:23:21", &local), SOAP_OK);
    struct tm tmv = {};
    // tm counts years from 1900 and months from 0, so 114 and 2 mean March 2014.
    tmv.tm_year = 114;
    tmv.tm_mon = 2;
    tmv.tm_mday = 4;
    tmv.tm_hour = 6;
    tmv.tm_min = 23;
    tmv.tm_sec = 21;
    // -1 leaves it to mktime to find out whether daylight saving time applied.
    tmv.tm_isdst = -1;
    EXPECT_EQ(local, mktime(&tmv));
    time_t bad = 0;
    s->error = SOAP_OK;
    EXPECT_NE(soap_s2dateTime(s, "yesterday", &bad), SOAP_OK);
}

// The call bounds: a slow or hostile service ends the call within them. One
// peer for the suite; each case starts from an empty script.
class QuentorLimitsTest : public SoapPeerSuite<QuentorLimitsTest>
{
protected:
    void SetUp() override
    {
        if (!PeerReady()) return;
        ASSERT_TRUE(peer_->Reset());
    }
};

TEST_F(QuentorLimitsTest, SlowAndOversizedRepliesEndTheCall)
{
    SoapCallLimits shortLimits = kDefaultSoapCallLimits;
    shortLimits.recvTimeoutSec = 1;
    shortLimits.transferTimeoutSec = 1;   // a drip of one byte per 0.3 s never meets the receive limit
    // Well below the 200000 characters of the third reply. The default limits let a text of that
    // length through, as the next test shows.
    shortLimits.maxMessageBytes = 64 * 1024;
    // This text is pasted into a JSON string of the script, so its quotes need a backslash there
    // and reach the wire as plain quotes.
    const std::string ok = "<s:Envelope xmlns:s=\\\"http://schemas.xmlsoap.org/soap/envelope/\\\"><s:Body>"
                           "<GetLocationResponse xmlns=\\\"localhost\\\"><GetLocationResult>";
    const std::string end = "</GetLocationResult></GetLocationResponse></s:Body></s:Envelope>";
    // Each row runs into a different limit: silence into the receive timeout, the drip into the
    // transfer timeout, the long text into the message size.
    const struct { const char* what; std::string action; } cases[] = {
        {"no answer", "[{\"delay\": 40, \"body\": \"x\"}]"},
        {"slow drip", "[{\"drip\": 0.3, \"body\": \"" + ok + "slow" + end + "\"}]"},
        {"reply beyond the size bound",
         "[{\"fill\": {\"prefix\": \"" + ok + "\", \"char\": \"x\", \"count\": 200000, \"suffix\": \"" + end +
             "\"}}]"},
    };
    const std::string url = peer_->Url("/Quentor");
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(peer_->Script(c.action));
        // The Z must survive, because a failed call may not write to the caller's buffer.
        char out[8] = "Z";
        // The difference of two unsigned tick counts stays right even when the counter wraps to 0
        // in between.
        const DWORD start = GetTickCount();
        EXPECT_EQ(QuentorGetSinglePoint(url.c_str(), 1, 2, false, out, sizeof out, shortLimits), 0);
        // Far below what the peer would take (40 s or more), with room for a loaded machine.
        EXPECT_LT(GetTickCount() - start, 20000u);
        EXPECT_STREQ(out, "Z");
    }
}

TEST_F(QuentorLimitsTest, LargeTextIsCutAndDeepUnknownContentSkipped)
{
    const std::string ok = "<s:Envelope xmlns:s=\\\"http://schemas.xmlsoap.org/soap/envelope/\\\"><s:Body>"
                           "<GetLocationResponse xmlns=\\\"localhost\\\">";
    const std::string end = "</GetLocationResponse></s:Body></s:Envelope>";
    ASSERT_TRUE(peer_->Script("[{\"fill\": {\"prefix\": \"" + ok + "<GetLocationResult>\", \"char\": \"y\", "
                             "\"count\": 200000, \"suffix\": \"</GetLocationResult>" + end + "\"}}]"));
    std::string out(1000, 'Z');
    const std::string url = peer_->Url("/Quentor");
    EXPECT_EQ(QuentorGetSinglePoint(url.c_str(), 1, 2, false, &out[0], 1000, kDefaultSoapCallLimits), 1);
    // 999 letters and the terminator, which has overwritten the last Z: the 200000 letters are cut
    // to outSize - 1.
    EXPECT_EQ(out, std::string(999, 'y') + '\0');

    std::string deep, undeep;
    // Builds 100 nested elements that the bindings do not know and closes them again before the
    // result element follows.
    for (int i = 0; i < 100; ++i)
    {
        deep += "<d>";
        undeep += "</d>";
    }
    ASSERT_TRUE(peer_->Script("[{\"body\": \"" + ok + deep + undeep + "<GetLocationResult>z</GetLocationResult>" +
                             end + "\"}]"));
    // Skipped content is walked without recursion, however deep.
    out.assign(8, 'Z');
    EXPECT_EQ(QuentorGetSinglePoint(url.c_str(), 1, 2, false, &out[0], 8, kDefaultSoapCallLimits), 1);
    // The explicit length makes the comparison cover all eight bytes: one letter, then zero fill
    // and no Z left.
    EXPECT_EQ(out, std::string("z\0\0\0\0\0\0\0", 8));
}

// Faults and headers: the stub's status and the printable fault text.
TEST_F(QuentorLimitsTest, FaultStatusesAndText)
{
    // The runtime matches the fault code through the reply's own prefixes: a
    // reply that binds the envelope namespace only to another prefix still
    // fails, with the generic fault status.
    const std::string env = "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\" "
                            "xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\">";
    const std::string fault = env + "<s:Body><s:Fault>";
    // A status of -1 accepts any failure. text has to occur somewhere in the fault text, so an
    // empty one always matches and its row rests on the status alone. code is compared only when
    // given. The client fault has its reason before its code, which shows that their order is
    // free.
    const struct { const char* what; std::string body; int status; const char* text; const char* code; } cases[] = {
        {"server fault", fault + "<faultcode>SOAP-ENV:Server</faultcode><faultstring>db down</faultstring></s:Fault>"
                                 "</s:Body></s:Envelope>", SOAP_SVR_FAULT, "db down", nullptr},
        {"fault without reason", fault + "<faultcode>SOAP-ENV:Server</faultcode></s:Fault></s:Body></s:Envelope>",
         SOAP_SVR_FAULT, "[no reason]", nullptr},
        {"client fault", fault + "<faultstring>bad</faultstring><faultcode>SOAP-ENV:Client</faultcode></s:Fault></s:Body>"
                                 "</s:Envelope>", SOAP_CLI_FAULT, "bad", nullptr},
        {"server fault under another prefix only",
         "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\"><s:Body><s:Fault><faultcode>s:Server"
         "</faultcode></s:Fault></s:Body></s:Envelope>", SOAP_FAULT, "SOAP-ENV:Server", nullptr},
        {"other fault code", fault + "<faultcode>s:Other</faultcode></s:Fault></s:Body></s:Envelope>",
         SOAP_FAULT, "", nullptr},
        {"mustUnderstand header", env + "<s:Header><h:X xmlns:h=\"urn:h\" s:mustUnderstand=\"true\"/></s:Header>"
                                        "<s:Body/></s:Envelope>", SOAP_MUSTUNDERSTAND, "", nullptr},
        {"neither reply nor fault", env + "<s:Body><Other xmlns=\"urn:o\"/></s:Body></s:Envelope>", -1, "",
         "SOAP-ENV:Client"},
    };
    const std::string url = peer_->Url("/Quentor");
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        // JsonString does the escaping here, so the bodies above carry plain quotes, unlike those
        // in the two tests before.
        ASSERT_TRUE(peer_->Script("[{\"status\": 500, \"body\": " + JsonString(c.body) + "}]"));
        // A new context for each row, so no status or fault text carries over from the previous
        // one.
        CSoapCallContext ctx(kDefaultSoapCallLimits);
        // The request stores the addresses of these locals, so they have to live until the call
        // has returned.
        int lat = 1, lon = 2;
        bool off = true;
        _ns3__GetLocation req;
        req.soap_default(ctx.get());
        req.Latitude = &lat;
        req.Longitude = &lon;
        req.blOffset = &off;
        _ns3__GetLocationResponse resp;
        // Calls the stub directly, because QuentorGetSinglePoint reduces each failure to 0 and its
        // context is gone by then.
        const int status = soap_call___ns7__GetLocation(ctx.get(), url.c_str(), nullptr, &req, resp);
        if (c.status >= 0)
        {
            EXPECT_EQ(status, c.status) << ctx.FaultText();
        }
        else
        {
            EXPECT_NE(status, SOAP_OK);
        }
        EXPECT_NE(ctx.FaultText().find(c.text), std::string::npos) << ctx.FaultText();
        if (c.code)
        {
            // soap_faultcode gives the address of the code's slot, hence the dereference.
            EXPECT_STREQ(*soap_faultcode(ctx.get()), c.code);
        }
    }
}
