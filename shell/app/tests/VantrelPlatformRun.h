// One run of the video simulator and the whole program, the home page logging
// in and opening the video tab; the Dahua stand-in lists the simulator's four
// video vehicles, on line, and takes extraIni in its sim.ini, which a test
// rewrites to make the platform slow or refusing.
#pragma once
#include <gtest/gtest.h>

#include <string>

#include "VantrelTestSupport.h"

namespace vantrel_test {

struct PlatformRun : ProgramRun
{
    PlatformRun() : ProgramRun(Install::WholeProgram{}) {}

    std::string serverArgs = std::string("--stream ") + kFleetOfThree;   // the fleet the simulator serves
    std::string extraIni;
    std::string pageScript;   // more of the home page's script, after its login values
    std::string baseIni;      // the stand-in's sim.ini as the run wrote it

    bool StartServer(int samePort = 0)
    {
        return sim.Start("gps_sim_video.py", serverArgs + " --video-prefix 20 --rate 20 --user operator --password pw-7",
                         std::string(), 20000, samePort);
    }

    void Start()
    {
        ASSERT_TRUE(StartServer()) << sim.Log();
        const std::string login = "var vantrelAutoLogin = {\"username\": \"operator\", \"password\": \"pw-7\", "
                                  "\"ip\": \"127.0.0.1\", \"port\": \"" + std::to_string(sim.port()) +
                                  "\", \"openModule\": true};\n" + pageScript;
        ASSERT_TRUE(WriteDahuaFleet(inst, std::string(), extraIni));
        baseIni = ReadText(inst.Path(L"VideoDependsDLL\\DH\\sim.ini"));
        // start, page load, login, download and tree under emulation
        StartProgram(login, std::string(), L"--log-severity=info", L"ToskarWindowClass");
        if (::testing::Test::HasFatalFailure()) return;
        SkipDownloadQuietTime(240000);
    }

    bool WriteIni(const std::string& text)
    {
        return testsupport::WriteFileBytes(inst.Path(L"VideoDependsDLL\\DH\\sim.ini"), text);
    }
    // The platform holds every close of a stream and its logout heldMs (a
    // link gone quiet).
    bool HoldStreamCloses(int heldMs)
    {
        return WriteIni(baseIni + "[calls]\nDPSDK_CloseRealStreamBySeq=timeout\nDPSDK_Logout=timeout\n[sim]\ntimeout_ms=" +
                        std::to_string(heldMs) + "\n");
    }
    // The operator closes the video tab by its cross and confirms the
    // question that video plays. Asserts.
    void CloseVideoTabConfirmed()
    {
        ClickOnScreen(main, kVideoTabClose.x, kVideoTabClose.y);
        HWND box = nullptr;
        ASSERT_TRUE(WaitFor([&] {
            return (box = FindProcessWindow(proc.pid, L"ToskarWindowClass", kMessageBox.cx, kMessageBox.cy)) != nullptr ||
                   Ended();
        }, 60000)) << "no question before the close" << Describe();
        ASSERT_FALSE(Ended()) << "the program ended" << Describe();
        RECT r;
        GetWindowRect(box, &r);
        ClickScreen(main, r.left + kMessageBoxOk.x, r.top + kMessageBoxOk.y);
    }
    std::string Calls() const { return ReadText(inst.Path(L"VideoDependsDLL\\DH\\calls.log")); }
    std::string Describe() const
    {
        return "\n--- simulator ---\n" + sim.Log() + "--- logs ---\n" + LogText(inst) + "--- platform calls ---\n" +
               Calls();
    }
};

}  // namespace vantrel_test
