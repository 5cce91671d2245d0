// Page requests without a server: the checks in their order, the error texts
// of each method's parameters, the null replies and the window actions.
#include <gtest/gtest.h>

#include <string>

#include "OperatorLoginInfo.h"
#include "PageRequest.h"
#include "ShellTestSupport.h"

using vantrel::HandlePageRequest;

namespace {

std::string Login(const std::string& user, const std::string& password, const std::string& ip, const std::string& port)
{
    return "{\"method\": \"login\", \"param\": {\"username\": \"" + user + "\", \"password\": \"" + password +
           "\", \"ip\": \"" + ip + "\", \"port\": \"" + port + "\"}}";
}

// The unit is a whole string, so it can be one multi-byte character; n counts units, not bytes.
std::string Repeat(const std::string& s, int n)
{
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

// 25 characters of 汉 in UTF-8: 75 bytes from the page, 50 in code page 936.
const std::string kTwentyFiveHan = Repeat("\xE6\xB1\x89", 25);

}  // namespace

// A reply shows the first check that refuses the request: the text, then method, then param, then
// the method's own fields, for login in the order username, password, ip, port. Changing that
// order changes the reply of rows with more than one fault.
TEST(PageRequest, ErrorReplyTable)
{
    // Without a session the position queries in the table answer under the name gpsinfo, whichever
    // method asked, with a JSON null as the result.
    const std::string nullReply = "{\"method\": \"gpsinfo\", \"result\": null}";
    const std::string longName(100, 'u');
    // 5000 opening and 5000 closing brackets keep the text well formed, so nothing but its depth
    // can make the reader fail.
    const std::string deep = "{\"method\": \"get_gpsdata_update\", \"param\": {\"x\": " + std::string(5000, '[') +
                             std::string(5000, ']') + "}}";
    // Near-identical rows can differ in their reply. A null username counts as missing, as does a
    // port that is not a string, while a number as username is found and then gives the try catch
    // reply. A lone { and a leading space are format errors, but {not json} gets as far as the
    // parser. At a limit of 49 bytes, 50 letters are refused, and so are 25 Han characters at 2
    // bytes each.
    const struct { std::string request; std::string reply; } cases[] = {
        {"", "json: format error"},
        {"{", "json: format error"},
        {"}", "json: format error"},
        {" {\"method\": \"logout\", \"param\": {}}", "json: format error"},
        {"[{\"method\": \"logout\"}]", "json: format error"},
        {"{not json}", "json: parse error"},
        {"{\"method\": \"login\", \"param\": {\"username\": \"a\\x\"}}", "json: parse error"},
        {deep, "json: try catch error"},   // the reader's depth limit throws
        {"{}", "json: no method"},
        {"{\"method\": 5, \"param\": {}}", "json: no method"},
        {"{\"method\": null, \"param\": {}}", "json: no method"},
        {"{\"method\": \"logout\"}", "json: no param"},
        {"{\"method\": \"logout\", \"param\": []}", "json: no param"},
        {"{\"method\": \"logout\", \"param\": \"x\"}", "json: no param"},
        {"{\"method\": \"nothing\", \"param\": {}}", "json: method extend explicit"},
        {"{/* a page comment */ \"method\": \"GET_GPSDATA_UPDATE\", \"param\": {}}", nullReply},
        {"{\"method\": \"login\", \"param\": {}}", "json: method(login) - param no username"},
        {"{\"method\": \"login\", \"param\": {\"username\": \"u\"}}", "json: method(login) - param no password"},
        {"{\"method\": \"login\", \"param\": {\"username\": \"u\", \"password\": \"p\"}}",
         "json: method(login) - param no ip"},
        {"{\"method\": \"login\", \"param\": {\"username\": \"u\", \"password\": \"p\", \"ip\": \"h\"}}",
         "json: method(login) - param no port"},
        {"{\"method\": \"login\", \"param\": {\"username\": \"u\", \"password\": \"p\", \"ip\": \"h\", \"port\": 9}}",
         "json: method(login) - param no port"},
        {"{\"method\": \"login\", \"param\": {\"username\": 7, \"password\": \"p\", \"ip\": \"h\", \"port\": \"9\"}}",
         "json: try catch error"},
        {"{\"method\": \"login\", \"param\": {\"username\": null, \"password\": \"p\"}}",
         "json: method(login) - param no username"},
        {"{\"method\": \"login\", \"param\": {\"username\": {}, \"password\": \"p\", \"ip\": \"h\", \"port\": \"9\"}}",
         "json: try catch error"},
        {"{\"method\": \"login\", \"param\": {\"username\": \"" + longName +
             "\", \"password\": \"p\", \"ip\": \"h\", \"port\": \"9\"}}",
         "json: method(login) - param username too long"},
        // the session keeps 49 bytes of a name or password in the system
        // code page (936): longer, cut, unconvertible or out-of-range fields
        // are refused, never cut or wrapped
        {Login(std::string(50, 'u'), "p", "h", "9"), "json: method(login) - param username too long"},
        {Login("u", std::string(99, 'p'), "h", "9"), "json: method(login) - param password too long"},
        {Login("u", kTwentyFiveHan, "h", "9"), "json: method(login) - param password too long"},
        {Login("u", "p", std::string(100, 'h'), "9"), "json: method(login) - param ip too long"},
        {Login("u", "pass\\u0000word", "h", "9"), "json: method(login) - param password holds a zero character"},
        {Login("\\u0000", "p", "h", "9"), "json: method(login) - param username holds a zero character"},
        {Login("\xE0\xB8\x81", "p", "h", "9"), "json: method(login) - param username not in the system code page"},
        {Login("u", "\xF0\x9F\x98\x80", "h", "9"), "json: method(login) - param password not in the system code page"},
        {Login("u", "p", "h", "70000"), "json: method(login) - param port out of range"},
        {Login("u", "p", "h", "0"), "json: method(login) - param port out of range"},
        {Login("u", "p", "h", "-1"), "json: method(login) - param port out of range"},
        {Login("u", "p", "h", "80a"), "json: method(login) - param port out of range"},
        {Login("u", "p", "h", " 80"), "json: method(login) - param port out of range"},
        {Login("u", "p", "h", ""), "json: method(login) - param port out of range"},
        {"{\"method\": \"get_gpsdata_by_soid\", \"param\": {}}", "json: method(get_gpsdata_by_soid) - param no soid"},
        {"{\"method\": \"get_gpsdata_by_soid\", \"param\": {\"soid\": 5}}", "json: try catch error"},
        {"{\"method\": \"get_gpsdata_by_soid\", \"param\": {\"soid\": \"0\"}}", nullReply},
        {"{\"method\": \"get_gpsdata_by_soid\", \"param\": {\"soid\": \"100001\"}}", nullReply},
        {"{\"method\": \"get_gpsdata_by_tmlsign\", \"param\": {\"sign\": \"1\"}}",
         "json: method(get_gpsdata_by_tmlsign) - param no tmlsign"},
        {"{\"method\": \"get_gpsdata_by_tmlsign\", \"param\": {\"tmlsign\": \"0013800000001\"}}", nullReply},
        {"{\"method\": \"get_gpsdata_total\", \"param\": {}}", nullReply},
        {"{\"method\": \"get_gpsdata_update\", \"param\": {\"x\": 1}}", nullReply},
    };
    shelltest::RecordingHost host;
    SessionHolder holder = {nullptr, &host};
    for (const auto& c : cases) EXPECT_EQ(c.reply, HandlePageRequest(holder, c.request)) << c.request;
    // No row may leave a trace: a refused login creates no session, and the host sees neither
    // window calls nor texts. The rows share holder and host, so this also keeps them independent
    // of each other.
    EXPECT_EQ(nullptr, holder.pSession);
    EXPECT_TRUE(host.Calls().empty());
    EXPECT_TRUE(host.Texts().empty());
}

TEST(PageRequest, WindowActions)
{
    shelltest::RecordingHost host;
    SessionHolder holder = {nullptr, &host};
    // Upper and lower case in a method name do not matter. The empty reply says nothing about a
    // window having opened: the page gets the same one below when there is no host.
    EXPECT_EQ("", HandlePageRequest(holder, "{\"method\": \"Open_Video_Monitor\", \"param\": {}}"));
    // Logging out without a session still closes the other tabs.
    EXPECT_EQ("", HandlePageRequest(holder, "{\"method\": \"LOGOUT\", \"param\": {}}"));
    // Comparing the whole list checks the order and that each request made a single call.
    EXPECT_EQ(std::vector<std::string>({"OpenModule 100000002 [] 1 0", "CloseAllItemsExceptHome"}), host.Calls());
    // Without a main window nothing is opened and nothing crashes.
    SessionHolder alone = {nullptr, nullptr};
    EXPECT_EQ("", HandlePageRequest(alone, "{\"method\": \"open_video_monitor\", \"param\": {}}"));
    EXPECT_EQ("", HandlePageRequest(alone, "{\"method\": \"logout\", \"param\": {}}"));
}

TEST(PageRequest, ClientVersionFromTheDatabase)
{
    EXPECT_EQ("3.040206101", vantrel::ClientVersionText());
}

// The accepted side of the limits in the table: 24 Han characters pass where 25 were refused, and
// 65535 is the highest port number there is. The expected bytes hold only where the system code
// page is 936.
TEST(PageRequest, LoginTextsReachTheSessionInTheSystemCodePage)
{
    shelltest::RecordingHost host;
    SessionHolder holder = {nullptr, &host};
    // 操作员 / 24 characters of 汉 (48 bytes in code page 936, the most that fits)
    ASSERT_EQ("", HandlePageRequest(holder, Login("\xE6\x93\x8D\xE4\xBD\x9C\xE5\x91\x98", Repeat("\xE6\xB1\x89", 24),
                                                  "127.0.0.1", "65535")));
    // The login request itself creates the session and stores it in the holder; the checks below
    // go through it, so a null ends the test here.
    ASSERT_NE(nullptr, holder.pSession);
    tagUserBasicinfo* user = holder.pSession->GetLoginUserInfo();
    ASSERT_NE(nullptr, user);
    // Three characters, 9 bytes of UTF-8 in the request, arrive as 6 bytes in code page 936.
    EXPECT_EQ("\xB2\xD9\xD7\xF7\xD4\xB1", std::string(user->szLogonName));
    EXPECT_EQ(Repeat("\xBA\xBA", 24), std::string(user->szPassword));
    // Logout ends the session and clears the holder. The user record was obtained from that
    // session, so it is read before this line.
    EXPECT_EQ("", HandlePageRequest(holder, "{\"method\": \"logout\", \"param\": {}}"));
    EXPECT_EQ(nullptr, holder.pSession);
}
