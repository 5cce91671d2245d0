// Page requests without a server: the checks in their order, the error texts
// of each method's parameters, the null replies and the window actions.
#include <gtest/gtest.h>

#include <string>

#include "PageRequest.h"
#include "ShellTestSupport.h"

using vantrel::HandlePageRequest;

TEST(PageRequest, ErrorReplyTable)
{
    const std::string nullReply = "{\"method\": \"gpsinfo\", \"result\": null}";
    const std::string longName(100, 'u');
    const std::string deep = "{\"method\": \"get_gpsdata_update\", \"param\": {\"x\": " + std::string(5000, '[') +
                             std::string(5000, ']') + "}}";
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
    EXPECT_EQ(nullptr, holder.pSession);
    EXPECT_TRUE(host.Calls().empty());
    EXPECT_TRUE(host.Texts().empty());
}

TEST(PageRequest, WindowActions)
{
    shelltest::RecordingHost host;
    SessionHolder holder = {nullptr, &host};
    EXPECT_EQ("", HandlePageRequest(holder, "{\"method\": \"Open_Video_Monitor\", \"param\": {}}"));
    // Logging out without a session still closes the other tabs.
    EXPECT_EQ("", HandlePageRequest(holder, "{\"method\": \"LOGOUT\", \"param\": {}}"));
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
