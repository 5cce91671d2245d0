// The vehicle object of the GPS texts: extension items read inside their
// bounds, temperatures, base64, terminal ids of hex texts, and server texts
// that must come out as valid JSON whatever bytes they hold.
#include <gtest/gtest.h>

#include <json/json.h>

#include <cstring>
#include <string>
#include <vector>

#include "VehicleJson.h"
#include "bus/BusInfo.h"
#include "core/VehicleJsonCore.h"

using namespace vantrel;

namespace {

typedef std::vector<unsigned char> Bytes;

// A raw block: big-endian length of the items, the items, zero padding.
Bytes Block(const std::vector<Bytes>& items, int lengthOverride = -1)
{
    Bytes body;
    for (const Bytes& item : items)
    {
        body.push_back((unsigned char)item.size());
        body.insert(body.end(), item.begin(), item.end());
    }
    int l = lengthOverride >= 0 ? lengthOverride : (int)body.size();
    Bytes b = {(unsigned char)(l >> 8), (unsigned char)l};
    b.insert(b.end(), body.begin(), body.end());
    b.resize(EXT_BLOCK_SIZE, 0);
    return b;
}

ExtensionItems Parse(const Bytes& block, unsigned char status = 0x81, int* result = nullptr)
{
    ExtensionItems items;
    int r = ParseExtensionItems(block.data(), block.size(), status, &items);
    if (result) *result = r;
    return items;
}

Json::Value ParseStrict(const std::string& text)
{
    Json::CharReaderBuilder b;
    Json::CharReaderBuilder::strictMode(&b.settings_);
    std::unique_ptr<Json::CharReader> reader(b.newCharReader());
    Json::Value v;
    std::string errors;
    EXPECT_TRUE(reader->parse(text.data(), text.data() + text.size(), &v, &errors)) << errors << "\n" << text;
    return v;
}

}  // namespace

TEST(VehicleJsonCore, ExtensionItemsTakenOnlyWithTheirLengths)
{
    const Bytes weight = {9, 0, '1', '2', '3', '0', '0', '0', '-'};
    const Bytes temps = {163, 0x0C, 0xB2, 0, 0, 0xFF, 0xFF, 0x0B, 0xB8};   // 3250, 0, 65535, 3000
    const Bytes distance = {201, 0, 1, 0, 0};
    const Bytes day = {202, 0xFF, 0xFF, 0xFF, 0xFE};
    const Bytes stop = {203, 24, 1, 2, 3, 4, 5};
    const Bytes acc = {204, 24, 6, 7, 8, 9, 10};
    int r = 0;
    ExtensionItems it = Parse(Block({weight, temps, distance, day, stop, acc}), 0x81, &r);
    EXPECT_EQ(1, r);
    EXPECT_EQ(-321, it.weight);
    EXPECT_TRUE(it.hasTemperature);
    EXPECT_EQ(65536, it.distance);
    EXPECT_EQ(-2, it.dayDistance);
    EXPECT_EQ(0, memcmp(it.lastStopTime, stop.data() + 1, 6));
    EXPECT_EQ(0, memcmp(it.accTime, acc.data() + 1, 6));
    int out[4];
    const unsigned char raw[4] = {0, 0, 0, 0};
    ConvertTemperatures(it, raw, out);
    EXPECT_EQ(250, out[0]);
    EXPECT_EQ(0, out[1]);
    EXPECT_EQ(65535, out[2]);
    EXPECT_EQ(0, out[3]);

    // A wrong length byte skips the item, and the walk goes on behind it.
    it = Parse(Block({{201, 0, 0, 0, 1, 9}, {202, 0, 0, 0, 7}}));
    EXPECT_EQ(0, it.distance);
    EXPECT_EQ(7, it.dayDistance);

    // Status bit 0 clear: nothing is read. A length of 2 or less: nothing either.
    it = Parse(Block({distance}), 0x80, &r);
    EXPECT_EQ(0, r);
    EXPECT_EQ(0, it.distance);
    it = Parse(Block({distance}, 2), 0x81, &r);
    EXPECT_EQ(0, r);
    EXPECT_EQ(0, it.distance);

    // Items are read only inside the announced length and the block.
    it = Parse(Block({day, distance}, 6));   // the second item lies past the length
    EXPECT_EQ(-2, it.dayDistance);
    EXPECT_EQ(0, it.distance);
    Bytes cut = Block({{201, 0, 0, 0, 5}}, 0xFFFF);
    cut.resize(4);   // a block that ends inside the item
    it = Parse(cut);
    EXPECT_EQ(0, it.distance);
    Bytes full(EXT_BLOCK_SIZE, 0xFF);   // length 65535, items of 255 bytes to the end
    it = Parse(full);
    EXPECT_EQ(0, it.distance);
}

TEST(VehicleJsonCore, TemperaturesFromTheRawBytes)
{
    ExtensionItems none;
    memset(&none, 0, sizeof none);
    const unsigned char raw[4] = {0x85, 0x05, 0xFF, 0x00};
    int out[4];
    ConvertTemperatures(none, raw, out);
    EXPECT_EQ(50, out[0]);
    EXPECT_EQ(-50, out[1]);
    EXPECT_EQ(65535, out[2]);
    EXPECT_EQ(0, out[3]);
}

TEST(VehicleJsonCore, Base64AndAffixBound)
{
    const struct { const char* in; const char* out; } cases[] = {
        {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"}};
    for (const auto& c : cases)
        EXPECT_EQ(c.out, Base64Encode((const unsigned char*)c.in, strlen(c.in))) << c.in;
    Bytes block = Block({}, 598);   // a 600-byte block: only 500 bytes are encoded
    EXPECT_EQ(500u, AffixLength(block.data(), block.size()));
    EXPECT_EQ(2u, AffixLength(Block({}).data(), EXT_BLOCK_SIZE));
    EXPECT_EQ(12u, AffixLength(Block({}, 1000).data(), 12));
}

TEST(VehicleJsonCore, HexTerminalIds)
{
    const struct { const char* text; unsigned char id[8]; } cases[] = {
        {"00a1b2c3d4e5f607", {0x00, 0xA1, 0xB2, 0xC3, 0xD4, 0xE5, 0xF6, 0x07}},
        {"abc", {0, 0, 0, 0, 0, 0, 0x0A, 0xBC}},
        {"g1", {0, 0, 0, 0, 0, 0, 0, 0x11}},
        {"1g", {0, 0, 0, 0, 0, 0, 0, 0x10}},
        {"", {0, 0, 0, 0, 0, 0, 0, 0}},
        {"FF00a1b2c3d4e5f607", {0x00, 0xA1, 0xB2, 0xC3, 0xD4, 0xE5, 0xF6, 0x07}},   // stops after 8 bytes
    };
    for (const auto& c : cases)
    {
        unsigned char id[8];
        ParseHexTerminalId(c.text, strlen(c.text), id);
        EXPECT_EQ(0, memcmp(id, c.id, 8)) << c.text;
    }
}

TEST(VehicleJson, ObjectKeysValuesAndOrder)
{
    CBusInfo bus;
    bus.m_strSIMID = "13800000007";
    bus.m_nOnlineStatus = 2;
    bus.GetOriginBusBasicInfo()->nBusType = 101;
    bus.GetOriginBusBasicInfo()->nServiceStatus = 3;
    tagIDL_ExtendGPSPack pack;
    memset(&pack, 0, sizeof pack);
    pack.dwBusID = 100007;
    pack.stGPSPack.byStatus = 0x81;
    pack.stGPSPack.nLongitude = 113 * 3600000;
    pack.stGPSPack.nLatitude = 22 * 3600000;
    pack.stGPSPack.nSpeed = 305;
    pack.stGPSPack.nDirection = -10;
    pack.stGPSPack.wMsgID1 = 0xFFFF;
    const unsigned char t[6] = {24, 5, 6, 7, 8, 9};
    memcpy(pack.stGPSPack.byGPSTime, t, 6);
    memcpy(pack.stGPSPack.byTemperature, "\x85\x05\xff\x00", 4);
    Bytes block = Block({{204, 24, 5, 6, 7, 0, 0}, {201, 0, 0, 0x30, 0x39}});
    memcpy(pack.byExtendData, block.data(), block.size());
    pack.byHasMapPoint = 1;
    pack.nMapLongitude = 5;
    pack.nMapLatitude = 6;

    std::string text = BuildVehicleJson(&bus, pack);
    // Keys in the page's order, ": " after each key, no blank after commas.
    EXPECT_EQ(0u, text.find("{\"ExtensionData\": {},\"ACCDate\": \"GAUGBwAA\",\"Affixinfo\": ")) << text;
    EXPECT_NE(std::string::npos, text.find(",\"CarType\": 101,\"Online\": 2,\"ServiceStatus\": 3}")) << text;
    EXPECT_NE(std::string::npos, text.find("\"speed\": 305,\"temperture\": \"hQX/AA==\"}")) << text;
    Json::Value v = ParseStrict(text);
    EXPECT_EQ(12345, v["Distance"].asInt());
    EXPECT_TRUE(v["LastStopTime"].isNull());
    EXPECT_TRUE(v["FTOM"].isNull());
    EXPECT_EQ("13800000007", v["SimID"].asString());
    const Json::Value& gps = v["LastGPS"];
    EXPECT_EQ(100007, gps["SOID"].asInt());
    EXPECT_EQ(-1, gps["smsID1"].asInt());
    EXPECT_EQ(-10, gps["direction"].asInt());
    EXPECT_EQ(129, gps["byLock"].asInt());
    EXPECT_EQ(5, gps["loclongitude"].asInt());
    EXPECT_EQ(v["Affixinfo"], gps["bExtend"]);
    EXPECT_EQ(Base64Encode(t, 6), gps["gpstm"].asString());
    Json::Value temps(Json::arrayValue);
    for (int x : {50, -50, 65535, 0}) temps.append(x);
    EXPECT_EQ(temps, gps["Temperture1"]);
}

TEST(VehicleJson, HostileServerTextsStayValidJson)
{
    // Quotes, backslashes, control characters, a lone DBCS lead byte and GBK
    // text in the two text fields a server can fill.
    const struct { const char* bytes; const wchar_t* expected; } cases[] = {
        {"a\"b\\c", L"a\"b\\c"},
        {"\x01\x1f\t\r\n</script>", L"\x01\x1f\t\r\n</script>"},
        {"\xb1\xb1\xbe\xa9\"\\", L"北京\"\\"},   // GBK under code page 936
        {"}]{\"x\":", L"}]{\"x\":"},
    };
    ASSERT_EQ(936u, GetACP()) << "the tests run with the users' code page";
    for (const auto& c : cases)
    {
        CBusInfo bus;
        bus.m_strSIMID = c.bytes;
        tagIDL_ExtendGPSPack pack;
        memset(&pack, 0, sizeof pack);
        strncpy(pack.szLastLocation, c.bytes, sizeof pack.szLastLocation - 1);
        std::string text = BuildVehicleJson(&bus, pack);
        for (unsigned char ch : text) EXPECT_LT(ch, 0x80) << "replies are plain ASCII";
        Json::Value v = ParseStrict(text);
        int n = MultiByteToWideChar(CP_UTF8, 0, v["LastLoaction"].asCString(), -1, nullptr, 0);
        std::wstring w(n, L'\0');
        MultiByteToWideChar(CP_UTF8, 0, v["LastLoaction"].asCString(), -1, &w[0], n);
        w.resize(wcslen(w.c_str()));
        EXPECT_EQ(std::wstring(c.expected), w);
        EXPECT_EQ(v["LastLoaction"], v["SimID"]);
    }
    // A location text that fills its field without a terminator is read within it.
    CBusInfo bus;
    tagIDL_ExtendGPSPack pack;
    memset(&pack, 'x', sizeof pack);
    pack.stGPSPack.byStatus = 0;
    Json::Value v = ParseStrict(BuildVehicleJson(&bus, pack));
    EXPECT_EQ(500u, v["LastLoaction"].asString().size());
}
