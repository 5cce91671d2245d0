// The browser's remote debugging port lets any local process script the
// logged-in pages: closed unless the program is started with its switch.
#include "ClientHandler.h"

#include <gtest/gtest.h>

TEST(LumoraRemoteDebugging, PortOnlyWithTheSwitch)
{
    struct Case
    {
        const wchar_t* commandLine;
        int port;
    } cases[] = {
        {L"Vantrel.exe", 0},
        {L"\"C:\\Program Files\\Vantrel\\Vantrel.exe\" --log-severity=info", 0},
        {L"Vantrel.exe --remote-debugging", 8088},
        {L"Vantrel.exe --log-severity=info --REMOTE-DEBUGGING", 8088},
        {L"Vantrel.exe --remote-debugging-port=9222", 0},
        {L"Vantrel.exe \"--url=http://x/?--remote-debugging\"", 0},
        {L"--remote-debugging", 0},   // the program's own name
        {L"", 0},
    };
    for (const Case& c : cases) EXPECT_EQ(c.port, RemoteDebuggingPortFor(c.commandLine)) << c.commandLine;
    EXPECT_EQ(0, RemoteDebuggingPortFor(nullptr));
}
