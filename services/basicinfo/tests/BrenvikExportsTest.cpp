// Brenvik's six service exports against the loopback SOAP peer: requests,
// reply handling, bounded copies into the caller's records, failures, and the
// debug lines (which must never carry the password).
#include <gtest/gtest.h>
#include <winsock2.h>
#include <windows.h>

#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "BasicClient.h"
#include "Brenvik.h"
#include "ExportTable.h"
#include "SoapResponder.h"
#include "TestSupport.h"

namespace {

// Calls the exports through pointers taken from the loaded DLL while a scripted peer plays the
// service. A test queues a reply with Script, makes the call, then checks the result code, the
// caller's records and, through LastRequest, what was sent; with nothing queued the peer gives its
// own answers. Reply and Body build such scripts, and Account builds an account with marker
// values. DebugOutputCapture gathers the process's debug lines for the password check. Two tests
// stand apart: one runs against a separate server process, and one calls the client function
// directly to shorten its bounds.
struct BrenvikDll : testsupport::LoadedDll
{
    BrenvikDll() : LoadedDll(L"Brenvik.dll") {}
    // The base class is built before the members, so the module is loaded by the time these
    // initializers look up their names. The pointers are checked for null before the tests call
    // through them.
    PFN_Zorbel_GetSinglePointPosition single = Proc<PFN_Zorbel_GetSinglePointPosition>("Zorbel_GetSinglePointPosition");
    PFN_Zorbel_GetMulPointPosition mul = Proc<PFN_Zorbel_GetMulPointPosition>("Zorbel_GetMulPointPosition");
    PFN_Zorbel_GetLoginInfo login = Proc<PFN_Zorbel_GetLoginInfo>("Zorbel_GetLoginInfo");
    PFN_Zorbel_CheckLoginStatus check = Proc<PFN_Zorbel_CheckLoginStatus>("Zorbel_CheckLoginStatus");
    PFN_Zorbel_GetCars_Company cars = Proc<PFN_Zorbel_GetCars_Company>("Zorbel_GetCars_Company");
    PFN_Zorbel_GetLastCarInfo last = Proc<PFN_Zorbel_GetLastCarInfo>("Zorbel_GetLastCarInfo");
};

// Collects this process's debug output where it is raised: OutputDebugString
// raises DBG_PRINTEXCEPTION_C with the text before it looks for a debug viewer
// (the wide call ends in the narrow one), and a vectored handler sees it first.
// A viewer's shared buffer (DBWIN_BUFFER) would serve every process of the
// machine (under Wine, of the server): their writers queue on one global mutex,
// each waiting 10 s once the viewer is gone, and stall the tests beside this one.
class DebugOutputCapture
{
public:
    // The object is made active before the handler is registered, so that a line raised right
    // after registration already has somewhere to go. The inner block gives the lock back first,
    // since the handler takes the same one.
    DebugOutputCapture()
    {
        {
            std::lock_guard<std::mutex> lock(activeMutex_);
            active_ = this;
        }
        // The 1 puts this handler at the front of the vectored handlers.
        handler_ = AddVectoredExceptionHandler(1, &Handler);
    }
    ~DebugOutputCapture()
    {
        // The handler goes first, then the pointer. A call already under way on another thread
        // either appends before the lock is taken here or finds active_ null afterwards.
        if (handler_)
            RemoveVectoredExceptionHandler(handler_);
        std::lock_guard<std::mutex> lock(activeMutex_);
        active_ = nullptr;
    }
    bool ok() const { return handler_ != nullptr; }
    std::string Text()
    {
        // Returns a copy made under the lock, as another thread may be appending.
        std::lock_guard<std::mutex> lock(activeMutex_);
        return text_;
    }
    // Waits until the captured text holds needle (the last line expected).
    bool WaitFor(const std::string& needle, int timeoutMs)
    {
        // The lock is taken anew by Text() at each look and not held while waiting; otherwise the
        // awaited line could not be appended.
        return testsupport::WaitUntil([&] { return Text().find(needle) != std::string::npos; }, timeoutMs);
    }

private:
    // Windows calls this with the exception alone and no user pointer, so it finds its object
    // through the static active_.
    static LONG CALLBACK Handler(EXCEPTION_POINTERS* info)
    {
        const EXCEPTION_RECORD* r = info->ExceptionRecord;
        // Other exceptions pass through untouched. Debug output carries two values, the length and
        // the address of the text, and both are needed below.
        if (r->ExceptionCode != DBG_PRINTEXCEPTION_C || r->NumberParameters < 2)
            return EXCEPTION_CONTINUE_SEARCH;
        const size_t length = static_cast<size_t>(r->ExceptionInformation[0]);   // with its NUL
        const char* text = reinterpret_cast<const char*>(r->ExceptionInformation[1]);
        // The mutex is not recursive and this runs on the thread that raises the output, so
        // nothing may write a debug line while holding it.
        std::lock_guard<std::mutex> lock(activeMutex_);
        // strnlen stops at the terminator that the length includes, so no zero bytes end up
        // between the collected lines.
        if (active_ && text)
            active_->text_.append(text, strnlen(text, length));
        return EXCEPTION_CONTINUE_SEARCH;   // the usual path goes on
    }

    PVOID handler_ = nullptr;
    static std::mutex activeMutex_;   // guards active_ and its text_ between any thread's output and the test
    // There is one slot, so only one capture can be in use at a time: a second would take over the
    // output, and the end of either would stop both.
    static DebugOutputCapture* active_;
    std::string text_;
};
std::mutex DebugOutputCapture::activeMutex_;
DebugOutputCapture* DebugOutputCapture::active_ = nullptr;

const char kBasicNs[] = "http://localhost/Basic";

// The service's namespace is the default one, so results are written without a prefix, while a:
// and b: stand for the two data-contract namespaces that the client knows as ns6 and ns5.
std::string Reply(const std::string& op, const std::string& inner)
{
    return WcfEnvelope("<" + op + "Response xmlns=\"" + kBasicNs +
                       "\" xmlns:a=\"http://schemas.datacontract.org/2004/07/WCF.Contract.Basic\" "
                       "xmlns:b=\"http://schemas.datacontract.org/2004/07/WCF.Contract.Halvesk\">" +
                       inner + "</" + op + "Response>");
}

// Makes a script of one answer. The body goes through JsonString because its quotes and line
// breaks would otherwise end or spoil the JSON text.
std::string Body(const std::string& body, int status = 200)
{
    return "[{\"status\": " + std::to_string(status) + ", \"body\": " + JsonString(body) + "}]";
}

LoginAccount Account(const std::string& name, const std::string& password)
{
    LoginAccount a;
    a.LogName = name;
    a.Password = password;
    // Only the time is cleared with memset; the account also holds std::string members, which must
    // not be overwritten that way.
    memset(&a.LoginTime, 0, sizeof a.LoginTime);
    // -9 is a marker: a test can tell an id the call set to 0 from one it left alone.
    a.LogID = a.CompanyID = a.DeptID = -9;
    return a;
}

class BrenvikTest : public SoapPeerSuite<BrenvikTest>
{
protected:
    void SetUp() override
    {
        // peer_ is used further down, so without a ready peer the set-up stops here.
        if (!PeerReady()) return;
        ASSERT_NE(dll_.module, nullptr);
        ASSERT_TRUE(dll_.single && dll_.mul && dll_.login && dll_.check && dll_.cars && dll_.last);
        url_ = peer_->Url("/Basic/Soap");
    }

    BrenvikDll dll_;
    std::string url_;
};

// The opening of a request, compared byte for byte, so the order of the declarations counts as
// well. The xsi binding is the 1999 namespace, which is why a nil mark of the 2001 one has no
// effect in the replies below.
const char kEnvelopeOpen[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\" "
    "xmlns:SOAP-ENC=\"http://schemas.xmlsoap.org/soap/encoding/\" "
    "xmlns:xsi=\"http://www.w3.org/1999/XMLSchema-instance\" "
    "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" "
    "xmlns:ns7=\"http://schemas.microsoft.com/2003/10/Serialization/Arrays\" "
    "xmlns:ns4=\"http://schemas.microsoft.com/2003/10/Serialization/\" "
    "xmlns:ns5=\"http://schemas.datacontract.org/2004/07/WCF.Contract.Halvesk\" "
    "xmlns:ns6=\"http://schemas.datacontract.org/2004/07/WCF.Contract.Basic\" "
    "xmlns:ns1=\"http://tempuri.org/\" "
    "xmlns:ns3=\"http://localhost/Basic\">";

}  // namespace

// Ties each name to its number, because a caller that imports by ordinal would reach a different
// function after a renumbering.
TEST(BrenvikExportTable, AllEightNamesAndOrdinals)
{
    testsupport::ExpectOnlyExports(L"Brenvik.dll", {
        {"Zorbel_GetSinglePointPosition", 1}, {"Zorbel_GetMulPointPosition", 2},
        {"Zorbel_GetLoginInfo", 3}, {"Zorbel_CheckLoginStatus", 4},
        {"Zorbel_GetCars_Company", 5}, {"Zorbel_GetLastCarInfo", 6},
        {"Zorbel_GetSinglePointPositionFromQuentor", 7}, {"Zorbel_GetMulPointPositionFromQuentor_JP", 8},
    });
}

TEST_F(BrenvikTest, LoginRequestIsByteExactAndFillsTheAccount)
{
    LoginAccount a = Account("admin", "secret");
    ASSERT_EQ(dll_.login(url_.c_str(), &a), 1);
    EXPECT_EQ(a.LoginKey, "KEY-admin");
    EXPECT_EQ(a.LogID, 11);
    EXPECT_EQ(a.CompanyID, 5);
    EXPECT_EQ(a.DeptID, 6);
    // The clock is read after the call and may have moved on, so only the year is compared.
    SYSTEMTIME now;
    GetLocalTime(&now);
    EXPECT_EQ(a.LoginTime.wYear, now.wYear);

    const std::string req = peer_->LastRequest();
    // Position 0 means that the request starts with this line, not just that it contains it.
    EXPECT_EQ(req.find("POST /Basic/Soap HTTP/1.1\r\n"), 0u);
    EXPECT_NE(req.find("\r\nSOAPAction: \"http://localhost/Basic/IJson/GetLoginInfo\"\r\n"), std::string::npos);
    // The ids of the account, -9 here, are not sent: a login request carries the name, the login
    // type and the password only.
    EXPECT_EQ(HttpBody(req), std::string(kEnvelopeOpen) +
                                 "<SOAP-ENV:Body><ns3:GetLoginInfo><ns3:info xsi:type=\"ns6:DataLogin\">"
                                 "<ns6:LogName>admin</ns6:LogName><ns6:LoginType>None</ns6:LoginType>"
                                 "<ns6:Password>secret</ns6:Password></ns3:info></ns3:GetLoginInfo>"
                                 "</SOAP-ENV:Body></SOAP-ENV:Envelope>\r\n");
}

TEST_F(BrenvikTest, LoginOutcomes)
{
    // Refused: the call was made; the account shows no key and zero ids.
    LoginAccount refused = Account("admin", "wrong");
    // 1 says only that the call went through. A caller has to look at the key or the ids to learn
    // that the login was refused.
    EXPECT_EQ(dll_.login(url_.c_str(), &refused), 1);
    EXPECT_EQ(refused.LoginKey, "");
    EXPECT_EQ(refused.LogID, 0);
    EXPECT_EQ(refused.CompanyID, 0);

    // Unreachable: the account stays as prepared, its time in 1982.
    testsupport::ClosedLoopbackPort closedPort;
    const std::string closed = "http://127.0.0.1:" + std::to_string(closedPort.port()) + "/Basic/Soap";
    LoginAccount down = Account("admin", "secret");
    // A key from an earlier login must not outlive a failed call, or the account would still look
    // logged in.
    down.LoginKey = "old";
    EXPECT_EQ(dll_.login(closed.c_str(), &down), 0);
    EXPECT_EQ(down.LoginTime.wYear, 1982);
    EXPECT_EQ(down.LoginKey, "");
    EXPECT_EQ(down.LogID, 0);
    EXPECT_EQ(down.DeptID, 0);

    EXPECT_EQ(dll_.login(url_.c_str(), nullptr), -1);
    EXPECT_EQ(dll_.check(url_.c_str(), nullptr), -1);
}

TEST_F(BrenvikTest, CheckLoginStatusOutcomes)
{
    // A negative result is a refusal, and its key K2 is not taken; 0 and 2 are both valid. The key
    // changes only when a valid reply brings one, and a reply without a result counts as a failed
    // call. The second case also puts info ahead of the result.
    const struct { const char* what; std::string reply; int result; const char* key; } cases[] = {
        {"refused", Reply("GetLoginInfo", "<GetLoginInfoResult>-1</GetLoginInfoResult><info><a:LoginKey>K2"
                                          "</a:LoginKey></info>"), 0, "old"},
        {"valid with key", Reply("GetLoginInfo", "<info><a:LoginKey>K3</a:LoginKey></info>"
                                                 "<GetLoginInfoResult>0</GetLoginInfoResult>"), 1, "K3"},
        {"valid without info", Reply("GetLoginInfo", "<GetLoginInfoResult>2</GetLoginInfoResult>"), 1, "old"},
        {"no result", Reply("GetLoginInfo", "<info/>"), 0, "old"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(peer_->Script(Body(c.reply)));
        LoginAccount a = Account("admin", "secret");
        a.LoginKey = "old";
        EXPECT_EQ(dll_.check(url_.c_str(), &a), c.result);
        EXPECT_EQ(a.LoginKey, c.key);
        EXPECT_EQ(a.LogID, -9);   // never touched
    }
}

TEST_F(BrenvikTest, SinglePositionCases)
{
    const std::string text30 = "abcdefghijklmnopqrstuvwxyz0123";
    // The first case keeps 9 of 30 characters, plus the zero. In the second, six letters and two
    // double-byte characters need 10 bytes but 9 are free, so the last character is dropped and
    // the text ends after 8. A reply without intReturn or in another namespace gives 0, a negative
    // intReturn gives -1.
    const struct { const char* what; std::string reply; int outSize; int result; std::string out; } cases[] = {
        {"cut to outSize-1", Reply("GetLocation", "<GetLocationResult>" + text30 +
                                                      "</GetLocationResult><intReturn>0</intReturn>"),
         10, 1, std::string("abcdefghi\0", 10)},
        {"cut before a double-byte character that does not fit whole",
         Reply("GetLocation", "<GetLocationResult>abcdef\xE5\x8C\x97\xE4\xBA\xAC</GetLocationResult>"
                              "<intReturn>0</intReturn>"),
         10, 1, std::string("abcdef\xB1\xB1\0\0", 10)},
        {"outSize 1", Reply("GetLocation", "<GetLocationResult>abc</GetLocationResult><intReturn>0</intReturn>"),
         1, 1, std::string(1, '\0')},
        {"intReturn before the text", Reply("GetLocation", "<intReturn>0</intReturn><GetLocationResult>ok"
                                                           "</GetLocationResult>"), 4, 1, std::string("ok\0\0", 4)},
        {"service refused", Reply("GetLocation", "<GetLocationResult>x</GetLocationResult><intReturn>-1</intReturn>"),
         4, -1, std::string(4, 'Z')},
        {"no intReturn", Reply("GetLocation", "<GetLocationResult>x</GetLocationResult>"), 4, 0, std::string(4, 'Z')},
        {"other prefix, same namespace", WcfEnvelope("<q:GetLocationResponse xmlns:q=\"http://localhost/Basic\">"
                                                     "<q:GetLocationResult>p</q:GetLocationResult><q:intReturn>0"
                                                     "</q:intReturn></q:GetLocationResponse>"), 4, 1,
         std::string("p\0\0\0", 4)},
        {"other namespace", WcfEnvelope("<GetLocationResponse xmlns=\"http://tempuri.org/\"><GetLocationResult>p"
                                        "</GetLocationResult><intReturn>0</intReturn></GetLocationResponse>"), 4, 0,
         std::string(4, 'Z')},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(peer_->Script(Body(c.reply)));
        // The Z filling shows what was written: after a success the rest of the buffer is zero,
        // after a refusal or an incomplete reply it is untouched.
        std::vector<char> out(c.outSize, 'Z');
        EXPECT_EQ(dll_.single(url_.c_str(), 1, 2, false, out.data(), c.outSize), c.result);
        // Built with an explicit length, so the bytes behind the first zero are compared too.
        EXPECT_EQ(std::string(out.data(), out.size()), c.out);
    }
    // With no buffer at all the call is still made and still returns 1.
    EXPECT_EQ(dll_.single(url_.c_str(), 7, 8, true, nullptr, 0), 1);
    const std::string body = HttpBody(peer_->LastRequest());
    // The flag goes out inverted, true as blOffset false, and latitude is written first although
    // longitude is the first argument.
    EXPECT_NE(body.find("<ns3:GetLocation><ns3:Latitude>8</ns3:Latitude><ns3:Longitude>7</ns3:Longitude>"
                        "<ns3:blOffset>false</ns3:blOffset></ns3:GetLocation>"),
              std::string::npos) << body;
}

TEST_F(BrenvikTest, MultiplePositionCases)
{
    auto item = [](const std::string& name) {
        return "<a:GPSLocationQuery><a:LocationName>" + name + "</a:LocationName></a:GPSLocationQuery>";
    };
    // Three points are asked for. Surplus items are dropped, missing ones shorten the result, and
    // an item without a name keeps its place with an empty text, so that later names stay with
    // their own points.
    const struct { const char* what; std::string items; std::vector<std::string> locations; } cases[] = {
        {"fewer items", item("a") + item("b"), {"a", "b"}},
        {"more items", item("a") + item("b") + item("c") + item("d") + item("e"), {"a", "b", "c"}},
        {"item without name", item("a") + "<a:GPSLocationQuery/>" + item("c"), {"a", "", "c"}},
    };
    // Different coordinates in every point, so a name paired with the wrong point would show.
    std::vector<PointPosition> in(3);
    for (int i = 0; i < 3; ++i)
    {
        in[i].Longitude = 1000 + i;
        in[i].Latitude = 2000 + i;
    }
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(peer_->Script(Body(Reply("GetLocations", "<GetLocationsResult>" + c.items +
                                                                 "</GetLocationsResult>"))));
        std::vector<PointPosition> out(2);   // emptied first
        EXPECT_EQ(dll_.mul(url_.c_str(), &in, &out, true), static_cast<int>(c.locations.size()));
        ASSERT_EQ(out.size(), c.locations.size());
        for (size_t i = 0; i < out.size(); ++i)
        {
            EXPECT_EQ(out[i].Location, c.locations[i]);
            // The reply holds names only; the coordinates are carried over from the input by
            // position.
            EXPECT_EQ(out[i].Longitude, in[i].Longitude);
            EXPECT_EQ(out[i].Latitude, in[i].Latitude);
            EXPECT_EQ(out[i].Reserved[0], 0);
        }
    }
    // The service's own answer, and the request it was given.
    std::vector<PointPosition> out;
    EXPECT_EQ(dll_.mul(url_.c_str(), &in, &out, false), 3);
    // The flag was false and the service received true, the same inversion as for a single
    // position.
    EXPECT_EQ(out[2].Location, "B E1002 N2002 true");
    const std::string body = HttpBody(peer_->LastRequest());
    EXPECT_NE(body.find("<ns3:GetLocations><ns3:query xsi:type=\"ns6:ArrayOfGPSLocationQuery\">"
                        "<ns6:GPSLocationQuery xsi:type=\"ns6:GPSLocationQuery\"><ns6:Latitude>2000</ns6:Latitude>"
                        "<ns6:Longitude>1000</ns6:Longitude></ns6:GPSLocationQuery>"),
              std::string::npos) << body;
    EXPECT_NE(body.find("</ns3:query><ns3:blOffset>true</ns3:blOffset></ns3:GetLocations>"), std::string::npos);

    // For an empty input the unchanged request count proves that the service is not contacted,
    // while out is emptied all the same.
    const int before = peer_->RequestCount();
    const std::vector<PointPosition> none;
    out.resize(4);
    EXPECT_EQ(dll_.mul(url_.c_str(), &none, &out, false), 0);
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(peer_->RequestCount(), before);
}

TEST_F(BrenvikTest, CompanyCarsAreSkippedAndCutIntoTheirFields)
{
    LoginAccount a = Account("admin", "secret");
    a.LoginKey = "KEY-admin";
    a.LogID = 11;
    // The vector starts with a leftover record, which must not appear among the results.
    std::vector<CompanyCar> cars(1);
    // The return value is not the number of cars; that is the size of the vector.
    ASSERT_EQ(dll_.cars(url_.c_str(), &a, &cars), 1);
    ASSERT_EQ(cars.size(), 2u);   // the car with an empty SIM is skipped
    EXPECT_EQ(cars[0].SOID, 1);
    EXPECT_STREQ(cars[0].SimID, "13900000001");
    EXPECT_STREQ(cars[0].CarBrand, "A-001");
    EXPECT_STREQ(cars[0].CompanyName, "Fleet");
    EXPECT_STREQ(cars[0].DeptName, "East");
    EXPECT_EQ(cars[0].CompanyID, 5);
    EXPECT_EQ(cars[0].DeptID, 6);
    EXPECT_EQ(cars[1].SOID, 3);
    EXPECT_STREQ(cars[1].DeptName, "");   // department 0: no name taken
    const std::string body = HttpBody(peer_->LastRequest());
    // The car request identifies the account by id, name and key, and leaves the password out.
    EXPECT_NE(body.find("<ns3:info xsi:type=\"ns6:DataLogin\"><ns6:LogID>11</ns6:LogID><ns6:LogName>admin"
                        "</ns6:LogName><ns6:LoginKey>KEY-admin</ns6:LoginKey><ns6:LoginType>None"
                        "</ns6:LoginType></ns3:info>"),
              std::string::npos) << body;

    // Both texts are longer than their fields: of 60 characters 49 fit into char[50], of 150
    // characters 99 fit into char[100], each followed by its zero.
    const std::string longText(60, 'L'), longName(150, 'N');
    ASSERT_TRUE(peer_->Script(Body(Reply(
        "GetCars", "<GetCarsResult><a:Car><a:SimID>1</a:SimID><b:SelfNum>" + longText +
                       "</b:SelfNum><b:Company><b:Name>" + longName + "</b:Name></b:Company></a:Car>"
                       "<a:Car><b:SimID>2</b:SimID></a:Car><a:Car i:nil=\"true\" "
                       "xmlns:i=\"http://www.w3.org/2001/XMLSchema-instance\"/></GetCarsResult>"))));
    ASSERT_EQ(dll_.cars(url_.c_str(), &a, &cars), 1);
    ASSERT_EQ(cars.size(), 1u);   // SimID in the ns5 namespace is no SimID
    EXPECT_EQ(std::string(cars[0].SelfNum), std::string(49, 'L'));
    EXPECT_EQ(std::string(cars[0].CompanyName), std::string(99, 'N'));
    // A car without SOID gets 0 rather than an undefined number.
    EXPECT_EQ(cars[0].SOID, 0);

    // The vector still holds a car from the last call, and a dropped connection has to empty it.
    ASSERT_TRUE(peer_->Script("[{\"close\": true}]"));
    EXPECT_EQ(dll_.cars(url_.c_str(), &a, &cars), 0);
    EXPECT_TRUE(cars.empty());
    EXPECT_EQ(dll_.cars(url_.c_str(), nullptr, &cars), -1);
}

// A name longer than its field is cut between two characters of the code page.
TEST_F(BrenvikTest, CompanyCarNamesAreCutBetweenCharacters)
{
    LoginAccount a = Account("admin", "secret");
    a.LoginKey = "KEY-admin";
    std::string name;
    for (int i = 0; i < 60; ++i)
        name += "\xE5\x8C\x97";   // U+5317, B1 B1 in code page 936: byte 99 is a lead byte
    ASSERT_TRUE(peer_->Script(Body(Reply(
        "GetCars", "<GetCarsResult><a:Car><a:SimID>1</a:SimID><b:Company><b:Name>" + name +
                       "</b:Name></b:Company></a:Car></GetCarsResult>"))));
    std::vector<CompanyCar> cars;
    ASSERT_EQ(dll_.cars(url_.c_str(), &a, &cars), 1);
    ASSERT_EQ(cars.size(), 1u);
    std::string expected;
    // CompanyName takes 99 bytes and a zero. 49 characters make 98 bytes, and a 50th would need
    // 100, so the last free byte stays unused.
    for (int i = 0; i < 49; ++i)
        expected += "\xB1\xB1";
    EXPECT_EQ(std::string(cars[0].CompanyName), expected);
}

TEST_F(BrenvikTest, LastCarInfoFillsAtMostCountRecords)
{
    LoginAccount a = Account("admin", "secret");
    a.LoginKey = "KEY-admin";
    LastCarRecord records[3];
    memset(records, 0, sizeof records);
    strcpy(records[0].TerminalSign, "T-1");
    // TerminalSign is the last member of the packed record, so a read not bounded by its 20 bytes
    // would go on into the next record.
    memcpy(records[1].TerminalSign, "T-2222222222222222222", 20);   // not terminated
    // A marker in the record beyond the count of 2 passed below. The reply has a third item with
    // distance 99, which must not land here.
    records[2].DayDistance = 77;

    ASSERT_TRUE(peer_->Script(Body(Reply(
        "GetLastCarInfo",
        "<GetLastCarInfoResult><a:GPSCarInfo><a:DayDistance>12</a:DayDistance><a:LastLoaction>" +
            std::string(498, 'x') + "\xE5\x8C\x97" + std::string(100, 'y') + "</a:LastLoaction><a:StopTime>2013-11-05T08:07:09</a:StopTime></a:GPSCarInfo>"
            "<a:GPSCarInfo><a:StopTime>1969-12-31T00:00:00Z</a:StopTime></a:GPSCarInfo>"
            "<a:GPSCarInfo><a:DayDistance>99</a:DayDistance></a:GPSCarInfo></GetLastCarInfoResult>"
            "<intReturn>0</intReturn>"))));
    // The result is the number of records filled, 2 here, not the 3 items in the reply.
    EXPECT_EQ(dll_.last(url_.c_str(), &a, nullptr, records, 2), 2);
    // cut at 499 bytes, between characters: the double-byte one that would straddle goes whole
    EXPECT_EQ(std::string(records[0].LastLocation), std::string(498, 'x'));
    const uint8_t stop0[6] = {13, 11, 5, 8, 7, 9};
    EXPECT_EQ(memcmp(records[0].StopTime, stop0, 6), 0);
    EXPECT_EQ(records[0].DayDistance, 12);
    // The zeroed fields give the year byte 0 - 2000, which is 48 in eight bits.
    const uint8_t stop1[6] = {48, 0, 0, 0, 0, 0};   // before 1970: no local time
    EXPECT_EQ(memcmp(records[1].StopTime, stop1, 6), 0);
    EXPECT_EQ(records[2].DayDistance, 77);   // beyond count: untouched

    const std::string body = HttpBody(peer_->LastRequest());
    // Only the signs of the first two records are sent. Unlike the car request, this one carries
    // neither the log id nor the login type.
    EXPECT_NE(body.find("<ns3:info xsi:type=\"ns6:DataLogin\"><ns6:LogName>admin</ns6:LogName><ns6:LoginKey>"
                        "KEY-admin</ns6:LoginKey></ns3:info><ns3:TerminalSign xsi:type=\"ns7:ArrayOfstring\">"
                        "<ns7:string>T-1</ns7:string><ns7:string>T-222222222222222222</ns7:string>"
                        "</ns3:TerminalSign>"),
              std::string::npos) << body;

    // -1 covers both a refusal and a reply without intReturn, whereas a fault ends in -2, so a
    // caller can tell a failed call from an answer without data.
    const struct { const char* what; std::string action; int result; } failures[] = {
        {"refused", Body(Reply("GetLastCarInfo", "<GetLastCarInfoResult/><intReturn>-1</intReturn>")), -1},
        {"no intReturn", Body(Reply("GetLastCarInfo", "<GetLastCarInfoResult/>")), -1},
        {"fault", Body(WcfEnvelope("<s:Fault><faultcode>s:Server</faultcode></s:Fault>"), 500), -2},
    };
    for (const auto& f : failures)
    {
        SCOPED_TRACE(f.what);
        ASSERT_TRUE(peer_->Script(f.action));
        EXPECT_EQ(dll_.last(url_.c_str(), &a, nullptr, records, 2), f.result);
    }
    EXPECT_EQ(dll_.last(url_.c_str(), nullptr, nullptr, records, 2), -1);
}

TEST_F(BrenvikTest, HttpsAndClosedEndpointsFail)
{
    // The port is the one the peer listens on, so the calls do not fail merely for want of a
    // listener. They return their usual value for a failed call: 0, but -2 for the last car
    // information.
    const std::string https = "https://127.0.0.1:" + std::to_string(peer_->port()) + "/Basic/Soap";
    LoginAccount a = Account("admin", "secret");
    char out[8];
    EXPECT_EQ(dll_.single(https.c_str(), 1, 2, false, out, sizeof out), 0);
    EXPECT_EQ(dll_.login(https.c_str(), &a), 0);
    std::vector<CompanyCar> cars;
    EXPECT_EQ(dll_.cars(https.c_str(), &a, &cars), 0);
    LastCarRecord r = {};
    EXPECT_EQ(dll_.last(https.c_str(), &a, nullptr, &r, 1), -2);
}

TEST_F(BrenvikTest, DebugLinesNameTheFailureButNeverThePassword)
{
    DebugOutputCapture capture;
    if (!capture.ok())
        GTEST_SKIP() << "no exception handler for the debug output";
    // A service that echoes the password in its fault text.
    ASSERT_TRUE(peer_->Script(Body(WcfEnvelope("<s:Fault><faultcode>s:Server</faultcode><faultstring>bad login "
                                               "admin/Pa55-w0rd</faultstring></s:Fault>"), 500)));
    LoginAccount a = Account("admin", "Pa55-w0rd");
    EXPECT_EQ(dll_.login(url_.c_str(), &a), 0);
    // This reply is cut-off XML under status 200, so the second call fails in parsing and not
    // through a fault sent by the service.
    ASSERT_TRUE(peer_->Script(Body("<broken", 200)));
    EXPECT_EQ(dll_.check(url_.c_str(), &a), 0);
    // The second call writes its line last, so once it is there the first call's line can be
    // looked for without a further wait.
    ASSERT_TRUE(capture.WaitFor("Zorbel_CheckLoginStatus Error = ", 15000)) << capture.Text();
    // One copy serves the checks below, so they judge the same text and print it on failure.
    const std::string text = capture.Text();
    EXPECT_NE(text.find("Zorbel_GetLoginInfo Error = "), std::string::npos) << text;
    EXPECT_NE(text.find("bad login admin/***"), std::string::npos) << text;
    EXPECT_NE(text.find("Zorbel_CheckLoginStatus Error = "), std::string::npos) << text;
    // Searched in the whole captured text, so a leak from either call would be found.
    EXPECT_EQ(text.find("Pa55-w0rd"), std::string::npos) << text;
}

#ifdef GPS_BASIC_SERVER
// Every export once against the native gSOAP server built from the same
// bindings header.
TEST(BrenvikGsoapServer, EveryExportRoundTrips)
{
    // The fixture with the scripted peer is not used here; this test starts its own server process
    // and loads the DLL itself.
    testsupport::UnixPeer server;
    const int port =
        server.StartListening([](int p) { return std::string(GPS_BASIC_SERVER) + " --port " + std::to_string(p); });
    ASSERT_GT(port, 0) << server.error();
    BrenvikDll dll;
    ASSERT_TRUE(dll.single && dll.mul && dll.login && dll.check && dll.cars && dll.last);
    const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/Basic/Soap";

    LoginAccount a = Account("admin", "secret");
    ASSERT_EQ(dll.login(url.c_str(), &a), 1);
    EXPECT_EQ(a.LoginKey, "KEY-admin");
    EXPECT_EQ(a.LogID, 11);
    EXPECT_EQ(a.CompanyID, 5);
    EXPECT_EQ(a.DeptID, 6);
    EXPECT_EQ(dll.check(url.c_str(), &a), 1);
    LoginAccount wrong = Account("admin", "nope");
    // A refused login gives 0 here, while the login call returns 1 for a wrong password as long as
    // the service answers.
    EXPECT_EQ(dll.check(url.c_str(), &wrong), 0);

    std::vector<CompanyCar> cars;
    ASSERT_EQ(dll.cars(url.c_str(), &a, &cars), 1);
    ASSERT_EQ(cars.size(), 2u);
    EXPECT_STREQ(cars[0].SimID, "13900000001");
    EXPECT_STREQ(cars[0].DeptName, "East");
    EXPECT_STREQ(cars[1].CompanyName, "Fleet");
    EXPECT_STREQ(cars[1].DeptName, "");

    LastCarRecord records[2];
    memset(records, 0, sizeof records);
    strcpy(records[0].TerminalSign, "T1");
    strcpy(records[1].TerminalSign, "T22");
    ASSERT_EQ(dll.last(url.c_str(), &a, nullptr, records, 2), 2);
    EXPECT_STREQ(records[1].LastLocation, "at T22");
    EXPECT_EQ(records[1].DayDistance, 3);
    uint8_t stop[6];
    // The expected bytes come from the same UTC seconds by way of the helper, which breaks them
    // down into local time, so the check does not depend on the time zone.
    BasicStopTimeBytes(1383610029, stop);
    EXPECT_EQ(memcmp(records[0].StopTime, stop, 6), 0);

    char out[32];
    ASSERT_EQ(dll.single(url.c_str(), 5, 6, false, out, sizeof out), 1);
    // Longitude 5 and latitude 6 arrive in the right places, and the flag false arrives as true.
    EXPECT_STREQ(out, "B E5 N6 true");
    std::vector<PointPosition> in(2), positions;
    // The other coordinates stay 0 from the vector's initialization, hence N0 in the second
    // answer.
    in[1].Longitude = 9;
    ASSERT_EQ(dll.mul(url.c_str(), &in, &positions, true), 2);
    EXPECT_EQ(positions[1].Location, "B E9 N0 false");
}
#endif

// The call bounds hold for the basic service too: a hung service ends the
// call with the account as prepared.
TEST_F(BrenvikTest, HungServiceEndsWithinTheBound)
{
    // The exports take no bounds, so the client function is called directly with a shortened copy
    // of the defaults.
    SoapCallLimits shortLimits = kDefaultSoapCallLimits;
    shortLimits.recvTimeoutSec = 1;
    shortLimits.transferTimeoutSec = 2;
    ASSERT_TRUE(peer_->Script("[{\"delay\": 40, \"body\": \"x\"}]"));
    LoginAccount a = Account("admin", "secret");
    const DWORD start = GetTickCount();
    EXPECT_EQ(BasicGetLoginInfo(url_.c_str(), &a, shortLimits), 0);
    // The bounds are 1 and 2 seconds; 20 leaves room for a slow machine and still fails if they
    // are ignored. The unsigned difference stays right when the tick counter wraps.
    EXPECT_LT(GetTickCount() - start, 20000u);
    EXPECT_EQ(a.LoginTime.wYear, 1982);
}
