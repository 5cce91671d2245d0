// Texts of a reply that are not clean UTF-8, read by Brenvik.dll from the
// loopback SOAP peer: a broken character costs that character, never the list
// around it, and comes back as the code-page rule's '?' (not as 0x7F, which
// stands for a real character the code page lacks); a '&' that begins no
// reference is a '&' of the text. The user's code page here is 936.
#include <gtest/gtest.h>
#include <winsock2.h>
#include <windows.h>

#include <string>
#include <vector>

#include "BasicClient.h"
#include "Brenvik.h"
#include "ExportTable.h"
#include "SoapResponder.h"
#include "TestSupport.h"

namespace {

struct Dll : testsupport::LoadedDll
{
    Dll() : LoadedDll(L"Brenvik.dll") {}
    PFN_Zorbel_GetCars_Company cars = Proc<PFN_Zorbel_GetCars_Company>("Zorbel_GetCars_Company");
    PFN_Zorbel_GetSinglePointPosition single =
        Proc<PFN_Zorbel_GetSinglePointPosition>("Zorbel_GetSinglePointPosition");
};

// A car list as the service sends it; each name is the car's CarBrand, and
// the members after it (SIM, company) show whether the reading went on.
std::string CarsReply(const std::vector<std::string>& names)
{
    std::string items;
    for (size_t i = 0; i < names.size(); ++i)
    {
        const std::string n = std::to_string(i + 1);
        items += "<a:Car><a:SOID>" + n + "</a:SOID><b:CarBrand>" + names[i] + "</b:CarBrand><a:SimID>1390000000" +
                 n + "</a:SimID><b:Company><b:Name>Fleet " + n + "</b:Name></b:Company></a:Car>";
    }
    return WcfEnvelope(
        "<GetCarsResponse xmlns=\"http://localhost/Basic\" "
        "xmlns:a=\"http://schemas.datacontract.org/2004/07/WCF.Contract.Basic\" "
        "xmlns:b=\"http://schemas.datacontract.org/2004/07/WCF.Contract.Halvesk\"><GetCarsResult>" +
        items + "</GetCarsResult></GetCarsResponse>");
}

class BrenvikReplyText : public SoapPeerSuite<BrenvikReplyText>
{
protected:
    void SetUp() override
    {
        if (!PeerReady()) return;
        ASSERT_TRUE(dll_.cars && dll_.single);
        url_ = peer_->Url("/Basic/Soap");
    }

    Dll dll_;
    std::string url_;
};

}  // namespace

TEST_F(BrenvikReplyText, CarListSurvivesBrokenCharactersInItsNames)
{
    ASSERT_EQ(GetACP(), 936u) << "the cases are written for code page 936";
    const std::string kZeros(35, '0');
    const struct Case {
        const char* what;
        std::vector<std::string> wire;     // the names' bytes in the reply
        std::vector<std::string> stored;   // what the car records hold
    } cases[] = {
        {"3- and 4-byte characters cut short before the end tag",
         {"A\xE4\xB8", "B\xF0\x9F\x98", "C"}, {"A?", "B?", "C"}},
        {"cut short at once, before an entity, and a cut 2-byte character",
         {"\xE4\xB8", "\xF0\x9F&amp;x", "\xC3"}, {"?", "?&x", "?"}},
        {"GBK bytes where UTF-8 is declared",
         {"\xBE\xA9" "A12345", "\xD6\xD0\xCE\xC4", "\xB1\xB1\xBE\xA9"}, {"??A12345", "????", "????"}},
        {"overlong, surrogate, past U+10FFFF, lone trail: one '?' per broken piece",
         {"\xC0\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\x80x\xF5"}, {"??", "???", "????", "?x?"}},
        {"valid Chinese comes back as the same GBK bytes",
         {"\xE4\xBA\xAC" "A12345", "\xE5\x8C\x97\xE4\xBA\xAC", "\xE4\xB8\xAD\xE6\x96\x87"},
         {"\xBE\xA9" "A12345", "\xB1\xB1\xBE\xA9", "\xD6\xD0\xCE\xC4"}},
        {"valid characters the code page lacks are 0x7F; U+FFFD marks a lost one",
         {"a\xE0\xB8\x81", "b\xF0\x9F\x98\x80", "c\xEF\xBF\xBD"}, {"a\x7F", "b\x7F", "c?"}},
        {"character references beyond the basic plane, and ones that are no character",
         {"&#x1F600;x", "&#128512;&#x10FFFF;", "&#xD800;&#x110000;&#0;&#-3;"}, {"\x7Fx", "\x7F\x7F", "????"}},
        {"an unescaped '&' is that '&'",
         {"AT&T Wireless", "R&D", "Smith & Sons Ltd", "a & b", "&"},
         {"AT&T Wireless", "R&D", "Smith & Sons Ltd", "a & b", "&"}},
        {"an unescaped '&' within a reference's reach of the end tag",
         {"AT&T Mobility Holdings Co. Ltd", "x&", "&amp"}, {"AT&T Mobility Holdings Co. Ltd", "x&", "&amp"}},
        {"references cut short by a blank, the end tag or a name XML lacks",
         {"&#x41 b", "&#65 b", "x&#x41", "&nbsp;", "&copy;"}, {"&#x41 b", "&#65 b", "x&#x41", "&nbsp;", "&copy;"}},
        {"long numeric references are read whole",
         {"&#000000000000065;x", "&#123456789012345;y", "&#x00000000000000041;"}, {"Ax", "?y", "A"}},
        {"a reference ends at the first character that cannot belong to it",
         {"A&#65Hello;B", "&#;", "&#x;", "&#12-34;", "&#x0x41;", "&#X41;", "&#-;"},
         {"A&#65Hello;B", "&#;", "&#x;", "&#12-34;", "&#x0x41;", "&#X41;", "&#-;"}},
        {"leading zeros past what a broken reference keeps to read again",
         {"&#" + kZeros + "65;z", "&#x" + kZeros + "41;", "&#" + kZeros + "65 x", "y&#" + kZeros,
          "&#0" + std::string(31, '1') + ";"},
         {"Az", "A", "&#" + kZeros + "65 x", "y&#" + kZeros, "?"}},
    };
    LoginAccount a;
    a.LogName = "admin";
    a.LoginKey = "KEY-admin";
    a.LogID = 11;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(peer_->Script(BytesAction(CarsReply(c.wire))));
        std::vector<CompanyCar> cars;
        EXPECT_EQ(dll_.cars(url_.c_str(), &a, &cars), 1);
        EXPECT_EQ(cars.size(), c.stored.size());
        if (cars.size() != c.stored.size())
            continue;
        for (size_t i = 0; i < cars.size(); ++i)
        {
            const std::string n = std::to_string(i + 1);
            EXPECT_EQ(cars[i].SOID, static_cast<int>(i + 1));
            EXPECT_EQ(std::string(cars[i].CarBrand), c.stored[i]) << "car " << n;
            EXPECT_EQ(std::string(cars[i].SimID), "1390000000" + n);
            EXPECT_EQ(std::string(cars[i].CompanyName), "Fleet " + n);
        }
    }
}

// Where the broken character or reference sits last in the reply's one text,
// the number after it still reads: the end tag is never taken into it, also
// when the reply comes a byte at a time (the '<' then arrives in a later read
// than the lead before it).
TEST_F(BrenvikReplyText, BrokenCharacterBeforeAnEndTagKeepsTheReplyWhole)
{
    const struct Case {
        const char* what;
        std::string wire;
        std::string stored;
    } cases[] = {
        {"cut 3-byte", "x\xE6\x96", "x?"},
        {"cut 4-byte", "x\xF0\x9F\x98", "x?"},
        {"GBK", "\xB1\xB1\xBE\xA9", "????"},
        {"valid", "\xE5\x8C\x97", "\xB1\xB1"},
        {"bare '&'", "AT&", "AT&"},
        {"reference without its ';'", "x&#x41", "x&#x41"},
        {"name without its ';'", "&quot", "&quot"},
        {"leading zeros without the ';'", "&#00000000065", "&#00000000065"},
    };
    for (const bool dripped : {false, true})
    {
        for (const Case& c : cases)
        {
            SCOPED_TRACE(std::string(c.what) + (dripped ? ", a byte at a time" : ""));
            std::string action = BytesAction(WcfEnvelope(
                "<GetLocationResponse xmlns=\"http://localhost/Basic\"><GetLocationResult>" + c.wire +
                "</GetLocationResult><intReturn>0</intReturn></GetLocationResponse>"));
            if (dripped)
                action = "[{\"drip\": 0.002, " + action.substr(2);
            ASSERT_TRUE(peer_->Script(action));
            char out[16] = {};
            EXPECT_EQ(dll_.single(url_.c_str(), 1, 2, false, out, sizeof out), 1);   // needs intReturn, after the text
            EXPECT_EQ(std::string(out), c.stored);
        }
    }
}
