// Tessary's exports against the loopback SOAP peer: request bytes, reply
// handling, faults, hostile replies, and the export table Brenvik binds.
#include <gtest/gtest.h>
#include <winsock2.h>
#include <windows.h>

#include <clocale>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "ExportTable.h"
#include "SoapResponder.h"
#include "Tessary.h"
#include "TestSupport.h"

namespace {

// Loads the DLL and looks up its three functions by name, so the tests go through the export table
// instead of linked code. The base is constructed before the members, so the library is loaded by
// the time their initializers look up the functions. Tests assert that the pointers are set before
// they call through them.
struct TessaryDll : testsupport::LoadedDll
{
    TessaryDll() : LoadedDll(L"Tessary.dll") {}
    PFN_Quentor_GetSinglePointPosition single = Proc<PFN_Quentor_GetSinglePointPosition>("Quentor_GetSinglePointPosition");
    PFN_Quentor_GetMulPointPosition mul = Proc<PFN_Quentor_GetMulPointPosition>("Quentor_GetMulPointPosition");
    PFN_Quentor_GetMulPointPosition_JP jp = Proc<PFN_Quentor_GetMulPointPosition_JP>("Quentor_GetMulPointPosition_JP");
};

// Units per degree, written out here instead of taken from the client's constant, so a change of
// that constant makes tests fail. 180 degrees give 648000000, which still fits a 32-bit int.
const int kDeg = 3600000;

// The default namespace set here, the word localhost, also applies to the unprefixed elements in
// inner.
std::string LocationReply(const std::string& inner)
{
    return WcfEnvelope("<GetLocationResponse xmlns=\"localhost\">" + inner + "</GetLocationResponse>");
}

// Declares the prefixes the items rely on: a for the members of a record and i for the nil
// attribute.
std::string LoactionsReply(const std::string& items)
{
    return WcfEnvelope(
        "<GetLoactionsResponse xmlns=\"localhost\"><GetLoactionsResult "
        "xmlns:a=\"http://schemas.datacontract.org/2004/07/WCF.Contract.Quentor\" "
        "xmlns:i=\"http://www.w3.org/2001/XMLSchema-instance\">" +
        items + "</GetLoactionsResult></GetLoactionsResponse>");
}

// The coordinates are 9, a value the tests' inputs do not contain, so a record that took its
// position from the reply would show. location goes in without escaping, which lets a test send
// entities or a raw '&'.
std::string Item(const std::string& location)
{
    return "<a:ReturnValue><a:Accuracy>1</a:Accuracy><a:CarID>7</a:CarID><a:Latitude>9</a:Latitude>"
           "<a:Location>" + location + "</a:Location><a:Longitude>9</a:Longitude></a:ReturnValue>";
}

std::string BodyAction(const std::string& body, int status = 200)
{
    return "[{\"status\": " + std::to_string(status) + ", \"body\": " + JsonString(body) + "}]";
}

// Gives each record its own whole degrees, so swapped axes or shifted records are noticed: record
// 2 has longitude 102 * 3600000 = 367200000 and latitude 22 * 3600000 = 79200000.
std::vector<PointPosition> Positions(int n)
{
    std::vector<PointPosition> v(n);
    for (int i = 0; i < n; ++i)
    {
        v[i].Longitude = (100 + i) * kDeg;
        v[i].Latitude = (20 + i) * kDeg;
        v[i].Reserved[2] = 55;   // ignored on input
    }
    return v;
}

// The start of a request body, byte for byte, shared by the single and the batch test. The
// namespaces appear in a fixed order whether or not the operation uses them, so a changed
// namespace table in the bindings makes both tests fail.
const char kEnvelopeOpen[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\" "
    "xmlns:SOAP-ENC=\"http://schemas.xmlsoap.org/soap/encoding/\" "
    "xmlns:xsi=\"http://www.w3.org/1999/XMLSchema-instance\" "
    "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" "
    "xmlns:ns5=\"http://schemas.microsoft.com/2003/10/Serialization/Arrays\" "
    "xmlns:ns6=\"http://schemas.datacontract.org/2004/07/WCF.Contract.Quentor\" "
    "xmlns:ns4=\"http://schemas.microsoft.com/2003/10/Serialization/\" "
    "xmlns:ns7=\"http://tempuri.org/BasicHttpBinding_IQuentor\" "
    "xmlns:ns3=\"localhost\" "
    "xmlns:ns8=\"http://tempuri.org/Report.8088\">";

// GoogleTest builds a new fixture object for each test, so each one looks up the exports again,
// while the peer serves the whole suite.
class TessaryTest : public SoapPeerSuite<TessaryTest>
{
protected:
    void SetUp() override
    {
        if (!PeerReady()) return;
        ASSERT_NE(dll_.module, nullptr);
        // A missing export stops the test here, before a null function pointer could be called.
        ASSERT_TRUE(dll_.single && dll_.mul && dll_.jp);
        url_ = peer_->Url("/Quentor");
    }

    TessaryDll dll_;
    std::string url_;
};

}  // namespace

TEST(TessaryExportTable, NamesAndOrdinalsAreFixed)
{
    // Callers bind these numbers without seeing the names: after a renumbering, Brenvik would
    // reach a function with other parameters through ordinals 1 and 3.
    testsupport::ExpectOnlyExports(L"Tessary.dll", {
        {"Quentor_GetSinglePointPosition", 1},
        {"Quentor_GetMulPointPosition", 2},
        {"Quentor_GetMulPointPosition_JP", 3},
    });
}

TEST(TessaryExportTable, OrdinalsResolveToTheNamedFunctions)
{
    TessaryDll dll;
    ASSERT_NE(dll.module, nullptr);
    // MAKEINTRESOURCEA puts the ordinal in place of the name pointer, so GetProcAddress searches
    // by number. The same address as in the lookup by name shows that both lead to one function.
    EXPECT_EQ(reinterpret_cast<void*>(GetProcAddress(dll.module, MAKEINTRESOURCEA(1))),
              reinterpret_cast<void*>(dll.single));
    EXPECT_EQ(reinterpret_cast<void*>(GetProcAddress(dll.module, MAKEINTRESOURCEA(2))),
              reinterpret_cast<void*>(dll.mul));
    EXPECT_EQ(reinterpret_cast<void*>(GetProcAddress(dll.module, MAKEINTRESOURCEA(3))),
              reinterpret_cast<void*>(dll.jp));
}

TEST_F(TessaryTest, SingleRequestIsByteExact)
{
    char out[64];
    // flag true travels as blOffset false; coordinates as the integers passed.
    ASSERT_EQ(dll_.single(url_.c_str(), 120 * kDeg, 30 * kDeg, true, out, sizeof out), 1);
    // Without a scripted reply the peer echoes what it read: longitude after E, latitude after N,
    // then the offset switch. 120 * 3600000 is 432000000 and 30 * 3600000 is 108000000.
    EXPECT_STREQ(out, "E432000000 N108000000 false");
    const std::string req = peer_->LastRequest();
    // The slice takes in the blank line, so the last header also has the line break that the
    // search below looks for.
    const std::string head = req.substr(0, req.find("\r\n\r\n") + 4);
    const std::string body = HttpBody(req);
    EXPECT_EQ(head.find("POST /Quentor HTTP/1.1\r\n"), 0u) << head;
    const std::string port = std::to_string(peer_->port());
    // Each header is searched with a line break on both sides, so only a complete line counts,
    // while the order of the headers stays open.
    for (const std::string& h : {"Host: 127.0.0.1:" + port, std::string("User-Agent: gSOAP/2.8"),
                                 std::string("Content-Type: text/xml; charset=utf-8"),
                                 "Content-Length: " + std::to_string(body.size()),
                                 std::string("Connection: close"),
                                 std::string("SOAPAction: \"localhost/IQuentor/GetLocation\"")})
        EXPECT_NE(head.find("\r\n" + h + "\r\n"), std::string::npos) << h << "\n" << head;
    // Latitude comes first on the wire although the call takes the longitude first. The line break
    // at the end belongs to the body and is counted in Content-Length.
    EXPECT_EQ(body, std::string(kEnvelopeOpen) +
                        "<SOAP-ENV:Body><ns3:GetLocation><ns3:Latitude>108000000</ns3:Latitude>"
                        "<ns3:Longitude>432000000</ns3:Longitude><ns3:blOffset>false</ns3:blOffset>"
                        "</ns3:GetLocation></SOAP-ENV:Body></SOAP-ENV:Envelope>\r\n");

    // The other position of the switch, along with a negative coordinate, which must keep its
    // sign.
    ASSERT_EQ(dll_.single(url_.c_str(), 1, -2, false, out, sizeof out), 1);
    EXPECT_STREQ(out, "E1 N-2 true");
}

TEST_F(TessaryTest, SingleReplyHandling)
{
    // Thirty characters for a buffer of 10: nine fit before the terminator.
    const std::string text30 = "abcdefghijklmnopqrstuvwxyz0123";
    // Each row gives one reply and the expected state of the whole buffer, zero fill included. For
    // the double-byte cut, 8 bytes leave room for 7 of text: six letters fit, the seventh byte
    // would hold half a character and stays zero. A member that cannot be read, such as 12a for an
    // int, fails the whole call even when the text before it was good. Expected strings with zeros
    // inside are given a length, because a plain literal would end at the first one.
    const struct Case {
        const char* what;
        std::string action;
        int outSize;
        int result;
        std::string out;   // expected bytes up to outSize; "ZZ.." means untouched
    } cases[] = {
        {"text cut to outSize-1", BodyAction(LocationReply("<GetLocationResult>" + text30 + "</GetLocationResult>")),
         10, 1, std::string("abcdefghi\0", 10)},
        {"cut before a double-byte character that does not fit whole", BodyAction(LocationReply(
             "<GetLocationResult>abcdef\xE5\x8C\x97\xE4\xBA\xAC</GetLocationResult>")),
         8, 1, std::string("abcdef\0\0", 8)},
        {"empty text", BodyAction(LocationReply("<GetLocationResult/>")), 8, 1, std::string(8, '\0')},
        {"no result element", BodyAction(LocationReply("<Latitude>1</Latitude>")), 8, 0, std::string(8, 'Z')},
        {"escaped markup", BodyAction(LocationReply("<GetLocationResult>a&amp;b&lt;c&gt;</GetLocationResult>")),
         8, 1, std::string("a&b<c>\0\0", 8)},
        {"GBK text", BodyAction(LocationReply("<GetLocationResult>\xE5\x8C\x97\xE4\xBA\xAC</GetLocationResult>")),
         8, 1, std::string("\xB1\xB1\xBE\xA9\0\0\0\0", 8)},
        {"unrepresentable characters", BodyAction(LocationReply(
             "<GetLocationResult>a\xE0\xB8\x81" "b\xF0\x9F\x98\x80" "c</GetLocationResult>")),
         8, 1, std::string("a\x7F" "b\x7F" "c\0\0\0", 8)},
        {"3- and 4-byte characters cut short: each one '?', the end tag kept", BytesAction(LocationReply(
             "<GetLocationResult>a\xE4\xB8" "b\xF0\x9F\x98</GetLocationResult>")),
         8, 1, std::string("a?b?\0\0\0\0", 8)},
        {"GBK bytes where UTF-8 is declared: a '?' per broken piece", BytesAction(LocationReply(
             "<GetLocationResult>\xD6\xD0\xCE\xC4" "A</GetLocationResult>")),
         8, 1, std::string("????A\0\0\0", 8)},
        {"nil string of the 2001 instance namespace", BodyAction(LocationReply(
             "<GetLocationResult i:nil=\"true\" xmlns:i=\"http://www.w3.org/2001/XMLSchema-instance\"/>")),
         4, 1, std::string(4, '\0')},
        {"unknown nested element skipped", BodyAction(LocationReply(
             "<Extra><a><b>1</b></a></Extra><GetLocationResult>ok</GetLocationResult>")),
         4, 1, std::string("ok\0\0", 4)},
        {"reply members in another order", BodyAction(LocationReply(
             "<Longitude>3</Longitude><GetLocationResult>ok</GetLocationResult><Latitude>2</Latitude>")),
         4, 1, std::string("ok\0\0", 4)},
        {"int with trailing letter", BodyAction(LocationReply(
             "<GetLocationResult>ok</GetLocationResult><Latitude>12a</Latitude>")), 4, 0, std::string(4, 'Z')},
        {"empty int", BodyAction(LocationReply(
             "<GetLocationResult>ok</GetLocationResult><Longitude></Longitude>")), 4, 0, std::string(4, 'Z')},
        {"envelope-namespace element in the reply", BodyAction(LocationReply(
             "<s:Bogus/><GetLocationResult>ok</GetLocationResult>")), 4, 0, std::string(4, 'Z')},
        {"unknown header entries", BodyAction(
             "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\"><s:Header><h:T xmlns:h=\"urn:x\">1"
             "</h:T></s:Header><s:Body><GetLocationResponse xmlns=\"localhost\"><GetLocationResult>ok"
             "</GetLocationResult></GetLocationResponse></s:Body></s:Envelope>"), 4, 1, std::string("ok\0\0", 4)},
        {"mustUnderstand header entry", BodyAction(
             "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\"><s:Header><h:T xmlns:h=\"urn:x\" "
             "s:mustUnderstand=\"1\">1</h:T></s:Header><s:Body><GetLocationResponse xmlns=\"localhost\">"
             "<GetLocationResult>ok</GetLocationResult></GetLocationResponse></s:Body></s:Envelope>"),
         4, 0, std::string(4, 'Z')},
        {"server fault", BodyAction(WcfEnvelope("<s:Fault><faultcode>s:Server</faultcode><faultstring>down"
                                                "</faultstring></s:Fault>"), 500), 4, 0, std::string(4, 'Z')},
        {"misnamed response element", BodyAction(WcfEnvelope("<GetLocationAnswer xmlns=\"localhost\"/>")),
         4, 0, std::string(4, 'Z')},
        {"malformed XML", BodyAction("<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\"><s:Body>"
                                     "<GetLocationResponse xmlns=\"localhost\"><GetLocationResult>ok</Get"),
         4, 0, std::string(4, 'Z')},
        {"HTTP error with HTML", BodyAction("<html>gateway</html>", 502), 4, 0, std::string(4, 'Z')},
        {"connection closed without reply", "[{\"close\": true}]", 4, 0, std::string(4, 'Z')},
        {"garbage instead of HTTP", "[{\"raw\": \"\\u0000\\u0001 not http\\r\\n\\r\\n\"}]", 4, 0,
         std::string(4, 'Z')},
    };
    // The rows hold two kinds of replacement: 0x7F for a valid character that the code page lacks,
    // and '?' for a broken piece of UTF-8.
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(peer_->Script(c.action));
        // Exactly outSize bytes filled with Z, so both zero fill and untouched bytes can be told
        // apart.
        std::vector<char> out(c.outSize, 'Z');
        EXPECT_EQ(dll_.single(url_.c_str(), 1, 2, false, out.data(), c.outSize), c.result);
        // Compared by length and not as a C string: the bytes may contain zeros, and an untouched
        // buffer has no terminator.
        EXPECT_EQ(std::string(out.data(), out.size()), c.out);
    }
}

TEST_F(TessaryTest, SingleWithNullOutReportsTheText)
{
    // With a null buffer the call only tells whether a text exists: CopyTextBounded returns at
    // once and the result is still 1.
    EXPECT_EQ(dll_.single(url_.c_str(), 1, 2, false, nullptr, 0), 1);
}

TEST_F(TessaryTest, CallsLeaveTheProcessLocaleAlone)
{
    // A null argument only queries the locale. The answer is copied into a string because a later
    // setlocale call may overwrite the buffer behind it.
    const std::string before = setlocale(LC_ALL, nullptr);
    // The text needs a conversion to the code page, so a conversion that switched the locale and
    // left it so would be caught.
    ASSERT_TRUE(peer_->Script(BodyAction(LocationReply("<GetLocationResult>\xE5\x8C\x97</GetLocationResult>"))));
    char out[8];
    ASSERT_EQ(dll_.single(url_.c_str(), 1, 2, false, out, sizeof out), 1);
    EXPECT_STREQ(out, "\xB1\xB1");
    EXPECT_EQ(before, setlocale(LC_ALL, nullptr));
}

TEST_F(TessaryTest, BatchRequestCarriesDegreeArrays)
{
    std::vector<PointPosition> in(2), out;
    in[0].Longitude = 120 * kDeg;
    in[0].Latitude = 30 * kDeg;
    in[1].Longitude = -360000;   // -0.1 degree
    in[1].Latitude = 360000;
    ASSERT_EQ(dll_.jp(url_.c_str(), &in, &out), 2);
    const std::string req = peer_->LastRequest();
    // The operation name goes out twice, in this header and as the element in the body, and both
    // have to be spelled as the bindings have it.
    EXPECT_NE(req.find("\r\nSOAPAction: \"localhost/IQuentor/GetLoactions\"\r\n"), std::string::npos);
    // Unlike the single request, this one carries degrees as doubles, with all latitudes ahead of
    // all longitudes: 108000000 / 3600000 is 30 and 360000 / 3600000 is 0.1. The xsi:type
    // attributes are part of the expected bytes.
    EXPECT_EQ(HttpBody(req), std::string(kEnvelopeOpen) +
                                 "<SOAP-ENV:Body><ns3:GetLoactions>"
                                 "<ns3:Latitude xsi:type=\"ns5:ArrayOfdouble\"><ns5:double>30</ns5:double>"
                                 "<ns5:double>0.10000000000000001</ns5:double></ns3:Latitude>"
                                 "<ns3:Longitude xsi:type=\"ns5:ArrayOfdouble\"><ns5:double>120</ns5:double>"
                                 "<ns5:double>-0.10000000000000001</ns5:double></ns3:Longitude>"
                                 "</ns3:GetLoactions></SOAP-ENV:Body></SOAP-ENV:Envelope>\r\n");
    // The peer prints six decimals, so the 17 digits of the request come back as a short 0.100000
    // in the second record.
    EXPECT_EQ(out[0].Location, "E120.000000 N30.000000");
    EXPECT_EQ(out[1].Location, "E-0.100000 N0.100000");
}

TEST_F(TessaryTest, BatchLinesItemsUpWithInputByPosition)
{
    // Unknown elements stand on both sides of Location, one of them with a child, and Accuracy
    // follows at the end instead of leading as in Item.
    const std::string extra = "<a:ReturnValue><a:Zzz>1</a:Zzz><a:Location>x</a:Location><a:Yyy><q/></a:Yyy>"
                              "<a:Accuracy>1</a:Accuracy></a:ReturnValue>";
    const std::string reordered = "<a:ReturnValue><a:Longitude>9</a:Longitude><a:Location>r</a:Location>"
                                  "<a:CarID>1</a:CarID></a:ReturnValue>";
    // already is the number of records out holds before the call, and result includes them: two
    // old and three new give 5. A reply without items into an empty out gives 0, the same number
    // as a failed call.
    const struct Case {
        const char* what;
        std::string items;
        size_t already;
        int result;
        std::vector<std::string> locations;   // of the appended records
    } cases[] = {
        {"fewer items than positions", Item("a") + Item("b"), 0, 2, {"a", "b"}},
        {"more items than positions", Item("a") + Item("b") + Item("c") + Item("d") + Item("e"), 0, 3,
         {"a", "b", "c"}},
        {"item without Location", Item("a") + "<a:ReturnValue><a:CarID>1</a:CarID></a:ReturnValue>" + Item("c"),
         0, 3, {"a", "", "c"}},
        {"nil item", Item("a") + "<a:ReturnValue i:nil=\"true\"/>" + Item("c"), 0, 3, {"a", "", "c"}},
        {"out already holds two", Item("a") + Item("b") + Item("c"), 2, 5, {"a", "b", "c"}},
        {"members reordered, extra elements", extra + reordered + Item("c"), 0, 3, {"x", "r", "c"}},
        {"no items", "", 0, 0, {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(peer_->Script(BodyAction(LoactionsReply(c.items))));
        // Three positions in each row, so two items append two records and five are cut to three.
        const std::vector<PointPosition> in = Positions(3);
        std::vector<PointPosition> out(c.already);
        EXPECT_EQ(dll_.jp(url_.c_str(), &in, &out), c.result);
        // An assertion that stops the test, because the loop below indexes out by these sizes.
        ASSERT_EQ(out.size(), c.already + c.locations.size());
        for (size_t i = 0; i < c.locations.size(); ++i)
        {
            // The appended records start behind the old ones, at index already.
            const PointPosition& r = out[c.already + i];
            EXPECT_EQ(r.Location, c.locations[i]);
            EXPECT_EQ(r.Longitude, in[i].Longitude);   // from the input, not the reply
            EXPECT_EQ(r.Latitude, in[i].Latitude);
            // The inputs carry 55 in Reserved[2]; zeros here show that the records are built anew
            // and not copied from the input.
            for (int k = 0; k < 5; ++k)
                EXPECT_EQ(r.Reserved[k], 0);
        }
    }
}

// A server that leaves '&' unescaped: each '&' that begins no reference is a
// '&' of the address, and the locations after it still read.
TEST_F(TessaryTest, BatchLocationsKeepUnescapedAmpersands)
{
    // XML defines five entity names and numeric references, with a lower-case x for hexadecimal.
    // What else follows an '&' must come back unchanged, so nbsp and copy stay text. The decimal
    // reference before Hello breaks off at the H, which is no digit, while 65 behind forty zeros
    // and closed by a semicolon is still the letter A.
    const struct Case {
        const char* what;
        // Three texts for each row, sent as neighbouring items: a reader that ran past the end tag
        // after a bad '&' would damage the items behind it.
        std::vector<std::string> wire;
        std::vector<std::string> stored;
    } cases[] = {
        {"unescaped '&'", {"AT&T Wireless", "R&D", "a & b"}, {"AT&T Wireless", "R&D", "a & b"}},
        {"'&' alone, and within a reference's reach of the end tag",
         {"&", "AT&T Mobility Holdings Co. Ltd", "Smith & Sons Ltd"},
         {"&", "AT&T Mobility Holdings Co. Ltd", "Smith & Sons Ltd"}},
        {"references cut short", {"&#x41 b", "&#65 b", "x&#x41"}, {"&#x41 b", "&#65 b", "x&#x41"}},
        {"long references read whole; names XML lacks are text",
         {"&#000000000000065;x", "&nbsp;", "&copy;"}, {"Ax", "&nbsp;", "&copy;"}},
        {"a reference ends at the first character that cannot belong to it",
         {"A&#65Hello;B", "&#12-34;", "&#x0x41;"}, {"A&#65Hello;B", "&#12-34;", "&#x0x41;"}},
        {"leading zeros past what a broken reference keeps to read again",
         {"&#" + std::string(40, '0') + "65;", "&#X41;", "x&#" + std::string(40, '0') + "65"},
         {"A", "&#X41;", "x&#" + std::string(40, '0') + "65"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        std::string items;
        for (const std::string& w : c.wire)
            items += Item(w);
        ASSERT_TRUE(peer_->Script(BytesAction(LoactionsReply(items))));
        const std::vector<PointPosition> in = Positions(3);
        std::vector<PointPosition> out;
        EXPECT_EQ(dll_.jp(url_.c_str(), &in, &out), 3);
        // Stops the test on a wrong count, since the loop reads stored with the indexes of out.
        ASSERT_EQ(out.size(), c.stored.size());
        for (size_t i = 0; i < out.size(); ++i)
            EXPECT_EQ(out[i].Location, c.stored[i]) << "item " << i;
    }
}

TEST_F(TessaryTest, BatchFailuresAppendNothing)
{
    // The second reply is well formed but has a CarID that is not a number. That fails the reply
    // as a whole, and since the client appends only after the stub has reported success, no part
    // of the batch gets through.
    const std::string cases[] = {
        BodyAction(WcfEnvelope("<s:Fault><faultcode>s:Client</faultcode></s:Fault>"), 500),
        BodyAction(LoactionsReply("<a:ReturnValue><a:CarID>x1</a:CarID></a:ReturnValue>")),
        BodyAction("not xml at all"),
        "[{\"close\": true}]",
    };
    for (const std::string& action : cases)
    {
        SCOPED_TRACE(action);
        ASSERT_TRUE(peer_->Script(action));
        const std::vector<PointPosition> in = Positions(2);
        // One record is there beforehand, so the test can tell the 0 of a failure from the size of
        // out, which is 1.
        std::vector<PointPosition> out(1);
        EXPECT_EQ(dll_.jp(url_.c_str(), &in, &out), 0);
        EXPECT_EQ(out.size(), 1u);
    }
}

TEST_F(TessaryTest, BatchWithEmptyInputSendsNothing)
{
    // The peer counts requests over the whole suite, so the test compares with the count before
    // the call and not with 0.
    const int before = peer_->RequestCount();
    const std::vector<PointPosition> in;
    std::vector<PointPosition> out(2);
    // The answer is 0 and not 2: empty input returns before the size of out is looked at.
    EXPECT_EQ(dll_.jp(url_.c_str(), &in, &out), 0);
    EXPECT_EQ(out.size(), 2u);
    EXPECT_EQ(peer_->RequestCount(), before);
}

TEST_F(TessaryTest, OnePerPositionAgainstAClosedPortGivesEmptyRecords)
{
    testsupport::ClosedLoopbackPort closedPort;
    const std::string closed = "http://127.0.0.1:" + std::to_string(closedPort.port()) + "/Quentor";
    const std::vector<PointPosition> in = Positions(2);
    std::vector<PointPosition> out(1);
    out[0].Location = "kept";
    const DWORD start = GetTickCount();
    // One old record and two new ones. Unlike the batch call, this one appends a record for a
    // failed lookup too, so its result cannot tell failure from success; only the empty Location
    // does.
    EXPECT_EQ(dll_.mul(closed.c_str(), &in, &out, true), 3);
    // Each refusal ends its call at once: two of them stay far below one connect limit (10 s).
    EXPECT_LT(GetTickCount() - start, 10000u) << "a refused connection waited out the connect limit";
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(out[0].Location, "kept");
    for (int i = 0; i < 2; ++i)
    {
        // The text buffer starts out empty for each record, so a refused call leaves an empty
        // Location beside the input's coordinates.
        EXPECT_EQ(out[1 + i].Location, "");
        EXPECT_EQ(out[1 + i].Longitude, in[i].Longitude);
        EXPECT_EQ(out[1 + i].Latitude, in[i].Latitude);
        EXPECT_EQ(out[1 + i].Reserved[2], 0);
    }
}

TEST_F(TessaryTest, OnePerPositionSendsOneRequestEach)
{
    const int before = peer_->RequestCount();
    const std::vector<PointPosition> in = Positions(2);
    std::vector<PointPosition> out;
    EXPECT_EQ(dll_.mul(url_.c_str(), &in, &out, false), 2);
    // One request per position, where the batch call sends a single one for all.
    EXPECT_EQ(peer_->RequestCount(), before + 2);
    ASSERT_EQ(out.size(), 2u);
    // The second position is 101 and 21 degrees: 101 * 3600000 is 363600000 and 21 * 3600000 is
    // 75600000. The flag false arrives as true here as well.
    EXPECT_EQ(out[1].Location, "E363600000 N75600000 true");
}

TEST_F(TessaryTest, ConcurrentCallsShareNothing)
{
    // Each call has its own context and connection; threads need only stack.
    std::vector<int> results(4 * 5, -1);
    std::vector<std::thread> threads;
    // t is captured by value because the loop changes it while threads are starting. Each thread
    // writes only its own five slots from t * 5 on, so results needs no lock.
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int k = 0; k < 5; ++k)
            {
                // The threads use batches of 3 to 6 positions, so a reply that reached the wrong
                // thread would give the wrong count.
                std::vector<PointPosition> in = Positions(3 + t), out;
                // The count is tested first, so out[2] is read only when at least three records
                // exist.
                results[t * 5 + k] = dll_.jp(url_.c_str(), &in, &out) == 3 + t &&
                                     out[2].Location == "E102.000000 N22.000000";
            }
        });
    // All threads have to end before results is read and before the locals they refer to go away.
    for (std::thread& th : threads)
        th.join();
    // Checked here on the test's own thread; a slot that was not written still holds -1 and fails
    // as well.
    for (int r : results)
        EXPECT_EQ(r, 1);
}

TEST_F(TessaryTest, NullEndpointGoesToTheLoopbackDefault)
{
    // The default is http://localhost/Quentor: only a peer on port 80 of this
    // machine can answer it.
    SoapResponder port80;
    // The empty script leaves the peer with its default echo. When the port cannot be had, the
    // test is skipped, not failed.
    if (!port80.Start(80) || !port80.Script("[]"))
        GTEST_SKIP() << "port 80 is not free for a peer";
    char out[32] = {};
    // The client hands the null endpoint on unchanged, and the generated stub puts its built-in
    // address in its place.
    ASSERT_EQ(dll_.single(nullptr, 1, 2, true, out, sizeof out), 1);
    EXPECT_STREQ(out, "E1 N2 false");
    const std::string req = port80.LastRequest();
    EXPECT_EQ(req.find("POST /Quentor HTTP/1.1\r\n"), 0u);
    // The header has no port because 80 is the default of HTTP; the byte-exact test expects one
    // behind the address.
    EXPECT_NE(req.find("\r\nHost: localhost\r\n"), std::string::npos) << req;
}

#ifdef GPS_QUENTOR_SERVER
// Round trips against the native gSOAP server built from the same bindings.
TEST(TessaryGsoapServer, RoundTrips)
{
    testsupport::UnixPeer server;
    // The lambda builds the server's command line for the port it is given. A result of 0 or less
    // means that the server did not start.
    const int port =
        server.StartListening([](int p) { return std::string(GPS_QUENTOR_SERVER) + " --port " + std::to_string(p); });
    ASSERT_GT(port, 0) << server.error();
    TessaryDll dll;
    ASSERT_TRUE(dll.single && dll.mul && dll.jp);
    const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/Quentor";

    char out[64];
    ASSERT_EQ(dll.single(url.c_str(), 120 * kDeg, 30 * kDeg, true, out, sizeof out), 1);
    // This server answers in the same format as the scripted peer, so the expected text is that of
    // the byte-exact test.
    EXPECT_STREQ(out, "E432000000 N108000000 false");

    std::vector<PointPosition> in(50), batch;
    for (int i = 0; i < 50; ++i)
    {
        // 36000 / 3600000 is 0.01. Longitude rises while latitude falls, so record 49 lies at
        // 100.49 and 19.51, and swapped axes or a shifted index would show.
        in[i].Longitude = 100 * kDeg + i * 36000;   // 0.01 degree steps
        in[i].Latitude = 20 * kDeg - i * 36000;
    }
    ASSERT_EQ(dll.jp(url.c_str(), &in, &batch), 50);
    EXPECT_EQ(batch[0].Location, "E100.000000 N20.000000");
    EXPECT_EQ(batch[49].Location, "E100.490000 N19.510000");
    EXPECT_EQ(batch[49].Longitude, in[49].Longitude);

    std::vector<PointPosition> each;
    // Cut to two records, because this call makes a separate request for each of them.
    in.resize(2);
    ASSERT_EQ(dll.mul(url.c_str(), &in, &each, false), 2);
    // Raw units again instead of degrees: 360000000 + 36000 and 72000000 - 36000.
    EXPECT_EQ(each[1].Location, "E360036000 N71964000 true");
}
#endif
