// The shared message box over the plug-in's own layout page: which buttons a
// mode shows and where, what each way of closing answers, the default
// caption, and the height that follows the text.
#include <gtest/gtest.h>

#include "PluginFixture.h"
#include "UI_MessageBox.h"

using namespace plugin_test;

namespace {

class SharedMessageBox : public LayoutTest
{
protected:
    static CFrame* Page() { return XApp::GetInstance()->GetFrameByName(L"Cons_MessageBox"); }
    static CHMICtrlBase* Ctrl(const wchar_t* name) { return Page()->GetCtrlByName(name); }
};

struct Seen
{
    bool okShown = false, cancelShown = false;
    RECT ok{}, cancel{}, text{}, window{};
    std::wstring caption, body;
};

struct Case
{
    const char* what;
    int mode;
    const wchar_t* press;   // a control name, or null for the Esc key
    int result;
};

TEST_F(SharedMessageBox, ModesShowTheirButtonsAndEachWayOfClosingAnswers)
{
    const Case cases[] = {
        {"OK only: one button where Cancel is", MSGBOX_MODE_OK, L"btn_Ok", 1},
        {"OK and Cancel, OK pressed", MSGBOX_MODE_OKCANCEL, L"btn_Ok", 1},
        {"OK and Cancel, Cancel pressed", MSGBOX_MODE_OKCANCEL, L"btn_Cancel", 2},
        {"close button", MSGBOX_MODE_OKCANCEL, L"btn_CloseTip", 3},
        {"neither button, Esc", 2, nullptr, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Seen seen;
        ModalDriver driver([&](HWND h) {
            seen.okShown = Ctrl(L"btn_Ok")->IsVisible() != 0;
            seen.cancelShown = Ctrl(L"btn_Cancel")->IsVisible() != 0;
            seen.ok = Ctrl(L"btn_Ok")->GetCtrlRect();
            seen.cancel = Ctrl(L"btn_Cancel")->GetCtrlRect();
            seen.caption = Ctrl(L"lb_Caption")->GetText();
            seen.body = Ctrl(L"lb_Text")->GetText();
            if (c.press)
                ClickCtrl(h, Ctrl(c.press));
            else
                PostMessageW(h, WM_KEYDOWN, VK_ESCAPE, 0);
        });
        EXPECT_EQ(c.result, ShowMessageBox(nullptr, L"Body text", L"Caption", c.mode, 0));
        ASSERT_TRUE(driver.acted());
        EXPECT_FALSE(driver.timedOut());
        EXPECT_EQ(L"Caption", seen.caption);
        EXPECT_EQ(L"Body text", seen.body);
        EXPECT_EQ(c.mode == MSGBOX_MODE_OK || c.mode == MSGBOX_MODE_OKCANCEL, seen.okShown);
        EXPECT_EQ(c.mode == MSGBOX_MODE_OKCANCEL, seen.cancelShown);
        // Each box starts from the layout: OK moves only in its own box.
        EXPECT_EQ(c.mode == MSGBOX_MODE_OK, EqualRect(&seen.ok, &seen.cancel) != 0);
    }
}

TEST_F(SharedMessageBox, NullCaptionShowsTheHintTextAndNullTextNothing)
{
    std::wstring caption, body = L"unset";
    ModalDriver driver([&](HWND h) {
        caption = Ctrl(L"lb_Caption")->GetText();
        body = Ctrl(L"lb_Text")->GetText() ? Ctrl(L"lb_Text")->GetText() : L"";
        ClickCtrl(h, Ctrl(L"btn_Ok"));
    });
    EXPECT_EQ(1, ShowMessageBox(nullptr, nullptr, nullptr, MSGBOX_MODE_OK, 0));
    EXPECT_EQ(L"Hint", caption);
    EXPECT_EQ(L"", body);
}

TEST_F(SharedMessageBox, FitHeightGrowsForALongTextAndShrinksForAShortOne)
{
    std::wstring words;
    for (int i = 0; i < 40; ++i)
        words += L"wrapping words ";
    struct Row
    {
        const char* what;
        std::wstring text;
        int fit;
        int sign;   // of the change of the window's height
    } rows[] = {
        {"long text, fit height", words, 1, +1},
        {"short text, fit height", L"Short.", 1, -1},
        {"long text, fixed height", words, 0, 0},
    };
    // The page in the layout: 160 high, the text label 56 high, the buttons at 122.
    const int layoutHeight = 160, textHeight = 56, buttonTop = 122;
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        RECT client{}, text{}, ok{};
        ModalDriver driver([&](HWND h) {
            GetClientRect(h, &client);
            text = Ctrl(L"lb_Text")->GetCtrlRect();
            ok = Ctrl(L"btn_Ok")->GetCtrlRect();
            ClickCtrl(h, Ctrl(L"btn_Ok"));
        });
        EXPECT_EQ(1, ShowMessageBox(nullptr, r.text.c_str(), L"Caption", MSGBOX_MODE_OK, r.fit));
        const int grown = client.bottom - layoutHeight;
        EXPECT_EQ(r.sign, (grown > 0) - (grown < 0)) << "client height " << client.bottom;
        // The label and the button strip follow the text by the same amount.
        EXPECT_EQ(grown, (text.bottom - text.top) - textHeight);
        EXPECT_EQ(grown, ok.top - buttonTop);
    }
}

}  // namespace
