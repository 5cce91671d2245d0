// The browser's remote debugging port lets any local process script the
// logged-in pages: closed unless the program is started with its switch.
#include "host/ClientHandler.h"

#include <gtest/gtest.h>

#include <windows.h>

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

    // or the variable, set to 1 exactly
    wchar_t saved[8] = {};
    const bool had = GetEnvironmentVariableW(L"VANTREL_REMOTE_DEBUGGING", saved, 8) > 0;
    struct
    {
        const wchar_t* value;
        int port;
    } values[] = {{L"1", 8088}, {L"0", 0}, {L"10", 0}, {L"", 0}, {nullptr, 0}};
    for (auto& v : values) {
        SetEnvironmentVariableW(L"VANTREL_REMOTE_DEBUGGING", v.value);
        EXPECT_EQ(v.port, RemoteDebuggingPort()) << (v.value ? v.value : L"(not set)");
    }
    SetEnvironmentVariableW(L"VANTREL_REMOTE_DEBUGGING", had ? saved : nullptr);
}
