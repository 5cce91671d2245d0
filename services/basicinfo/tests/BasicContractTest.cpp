// The basic service's data contracts in memory: member order and namespaces
// when written, tolerant reading, enumerations, arrays, the fault line and
// the stop-time bytes.
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>

#include "BasicClient.h"
#include "BasicH.h"

namespace {

// Runs the data-contract classes and two helper functions in memory, with no connection. Write
// turns an object into text for comparison with the exact XML; Read wraps a fragment in an element
// carrying these prefix bindings and parses it into an object. Both point a call context's soap at
// a local string stream and take it off again before they return. Write makes its own context
// because just a string leaves it, while Read borrows the caller's, since the texts and nested
// objects it parses live in that context's memory.
const char kDecls[] =
    " xmlns:ns3=\"http://localhost/Basic\""
    " xmlns:ns5=\"http://schemas.datacontract.org/2004/07/WCF.Contract.Halvesk\""
    " xmlns:ns6=\"http://schemas.datacontract.org/2004/07/WCF.Contract.Basic\""
    " xmlns:ns7=\"http://schemas.microsoft.com/2003/10/Serialization/Arrays\"";

// The element written for obj under tag, namespace declarations removed.
template <class T>
std::string Write(T& obj, const char* tag)
{
    CSoapCallContext ctx(kDefaultSoapCallLimits);
    soap* s = ctx.get();
    std::ostringstream os;
    s->os = &os;
    EXPECT_EQ(soap_begin_send(s), SOAP_OK);
    EXPECT_EQ(obj.soap_out(s, tag, -1, nullptr), SOAP_OK);
    EXPECT_EQ(soap_end_send(s), SOAP_OK);
    // The context was built before the stream and so is destroyed after it; it must not be left
    // pointing at it.
    s->os = nullptr;
    std::string xml = os.str();
    if (xml.compare(0, 5, "<?xml") == 0)
        xml.erase(0, xml.find("?>\n") + 3);
    // The inner find gives the opening quote, the outer one the closing quote, and the count runs
    // from the leading space through the latter. For ' xmlns:a="u"' at p = 4 the quotes are at 13
    // and 15, so 15 + 1 - 4 = 12 characters go. The search then starts afresh until no prefixed
    // declaration is left.
    for (size_t p; (p = xml.find(" xmlns:")) != std::string::npos;)
        xml.erase(p, xml.find('"', xml.find('"', p) + 1) + 1 - p);
    return xml;
}

// Reads obj from "<tag decls>inner</tag>"; returns the SOAP status.
template <class T>
int Read(CSoapCallContext& ctx, const char* tag, const std::string& inner, T* obj)
{
    const std::string xml = std::string("<") + tag + kDecls + ">" + inner + "</" + tag + ">";
    std::istringstream is(xml);
    soap* s = ctx.get();
    s->is = &is;
    // Sets the members to absent first, so that one with no element in the input can be told by
    // its null pointer.
    obj->soap_default(s);
    int rc = soap_begin_recv(s);
    // A null return without an error code set would otherwise pass for success, so it is reported
    // as a tag mismatch.
    if (rc == SOAP_OK && !obj->soap_in(s, tag, nullptr))
        rc = s->error ? s->error : SOAP_TAG_MISMATCH;
    // The end of the input is handled only after a good parse, which keeps the first error as the
    // result.
    if (rc == SOAP_OK)
        rc = soap_end_recv(s);
    // The caller's context outlives this function's stream.
    s->is = nullptr;
    return rc;
}

}  // namespace

// Members appear in the contract's order whatever the order of assignment, and a null member
// leaves no element at all.
TEST(BasicContract, DataContractsWriteTheirTypeAndMembersInOrder)
{
    CSoapCallContext ctx(kDefaultSoapCallLimits);
    soap* s = ctx.get();
    char name[] = "u", password[] = "p", sim[] = "139";
    // Optional members are pointers, so even an enumeration value needs a variable to point at.
    // The 7 has no enumerator and has to be written as a number.
    enum ns5__LoginSystem none = ns5__LoginSystem__None, seven = static_cast<enum ns5__LoginSystem>(7);
    int soid = 7, company = 5, lat = 30, lon = 120;

    ns6__DataLogin login;
    login.soap_default(s);
    login.Password = password;   // set out of order on purpose
    login.LoginType = &none;
    login.LogName = name;
    EXPECT_EQ(Write(login, "ns3:info"),
              "<ns3:info xsi:type=\"ns6:DataLogin\"><ns6:LogName>u</ns6:LogName><ns6:LoginType>None</ns6:LoginType>"
              "<ns6:Password>p</ns6:Password></ns3:info>");
    login.LoginType = &seven;
    login.Password = nullptr;
    login.LogName = nullptr;
    EXPECT_EQ(Write(login, "ns3:info"), "<ns3:info xsi:type=\"ns6:DataLogin\"><ns6:LoginType>7</ns6:LoginType></ns3:info>");
    // With nothing set, the element and its type attribute still appear.
    ns6__DataLogin empty;
    empty.soap_default(s);
    EXPECT_EQ(Write(empty, "ns3:info"), "<ns3:info xsi:type=\"ns6:DataLogin\"></ns3:info>");

    // CompanyID is assigned last but comes out first and under ns5, while the other two members
    // are written under ns6.
    ns6__Car car;
    car.soap_default(s);
    car.SimID = sim;
    car.SOID = &soid;
    car.CompanyID = &company;
    EXPECT_EQ(Write(car, "ns6:CarInfo"),
              "<ns6:CarInfo xsi:type=\"ns6:Car\"><ns5:CompanyID>5</ns5:CompanyID><ns6:SOID>7</ns6:SOID>"
              "<ns6:SimID>139</ns6:SimID></ns6:CarInfo>");

    ns6__GPSLocationQuery q;
    q.soap_default(s);
    q.Longitude = &lon;
    q.Latitude = &lat;
    EXPECT_EQ(Write(q, "ns6:GPSLocationQuery"),
              "<ns6:GPSLocationQuery xsi:type=\"ns6:GPSLocationQuery\"><ns6:Latitude>30</ns6:Latitude>"
              "<ns6:Longitude>120</ns6:Longitude></ns6:GPSLocationQuery>");
}

TEST(BasicContract, ArraysEnumerationsAndNestedTypesWrite)
{
    CSoapCallContext ctx(kDefaultSoapCallLimits);
    soap* s = ctx.get();
    char a[] = "A", c[] = "C";
    // The null slot counts towards the size of 3 but writes no element, so two strings come out.
    char* texts[3] = {a, nullptr, c};
    ns7__ArrayOfstring strings;
    strings.soap_default(s);
    strings.__sizestring = 3;
    strings.string = texts;
    EXPECT_EQ(Write(strings, "ns3:TerminalSign"),
              "<ns3:TerminalSign xsi:type=\"ns7:ArrayOfstring\"><ns7:string>A</ns7:string>"
              "<ns7:string>C</ns7:string></ns3:TerminalSign>");

    // Plain values have no absent state: the 0 is written like the others.
    int values[3] = {7, 0, -1};
    ns7__ArrayOfint ints;
    ints.soap_default(s);
    ints.__sizeint = 3;
    ints.int_ = values;
    EXPECT_EQ(Write(ints, "ns3:SOIDs"),
              "<ns3:SOIDs xsi:type=\"ns7:ArrayOfint\"><ns7:int>7</ns7:int><ns7:int>0</ns7:int><ns7:int>-1</ns7:int>"
              "</ns3:SOIDs>");

    enum ns6__CompressionType middle = ns6__CompressionType__MIDDLE;
    ns6__GpsQuery gps;
    gps.soap_default(s);
    gps.compressionType = &middle;
    EXPECT_EQ(Write(gps, "ns3:gps"),
              "<ns3:gps xsi:type=\"ns6:GpsQuery\"><ns6:compressionType>MIDDLE</ns6:compressionType></ns3:gps>");

    bool yes = true;
    // _USCORE in the C++ name stands for an underscore, so the type attribute reads SYS_Operate.
    ns6__SYS_USCOREOperate op;
    op.soap_default(s);
    op.IsRefCodeNotNull = &yes;
    EXPECT_EQ(Write(op, "ns3:query"),
              "<ns3:query xsi:type=\"ns6:SYS_Operate\"><ns6:IsRefCodeNotNull>true</ns6:IsRefCodeNotNull></ns3:query>");

    // The member and the items of its array are both called Operate, which gives the same tag at
    // two levels with different types. Items without content still get an element each.
    ns5__Operate o1, o2;
    o1.soap_default(s);
    o2.soap_default(s);
    ns5__Operate* ops[2] = {&o1, &o2};
    ns5__ArrayOfOperate opArray;
    opArray.soap_default(s);
    opArray.__sizeOperate = 2;
    opArray.Operate = ops;
    ns5__RightInfo right;
    right.soap_default(s);
    right.Operate = &opArray;
    EXPECT_EQ(Write(right, "ns5:RightInfo"),
              "<ns5:RightInfo xsi:type=\"ns5:RightInfo\"><ns5:Operate xsi:type=\"ns5:ArrayOfOperate\">"
              "<ns5:Operate xsi:type=\"ns5:Operate\"></ns5:Operate><ns5:Operate xsi:type=\"ns5:Operate\">"
              "</ns5:Operate></ns5:Operate></ns5:RightInfo>");
}

TEST(BasicContract, ReadingIsTolerantOfOrderRepeatsAndUnknownChildren)
{
    CSoapCallContext ctx(kDefaultSoapCallLimits);
    ns6__DataLogin login;
    ASSERT_EQ(Read(ctx, "ns3:info",
                   "<ns6:UserType>3</ns6:UserType><ns6:LogID>4</ns6:LogID><ns6:LogID>5</ns6:LogID>"
                   "<ns6:CarInfo><ns6:SimID>9</ns6:SimID><ns5:ACCStatus>1</ns5:ACCStatus></ns6:CarInfo>"
                   "<ns6:Person><ns5:Bogus>1</ns5:Bogus><ns5:Name>P</ns5:Name></ns6:Person>"
                   "<ns6:LoginKey></ns6:LoginKey>",
                   &login),
              SOAP_OK);
    ASSERT_TRUE(login.UserType && login.LogID && login.CarInfo && login.Person && login.LoginKey);
    EXPECT_EQ(*login.UserType, 3);
    EXPECT_EQ(*login.LogID, 4);   // the repeat is skipped
    ASSERT_TRUE(login.CarInfo->SimID && login.CarInfo->ACCStatus);
    EXPECT_STREQ(login.CarInfo->SimID, "9");
    EXPECT_EQ(*login.CarInfo->ACCStatus, 1);
    EXPECT_STREQ(login.Person->Name, "P");
    EXPECT_EQ(login.Person->CompanyID, nullptr);
    EXPECT_STREQ(login.LoginKey, "");   // empty, not absent
    EXPECT_EQ(login.Password, nullptr);

    ns6__DataLogin nil;
    ASSERT_EQ(Read(ctx, "ns3:info",
                   "<ns6:Person/><ns6:CarInfo i:nil=\"true\" xmlns:i=\"http://www.w3.org/2001/XMLSchema-instance\"/>"
                   "<ns6:SimID>ignored</ns6:SimID>",
                   &nil),
              SOAP_OK);
    ASSERT_NE(nil.Person, nullptr);   // present, every member absent
    EXPECT_EQ(nil.Person->Name, nullptr);
    ASSERT_NE(nil.CarInfo, nullptr);   // the 2001 nil mark is not ours
    EXPECT_EQ(nil.CarInfo->SimID, nullptr);

    // A child is matched by namespace as well as name: SimID belongs to ns6 and CarBrand to ns5,
    // so both are skipped here. SOID after them shows that parsing went on.
    ns6__Car wrongNs;
    ASSERT_EQ(Read(ctx, "ns6:Car", "<ns5:SimID>1</ns5:SimID><ns6:CarBrand>x</ns6:CarBrand><ns6:SOID>2</ns6:SOID>",
                   &wrongNs),
              SOAP_OK);
    EXPECT_EQ(wrongNs.SimID, nullptr);
    EXPECT_EQ(wrongNs.CarBrand, nullptr);
    ASSERT_NE(wrongNs.SOID, nullptr);

    // Childless Car elements count as items too. An empty array gives size 0 and a null pointer,
    // so the size has to be looked at before the items.
    ns6__ArrayOfCar three, none;
    ASSERT_EQ(Read(ctx, "ns3:GetCarsResult", "<ns6:Car/><ns6:Car><ns6:SOID>1</ns6:SOID></ns6:Car><ns6:Car/>", &three),
              SOAP_OK);
    EXPECT_EQ(three.__sizeCar, 3);
    ASSERT_EQ(Read(ctx, "ns3:GetCarsResult", "", &none), SOAP_OK);
    EXPECT_EQ(none.__sizeCar, 0);
    EXPECT_EQ(none.Car, nullptr);

    // The member is spelled temperture, and only that element fills it; the one spelled
    // temperature is skipped as unknown. AQID is base64 for the three bytes 1, 2, 3.
    ns6__GPSPACK pack;
    ASSERT_EQ(Read(ctx, "ns6:LastGPS", "<ns6:temperature>AAA=</ns6:temperature><ns6:temperture>AQID</ns6:temperture>",
                   &pack),
              SOAP_OK);
    ASSERT_NE(pack.temperture, nullptr);
    ASSERT_EQ(pack.temperture->__size, 3);
    EXPECT_EQ(memcmp(pack.temperture->__ptr, "\x01\x02\x03", 3), 0);

    // A number with trailing characters is not cut to 4 but fails the whole read.
    ns6__DataLogin badInt;
    EXPECT_EQ(Read(ctx, "ns3:info", "<ns6:LogID>4x</ns6:LogID>", &badInt), SOAP_TYPE);
}

// Names are matched with their case, and a decimal is taken even when no enumerator has that
// value: "None" and "4" both give 4, and "9" gives 9.
TEST(BasicContract, EnumerationsReadNamesAndAnyDecimal)
{
    CSoapCallContext ctx(kDefaultSoapCallLimits);
    soap* s = ctx.get();
    const struct { const char* text; int rc; int code; } logins[] = {
        {"Admin", SOAP_OK, 2}, {"None", SOAP_OK, 4}, {"4", SOAP_OK, 4}, {"9", SOAP_OK, 9},
        {"admin", SOAP_TYPE, 0}, {"word", SOAP_TYPE, 0},
    };
    for (const auto& c : logins)
    {
        enum ns5__LoginSystem v = ns5__LoginSystem__Car;
        // The cases share one context, so an error left by a refused text must not reach the next
        // conversion.
        s->error = SOAP_OK;
        EXPECT_EQ(soap_s2ns5__LoginSystem(s, c.text, &v), c.rc) << c.text;
        if (c.rc == SOAP_OK)
        {
            EXPECT_EQ(static_cast<int>(v), c.code) << c.text;
        }
    }
    const struct { const char* text; int rc; int code; } compressions[] = {
        {"HIGH", SOAP_OK, 3}, {"5", SOAP_OK, 5}, {"high", SOAP_TYPE, 0},
    };
    for (const auto& c : compressions)
    {
        enum ns6__CompressionType v = ns6__CompressionType__NONE;
        s->error = SOAP_OK;
        EXPECT_EQ(soap_s2ns6__CompressionType(s, c.text, &v), c.rc) << c.text;
        if (c.rc == SOAP_OK)
        {
            EXPECT_EQ(static_cast<int>(v), c.code) << c.text;
        }
    }
    EXPECT_STREQ(soap_ns5__LoginSystem2s(s, static_cast<enum ns5__LoginSystem>(7)), "7");
}

TEST(BasicContract, FaultLineMasksThePassword)
{
    const std::string secret = "s3cr&t";
    const struct { const char* what; std::string fault; const std::string* password; std::wstring line; } cases[] = {
        {"masked twice", "user x pw s3cr&t again s3cr&t", &secret, L"L = user x pw *** again *** \n"},
        {"no password given", "refused s3cr&t", nullptr, L"L = refused s3cr&t \n"},
        {"GBK fault text", "\xB1\xB1", &secret, L"L = \x5317 \n"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(BasicFaultLine("L", c.fault, c.password), c.line);
    }
    // An empty password must mask nothing, as an empty search text would match at every position.
    const std::string empty;
    EXPECT_EQ(BasicFaultLine("L", "x", &empty), L"L = x \n");
    // Of the 2000 bytes 500 are kept; the label and the closing space and newline come on top of
    // that.
    EXPECT_EQ(BasicFaultLine("L", std::string(2000, 'f'), nullptr), L"L = " + std::wstring(500, L'f') + L" \n");
    // a cut at 500 bytes that would fall inside a character goes before it
    EXPECT_EQ(BasicFaultLine("L", std::string(499, 'f') + "\xB1\xB1", nullptr),
              L"L = " + std::wstring(499, L'f') + L" \n");
}

TEST(BasicContract, StopTimeBytes)
{
    // struct tm counts years from 1900 and months from 0, so 113 and 10 mean November 2013 and
    // must come back as 13 and 11.
    struct tm local = {};
    local.tm_year = 113;
    local.tm_mon = 10;
    local.tm_mday = 5;
    local.tm_hour = 8;
    local.tm_min = 7;
    local.tm_sec = 9;
    // -1 leaves daylight saving to the run time. The seconds are made from local time and broken
    // down into local time again, so the expected bytes do not depend on the machine's zone.
    local.tm_isdst = -1;
    uint8_t b[6];
    BasicStopTimeBytes(static_cast<long long>(_mktime64(&local)), b);
    const uint8_t expected[6] = {13, 11, 5, 8, 7, 9};
    EXPECT_EQ(memcmp(b, expected, 6), 0);
    // With every field zero the year byte is 0 - 2000 = -2000, whose low eight bits are 48 (-2000
    // + 8 * 256). The month and the rest stay 0.
    BasicStopTimeBytes(-1000, b);
    const uint8_t broken[6] = {48, 0, 0, 0, 0, 0};
    EXPECT_EQ(memcmp(b, broken, 6), 0);
}

TEST(BasicContract, DerivedClassIsReadWhereItsTypeIsNamed)
{
    CSoapCallContext ctx(kDefaultSoapCallLimits);
    // A data-contract member whose element names a derived class by the
    // 1999 instance namespace's type attribute is read as that class.
    ns6__DataLogin login;
    // xsi is bound on the element itself because the declarations that Read adds do not include
    // it.
    ASSERT_EQ(Read(ctx, "ns3:info",
                   "<ns6:CarInfo xsi:type=\"ns6:Car\" xmlns:xsi=\"http://www.w3.org/1999/XMLSchema-instance\">"
                   "<ns6:SOID>3</ns6:SOID><ns5:CarBrand>B</ns5:CarBrand></ns6:CarInfo>",
                   &login),
              SOAP_OK);
    ASSERT_NE(login.CarInfo, nullptr);
    // soap_type() tells the class that was really created, whatever the pointer's declared type.
    EXPECT_EQ(login.CarInfo->soap_type(), SOAP_TYPE_ns6__Car);
    EXPECT_STREQ(login.CarInfo->CarBrand, "B");
}
