// The settings popup over the plug-in's layout: it shows the values in use,
// refuses a short polling period with the plug-in's message box, and saves a
// valid set to the database and the running module at once.
#include <winsock2.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "DeviceManager.h"
#include "module/OverlayStatusCache.h"
#include "PluginFixture.h"
#include "TestSupport.h"
#include "window/UI_Set.h"
#include "module/UserSettings.h"
#include "module/VideoState.h"
#include "ctrls/CtrlBtn.h"

using namespace plugin_test;

namespace {

OverlayStatusData Data(const char* code, int speedX10, const char* department = "")
{
    OverlayStatusData d;
    d.strDeviceCode = code;
    d.strDriver = "Li";
    d.strAddress = "Harbour Road";
    d.strDepartment = department;
    d.nSpeedX10 = speedX10;
    d.strPlate = "A-123";
    d.strTemperature = "5C,None,None,None";
    return d;
}

std::string Flags(OverlayStatus* s)
{
    // address, driver, department, speed, plate, time 1, time 2, channel, temperature
    std::string f;
    for (unsigned char b : {s->bAddress, s->bDriver, s->bDepartment, s->bSpeed, s->bPlate, s->bTime1, s->bTime2,
                            s->bChannel, s->bTemperature})
        f += b ? '1' : '0';
    return f;
}

// The popup closes on a focus loss while the pointer lies outside it, and its
// refusal message box takes the focus. The test's clicks are posted, so the
// real pointer lies wherever the shared display has it (where a serial shell
// test's real clicks left it, the centre of a fresh display): the popup is put
// under the pointer, as it lies under the pointer of a user who clicks Save.
// (Under Wine a program cannot reliably move the display's pointer itself.)
::testing::AssertionResult UnderThePointer(HWND popup)
{
    POINT pt;
    RECT rc;
    if (!GetCursorPos(&pt) || !GetWindowRect(popup, &rc))
        return ::testing::AssertionFailure() << "no pointer or window position";
    const int w = rc.right - rc.left, h = rc.bottom - rc.top;
    const int x = std::max(0, std::min((int)pt.x - w / 2, GetSystemMetrics(SM_CXSCREEN) - w));
    const int y = std::max(0, std::min((int)pt.y - h / 2, GetSystemMetrics(SM_CYSCREEN) - h));
    SetWindowPos(popup, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    GetWindowRect(popup, &rc);
    if (!PtInRect(&rc, pt))
        return ::testing::AssertionFailure() << "the popup at " << rc.left << "," << rc.top << " is not under the pointer at "
                                             << pt.x << "," << pt.y;
    return ::testing::AssertionSuccess();
}

class SettingsPopup : public LayoutTest
{
protected:
    void SetUp() override
    {
        LayoutTest::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(devices.SetPhotoPath(dir.file(L"Photo")));
        ASSERT_TRUE(devices.SetVideoPath(dir.file(L"Video")));
    }
    void TearDown() override
    {
        LayoutTest::TearDown();
        GetOverlayStatusCache().SetFieldMask(0);
        g_nPollSeconds = 30;
    }
    static CFrame* Page(const wchar_t* name) { return XApp::GetInstance()->GetFrameByName(name); }
    static CHMICtrlBase* Ctrl(const wchar_t* name) { return Page(L"Cons_Set")->GetCtrlByName(name); }
    static int Checked(const wchar_t* name) { return static_cast<CHMICtrlBtn*>(Ctrl(name))->IsChecked(); }
    testsupport::TempDir dir;
    CDeviceManager devices;
};

TEST_F(SettingsPopup, ShowsTheValuesInUseRefusesAShortPollAndSavesAValidOne)
{
    GetOverlayStatusCache().SetFieldMask(0x8 | 0x100);
    OverlayStatus* record = GetOverlayStatusCache().Update(Data("POPUP", 100));
    g_nPollSeconds = 40;
    CUI_Set popup;
    popup.m_pDevices = &devices;
    ASSERT_EQ(1, popup.Create(L"Cons_Set", nullptr, nullptr, nullptr, 0x820B0000, 0, FALSE));
    popup.ShowWindow(SW_SHOW);
    ASSERT_TRUE(UnderThePointer(popup.GetSafeHwnd()));
    // Drawn once: the buttons' images answer hit tests after their first paint.
    UpdateWindow(popup.GetSafeHwnd());
    EXPECT_TRUE(SaveWindowBmp(popup.GetSafeHwnd(), ArtefactsFolder() + L"\\video_settings.bmp"));
    EXPECT_EQ(1, Checked(L"btn_cbx_Driver"));
    EXPECT_EQ(0, Checked(L"btn_cbx_Speed"));
    EXPECT_EQ(0, Checked(L"btn_cbx_Department"));
    EXPECT_EQ(0, Checked(L"btn_cbx_Address"));
    EXPECT_EQ(1, Checked(L"btn_cbx_Temperature"));
    EXPECT_STREQ(L"40", Ctrl(L"EX_EDIT_PollingTime")->GetText());
    EXPECT_EQ(devices.GetPhotoPath(), Ctrl(L"EX_EDIT_PhotoPath")->GetText());
    EXPECT_EQ(devices.GetVideoPath(), Ctrl(L"EX_EDIT_VideoPath")->GetText());

    // 29 is refused with the message; nothing changes and the popup stays.
    Ctrl(L"EX_EDIT_PollingTime")->SetText(L"29", 1);
    std::wstring shown;
    {
        const HWND popupWnd = popup.GetSafeHwnd();
        ModalDriver driver(
            [&](HWND h) {
                CFrame* box = Page(L"Cons_MessageBox");
                shown = box->GetCtrlByName(L"lb_Text")->GetText();
                ClickCtrl(h, box->GetCtrlByName(L"btn_Ok"));
            },
            30000, [&](HWND h) { return h != popupWnd; });
        ClickCtrl(popupWnd, Ctrl(L"btn_Save"));
        ASSERT_TRUE(PumpUntil([&]() { return driver.acted() && !IsWindow(driver.window()); }, 30000))
            << "no message box";
        EXPECT_FALSE(driver.timedOut());
    }
    EXPECT_EQ(L"The polling time must be at least 30 seconds.", shown);
    EXPECT_TRUE(popup.IsCreate());
    EXPECT_EQ(40, g_nPollSeconds);

    // 30 with every field box unticked: stored, applied at once, closed.
    Ctrl(L"EX_EDIT_PollingTime")->SetText(L"30", 1);
    static_cast<CHMICtrlBtn*>(Ctrl(L"btn_cbx_Driver"))->SetCheck(0);
    static_cast<CHMICtrlBtn*>(Ctrl(L"btn_cbx_Temperature"))->SetCheck(0);
    ClickCtrl(popup.GetSafeHwnd(), Ctrl(L"btn_Save"));
    ASSERT_TRUE(PumpUntil([&]() { return !popup.IsCreate(); }, 20000)) << "the popup stayed";
    EXPECT_EQ(30, g_nPollSeconds);
    EXPECT_EQ(0, GetOverlayStatusCache().GetFieldMask());
    EXPECT_EQ("000000000", Flags(record));
    CUserSetMap saved;
    ASSERT_TRUE(CDBQuillon::m_pInstance->LoadUserSet(saved));
    ASSERT_NE(nullptr, saved.Find(USERSET_POLL_SECONDS));
    EXPECT_EQ(30, saved.Find(USERSET_POLL_SECONDS)->nValue);
    ASSERT_NE(nullptr, saved.Find(USERSET_FIELD_MASK));
    EXPECT_EQ(0, saved.Find(USERSET_FIELD_MASK)->nValue);
    ASSERT_NE(nullptr, saved.Find(USERSET_PHOTO_PATH));
    EXPECT_EQ(-1, saved.Find(USERSET_PHOTO_PATH)->nValue);
    EXPECT_EQ(devices.GetPhotoPath(), saved.Find(USERSET_PHOTO_PATH)->szValue);
}

}  // namespace
