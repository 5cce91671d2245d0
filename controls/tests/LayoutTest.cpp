// Layout files end to end: loading through the frame manager into real
// windows, the reader's rules, the control factory, saving and reloading,
// language switches, and broken layouts.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cwchar>
#include <memory>
#include <string>

#include "CtrlsFixture.h"
#include "DibFixture.h"
#include "layout/CtrlInfo.h"
#include "page/FrameMgr.h"
#include "layout/LayoutParser.h"
#include "LayoutRecords.h"
#include "TestImages.h"
#include "Trace.h"
#include "image/XBMPFile.h"
#include "draw/XFont.h"
#include "ctrls/CtrlBtn.h"
#include "ctrls/CtrlEdit.h"
#include "ctrls/CtrlRadio.h"
#include "ctrls/CtrlRelContainer.h"
#include "ctrls/CtrlScrollBar.h"
#include "ctrls/CtrlSlider.h"
#include "ctrls/CtrlTree.h"

namespace {

// Style for the hand-made records and the directly created button below, which have no layout text
// to take it from.
const DWORD kOn = CTRL_STYLE_VISIBLE | CTRL_STYLE_ENABLE;

// COM for the tests that use a reader without a frame manager.
struct ComScope
{
    // Each CoInitialize needs its own CoUninitialize on the same thread, hence the pairing in one
    // object. Declare it before the reader: locals are destroyed in reverse order, so COM is still
    // up while the reader goes.
    ComScope() { CoInitialize(nullptr); }
    ~ComScope() { CoUninitialize(); }
};

// Images blend with alpha 255 as 255/256: a channel may be one below.
bool Near(XCOLOR a, XCOLOR b)
{
    // Alpha is not compared. A channel of 200 blended at 255/256 comes out near 199, well inside
    // the tolerance of 2.
    return std::abs(a.r - b.r) <= 2 && std::abs(a.g - b.g) <= 2 && std::abs(a.b - b.b) <= 2;
}

// A folder holding a layout file, its language files and images; the
// current thread has COM through the managers the tests create.
struct LayoutDir
{
    // Existing files are replaced, which the reload tests use to change a layout on disk. A failed
    // ASSERT here leaves just this function; the calling test records the failure but runs on.
    void Write(const std::wstring& name, const std::wstring& text)
    {
        ASSERT_TRUE(testsupport::WriteFileBytes(dir.file(name), Utf8(text)));
    }
    std::wstring Path(const std::wstring& name) const { return dir.file(name); }
    testsupport::TempDir dir;
};

// This declaration has a space before its closing mark, while the saver writes it without one, as
// SaveThenReloadGivesEqualRecords checks. Do not use this constant to compare saved text.
const wchar_t kHead[] = L"<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<FrameMgr version=\"1.6\">\n";
const wchar_t kTail[] = L"</FrameMgr>\n";

std::wstring Layout(const std::wstring& body)
{
    return kHead + body + kTail;
}

// Language files have a TEXT root in place of FrameMgr. The body can hold res entries, which pair
// a control name with its text, and also a Fonts list of its own.
std::wstring Lang(const std::wstring& body)
{
    return L"<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<TEXT>\n" + body + L"</TEXT>\n";
}

// Fill-colour controls: visible, enabled, background kind colour.
const wchar_t kFill[] = L"536870915";    // 0x20000003
const wchar_t kImage[] = L"268435459";   // 0x10000003

// Writes out the whole set of font attributes, because the reader repeats the previous value for
// an absent one (ReaderRules gets a width of -12 that way). The colour is a decimal number whose
// low byte is red: 255 reads back as pure red.
std::wstring Font0(const wchar_t* color, const wchar_t* face = L"Tahoma", int height = -12)
{
    return L"<Font0 name=\"" + std::wstring(face) + L"\" height=\"" + std::to_wstring(height) +
           L"\" width=\"0\" weight=\"400\" underlined=\"0\" italic=\"0\" color=\"" + color +
           L"\" shadow_color=\"0\"/>";
}

// The main test layout: every control kind the library builds, on one page,
// a second page and a template.
std::wstring MainLayout()
{
    std::wstring b;
    // The page measures 320 x 200, the same as the window in MainFixture and the surface used for
    // the golden comparison, so the three sizes have to change together.
    b += L"<Frame name=\"Tp_Main\" id=\"0\" style=\"3\" left=\"0\" top=\"0\" width=\"320\" height=\"200\">\n";
    b += L"<CtrlRect name=\"Rect_Back\" id=\"1\" style=\"" + std::wstring(kFill) +
         L"\" left=\"0\" top=\"0\" width=\"320\" height=\"200\">" + Font0(L"15790320", L"") + L"</CtrlRect>\n";
    // Buttons draw images: the factory always gives them their eight image slots.
    b += L"<CtrlBtn name=\"btn_OK\" id=\"2\" style=\"" + std::wstring(kImage) +
         L"\" left=\"10\" top=\"10\" width=\"90\" height=\"26\" text_enabled=\"1\">"
         L"<Action action=\"2\" target=\"Tp_Other\" animation=\"101\"/><Image0 name=\"btn.png\"/>" +
         Font0(L"16777215") + L"</CtrlBtn>\n";
    // The button has the size of pic.png, 40 x 26. The image name carries no folder; the loading
    // test expects the layout's folder in front of it.
    b += L"<CtrlBtn name=\"btn_Pic\" id=\"3\" style=\"" + std::wstring(kImage) +
         L"\" left=\"110\" top=\"10\" width=\"40\" height=\"26\" stretch=\"1\"><Image0 name=\"pic.png\"/></CtrlBtn>\n";
    b += L"<CtrlLabel name=\"lb_Title\" id=\"4\" style=\"3\" left=\"160\" top=\"10\" width=\"150\" height=\"26\""
         L" text_enabled=\"1\">" + Font0(L"8388608") + L"</CtrlLabel>\n";
    // Four different attributes feed the margin rectangle, which the loading test reads back as 4,
    // 3, 4, 3. The second font entry has to follow Font0, since the reader ignores a font that
    // comes before its predecessor.
    b += L"<CtrlEdit name=\"ed_Name\" id=\"5\" style=\"" + std::wstring(kFill) +
         L"\" left=\"10\" top=\"46\" width=\"140\" height=\"24\" margin_left=\"4\" margin_top=\"3\""
         L" margin_right=\"4\" margin_bottom=\"3\" text_enabled=\"1\">" + Font0(L"0") +
         L"<Font1 name=\"Tahoma\" height=\"-12\" width=\"0\" weight=\"400\" underlined=\"0\" italic=\"0\""
         L" color=\"16777215\" shadow_color=\"0\"/></CtrlEdit>\n";
    // The width of 60 is that of one item, not of the group: the three items are laid out side by
    // side from it, each moved on by its own space.
    b += L"<CtrlRadio name=\"rd_Mode\" id=\"6\" style=\"3\" left=\"10\" top=\"80\" width=\"60\" height=\"20\""
         L" item_count=\"3\" text_enabled=\"1\"><ItemOffset item0=\"5\" item1=\"6\" item2=\"7\"/>" +
         Font0(L"0") + L"</CtrlRadio>\n";
    // The thumb's position is in page coordinates: 10, 110 is the slider's own corner.
    b += L"<CtrlSlider name=\"sl_Volume\" id=\"7\" style=\"" + std::wstring(kFill) +
         L"\" left=\"10\" top=\"110\" width=\"200\" height=\"16\">" + Font0(L"13421772", L"") +
         L"<CtrlBtn name=\"btn_Thumb\" id=\"1\" style=\"" + kImage +
         L"\" left=\"10\" top=\"110\" width=\"16\" height=\"16\"><Image0 name=\"knob.png\"/></CtrlBtn></CtrlSlider>\n";
    // Children of this bar are placed in page coordinates too. The second button starts at 192 and
    // is 18 wide, so it ends at 210, the right edge of a bar that starts at 10 and is 200 wide.
    b += L"<CtrlScroll name=\"sb_List\" id=\"8\" style=\"" + std::wstring(kFill) +
         L"\" left=\"10\" top=\"140\" width=\"200\" height=\"18\">" + Font0(L"14540253", L"") +
         L"<CtrlBtn name=\"btn_Back\" id=\"1\" style=\"" + kImage + L"\" left=\"10\" top=\"140\" width=\"18\" height=\"18\"><Image0 name=\"arrow.png\"/>" L"</CtrlBtn>"
         L"<CtrlBtn name=\"btn_Fwd\" id=\"2\" style=\"" + kImage + L"\" left=\"192\" top=\"140\" width=\"18\" height=\"18\"><Image0 name=\"arrow.png\"/>" L"</CtrlBtn></CtrlScroll>\n";
    // Here the children are placed relative to the bar: the first at 0, 0 and the second at 122,
    // where 122 + 18 gives the bar's height of 140. Page coordinates as in sb_List would be wrong
    // for this kind.
    b += L"<CtrlRelScroll name=\"rs_Tree\" id=\"9\" style=\"" + std::wstring(kFill) +
         L"\" left=\"290\" top=\"46\" width=\"18\" height=\"140\">" + Font0(L"14540253", L"") +
         L"<CtrlBtn name=\"btn_Up\" id=\"1\" style=\"" + kImage + L"\" left=\"0\" top=\"0\" width=\"18\" height=\"18\"><Image0 name=\"arrow.png\"/>" L"</CtrlBtn>"
         L"<CtrlBtn name=\"btn_Down\" id=\"2\" style=\"" + kImage + L"\" left=\"0\" top=\"122\" width=\"18\" height=\"18\"><Image0 name=\"arrow.png\"/>" L"</CtrlBtn></CtrlRelScroll>\n";
    // The template sits inside Tp_Main and is not counted as a page of its own. Its btn_Row is
    // what InsertCtrlByName copies later, and the track text and colour are there to be checked on
    // the copies.
    b += L"<FrameTemplate name=\"Tp_Rows\" id=\"-2\" style=\"0\" left=\"0\" top=\"0\" width=\"0\" height=\"0\">"
         L"<CtrlBtn name=\"btn_Row\" id=\"20\" style=\"" + std::wstring(kFill) +
         L"\" left=\"160\" top=\"46\" width=\"120\" height=\"20\" text_enabled=\"1\" track=\"row\">" +
         Font0(L"65280") + L"</CtrlBtn></FrameTemplate>\n";
    b += L"</Frame>\n";
    // Target of btn_OK's action. MainFixture::Open does not create this page, so a test that needs
    // its controls has to do so itself.
    b += L"<Frame name=\"Tp_Other\" style=\"3\" left=\"0\" top=\"0\" width=\"320\" height=\"200\">"
         L"<CtrlLabel name=\"lb_Other\" style=\"3\" left=\"0\" top=\"0\" width=\"100\" height=\"20\" text_enabled=\"1\">" +
         Font0(L"0") + L"</CtrlLabel></Frame>\n";
    return Layout(b);
}

// Declare the fixture before the CFrameMgr that uses it. Locals are destroyed in reverse order, so
// the manager then goes while the window and the folder still exist.
struct MainFixture
{
    // A constructor cannot use the ASSERT macros, since they return from the function; the image
    // files are therefore checked with EXPECT and a failure does not stop the test.
    MainFixture()
    {
        d.Write(L"main.xml", MainLayout());
        d.Write(L"en.xml", Lang(L"<res keyname=\"btn_OK\" value=\"OK\"/><res keyname=\"lb_Title\" value=\"Vehicles\"/>"
                                L"<res keyname=\"btn_Row\" value=\"Row\"/>"));
        // This language has no btn_Row entry. The language test relies on that to show that texts
        // of the previous file do not linger after a switch.
        d.Write(L"zh.xml", Lang(L"<res keyname=\"btn_OK\" value=\"\u786E\u5B9A\"/>"
                                L"<res keyname=\"lb_Title\" value=\"\u8F66\u8F86\"/>"));
        // The pictures have the sizes of the controls that show them: 40 x 26, 90 x 26, 16 x 16
        // and 18 x 18.
        EXPECT_TRUE(testsupport::WriteFileBytes(d.Path(L"pic.png"), SolidPng(40, 26, 200, 40, 40)));
        EXPECT_TRUE(testsupport::WriteFileBytes(d.Path(L"btn.png"), SolidPng(90, 26, 40, 90, 160)));
        EXPECT_TRUE(testsupport::WriteFileBytes(d.Path(L"knob.png"), SolidPng(16, 16, 60, 60, 60)));
        EXPECT_TRUE(testsupport::WriteFileBytes(d.Path(L"arrow.png"), SolidPng(18, 18, 120, 120, 140)));
    }
    // Loads the layout, then creates just Tp_Main in the window and attaches it there. The result
    // is null when the page was not found, so callers must assert on it before use. Passing null
    // for the language loads the layout without texts.
    CFrame* Open(CFrameMgr& mgr, const wchar_t* lang = L"en.xml")
    {
        EXPECT_EQ(1, mgr.LoadFile(d.Path(L"main.xml").c_str(), lang ? d.Path(lang).c_str() : nullptr));
        CFrame* page = mgr.GetFrameByName(L"Tp_Main");
        if (!page)
            return nullptr;
        page->Create(win.hwnd(), nullptr, 1);
        win.Attach(page);
        return page;
    }
    LayoutDir d;
    PageWindow win{320, 200};
};

using layout_records::ReadAll;

TEST(Layout, LoadsEveryControlKindIntoARealWindow)
{
    MainFixture f;
    CFrameMgr mgr;
    CFrame* page = f.Open(mgr);
    ASSERT_NE(nullptr, page);
    // Tp_Main and Tp_Other; the nested template adds nothing to the count.
    EXPECT_EQ(2, mgr.GetFrameSize());
    // The layout gives width and height, the controls hold edges. For btn_OK, left 10 and width 90
    // make right 100, and top 10 and height 26 make bottom 36.
    struct { const wchar_t* name; int type; RECT rc; } want[] = {
        {L"Rect_Back", CTRL_TYPE_RECT, {0, 0, 320, 200}},     {L"btn_OK", CTRL_TYPE_BUTTON, {10, 10, 100, 36}},
        {L"btn_Pic", CTRL_TYPE_BUTTON, {110, 10, 150, 36}},  {L"lb_Title", CTRL_TYPE_LABEL, {160, 10, 310, 36}},
        {L"ed_Name", CTRL_TYPE_EDIT, {10, 46, 150, 70}},     {L"rd_Mode", CTRL_TYPE_RADIO, {10, 80, 70, 100}},
        {L"sl_Volume", CTRL_TYPE_SLIDER, {10, 110, 210, 126}}, {L"sb_List", CTRL_TYPE_SCROLL, {10, 140, 210, 158}},
        {L"rs_Tree", CTRL_TYPE_RELSCROLL, {290, 46, 308, 186}},
    };
    for (const auto& w : want) {
        CHMICtrlBase* c = page->GetCtrlByName(w.name);
        ASSERT_NE(nullptr, c) << w.name;
        EXPECT_EQ(w.type, c->GetCtrlType()) << w.name;
        RECT rc = c->GetCtrlRect();
        EXPECT_TRUE(EqualRect(&rc, &w.rc)) << w.name;
    }
    // Texts from the language file; a key it lacks shows the name.
    EXPECT_STREQ(L"OK", page->GetCtrlByName(L"btn_OK")->GetText());
    EXPECT_STREQ(L"Vehicles", page->GetCtrlByName(L"lb_Title")->GetText());
    EXPECT_EQ(2, page->GetCtrlByName(L"btn_OK")->GetActionInfo()->action);
    EXPECT_STREQ(L"Tp_Other", page->GetCtrlByName(L"btn_OK")->GetActionInfo()->target);
    // The image came from the layout folder.
    XBMP* pic = page->GetCtrlByName(L"btn_Pic")->GetImage(0);
    ASSERT_NE(nullptr, pic);
    // The layout says pic.png alone; the loaded image carries the full path with the layout's
    // folder in front.
    EXPECT_EQ(f.d.Path(L"pic.png"), std::wstring(pic->GetFileName()));
    // Edit margins, radio items with their spaces, the containers' children.
    RECT m = static_cast<CHMICtrlEdit*>(page->GetCtrlByName(L"ed_Name"))->GetMargin();
    RECT wantM = {4, 3, 4, 3};
    EXPECT_TRUE(EqualRect(&m, &wantM));
    CHMIRadioCtrl* radio = static_cast<CHMIRadioCtrl*>(page->GetCtrlByName(L"rd_Mode"));
    // ASSERT, because the item accesses below are valid only when three items exist.
    ASSERT_EQ(3, radio->GetItemCount());
    EXPECT_EQ(10 + 5, radio->GetItem(0).rect.left);     // i x 60 plus the spaces 0 to i
    // Item 1 lies one width and two spaces from the group's left edge: 60 + 5 + 6 = 71. Item 2
    // lies two widths and three spaces away: 120 + 5 + 6 + 7 = 138.
    EXPECT_EQ(10 + 71, radio->GetItem(1).rect.left);
    EXPECT_EQ(10 + 138, radio->GetItem(2).rect.left);
    EXPECT_EQ(1u, static_cast<CHMICtrlContainer*>(page->GetCtrlByName(L"sl_Volume"))->GetCtrlSize());
    EXPECT_EQ(2u, static_cast<CHMICtrlContainer*>(page->GetCtrlByName(L"sb_List"))->GetCtrlSize());
    EXPECT_EQ(2u, static_cast<CHMICtrlContainer*>(page->GetCtrlByName(L"rs_Tree"))->GetCtrlSize());
    EXPECT_TRUE(page->GetCtrlByName(L"rs_Tree")->IsKeepActive());

    // What the window shows: the page's painting compared with the golden.
    InvalidateRect(f.win.hwnd(), nullptr, FALSE);
    // UpdateWindow paints at once instead of waiting for the queue; PumpPosted then lets posted
    // messages run before the picture is taken.
    UpdateWindow(f.win.hwnd());
    ASSERT_TRUE(testsupport::PumpPosted());
    HBITMAP bmp = nullptr;
    // DrawToBmp hands back a bitmap through its argument, and this test deletes it after copying
    // it to the surface.
    ASSERT_EQ(1, page->DrawToBmp(bmp));
    ASSERT_NE(nullptr, bmp);
    DibSurface shot(320, 200);
    HDC src = CreateCompatibleDC(shot.dc());
    HGDIOBJ old = SelectObject(src, bmp);
    BitBlt(shot.dc(), 0, 0, 320, 200, src, 0, 0, SRCCOPY);
    // The bitmap has to be out of the DC before it is deleted, as GDI does not delete a bitmap
    // that is still selected.
    SelectObject(src, old);
    DeleteDC(src);
    DeleteObject(bmp);
    // Saved before the comparison, so the picture is there to look at when the golden does not
    // match.
    shot.SaveBmp(ArtefactDir() + L"layout_main.bmp");
    ExpectMatchesGolden(shot, L"layout_main.bmp");
}

TEST(Layout, LoadFileRefusalsAndTheSamePathTwice)
{
    LayoutDir d;
    const std::wstring one = Layout(L"<Frame name=\"Tp_A\"/>");
    d.Write(L"a.xml", one);
    // The same text as a.xml under two other extensions. As a.xml loads, the differing results
    // below come from the file's name.
    d.Write(L"b.Xml", one);
    d.Write(L"c.ccf", one);
    // The Frame element is not closed, so this is not well-formed XML.
    d.Write(L"bad.xml", L"<FrameMgr><Frame name=\"x\"></FrameMgr>");
    CFrameMgr mgr;
    EXPECT_EQ(0, mgr.LoadFile(nullptr, nullptr));
    EXPECT_EQ(0, mgr.LoadFile(d.Path(L"missing.xml").c_str(), nullptr));
    EXPECT_EQ(0, mgr.LoadFile(d.Path(L"b.Xml").c_str(), nullptr));   // no parser for this letter case
    EXPECT_EQ(0, mgr.LoadFile(d.Path(L"c.ccf").c_str(), nullptr));
    // After refused loads the manager holds no parser, so code that asks for one must expect null.
    EXPECT_EQ(nullptr, mgr.GetParser());
    ASSERT_EQ(1, mgr.LoadFile(d.Path(L"a.xml").c_str(), nullptr));
    EXPECT_EQ(1, mgr.GetFrameSize());
    // The same path again is not read again, even when the file changed.
    d.Write(L"a.xml", L"not xml");
    // The new text would not parse, so a result of 1 can only come from the earlier load.
    EXPECT_EQ(1, mgr.LoadFile(d.Path(L"a.xml").c_str(), nullptr));
    EXPECT_EQ(1, mgr.GetFrameSize());
    // A file that does not parse: no parser, the earlier pages stay, and the
    // path is forgotten so the same file loads again once mended.
    EXPECT_EQ(0, mgr.LoadFile(d.Path(L"bad.xml").c_str(), nullptr));
    EXPECT_EQ(nullptr, mgr.GetParser());
    EXPECT_EQ(1, mgr.GetFrameSize());
    EXPECT_EQ(nullptr, mgr.GetLayoutPath());
    d.Write(L"bad.xml", Layout(L"<Frame name=\"Tp_B\"/><Frame name=\"Tp_C\"/>"));
    EXPECT_EQ(1, mgr.LoadFile(d.Path(L"bad.xml").c_str(), nullptr));
    // Two pages, not three: a successful load of another file replaces Tp_A instead of adding to
    // it.
    EXPECT_EQ(2, mgr.GetFrameSize());
    // Page names are found without regard to case: Tp_C answers to tp_c.
    EXPECT_NE(nullptr, mgr.GetFrameByName(L"tp_c"));
}

// An image package beside the layout: images come from it by their names as
// written, and the layout's folder is not put in front of them.
TEST(Layout, ImagePackageBesideTheLayout)
{
    LayoutDir d;
    CreateDirectoryW(d.Path(L"img").c_str(), nullptr);
    ASSERT_TRUE(testsupport::WriteFileBytes(d.Path(L"img\\pic.png"), SolidPng(40, 26, 200, 40, 40)));
    d.Write(L"pkg.xml", Layout(L"<Frame name=\"Tp_P\"><CtrlBtn name=\"btn_Pic\" style=\"" + std::wstring(kImage) +
                               L"\" width=\"40\" height=\"26\"><Image0 name=\"img\\pic.png\"/></CtrlBtn></Frame>"));
    wchar_t cwd[MAX_PATH] = {0};
    GetCurrentDirectoryW(MAX_PATH, cwd);
    // The package stores the image under the relative name it is given, so the file must be
    // reachable by that name from the current directory. The current directory belongs to the
    // whole process and is put back after the block.
    ASSERT_TRUE(SetCurrentDirectoryW(d.dir.path().c_str()));
    {
        XBMPFile pkg(d.Path(L"pkg.bin").c_str());   // created by the first addition
        // EXPECT rather than ASSERT: an early return here would leave the process in the temporary
        // folder, whose removal comes at the end of the test.
        EXPECT_TRUE(pkg.add_image(L"img\\pic.png")) << pkg.getLastError();
        pkg.close();
    }
    SetCurrentDirectoryW(cwd);
    ASSERT_TRUE(DeleteFileW(d.Path(L"img\\pic.png").c_str()));   // only the package holds it now
    CFrameMgr mgr;
    ASSERT_EQ(1, mgr.LoadFile(d.Path(L"pkg.xml").c_str(), nullptr));
    // Nobody passes the package's name. The manager finds pkg.bin from the layout's path, by the
    // same base name in the same folder.
    EXPECT_EQ(d.Path(L"pkg.bin"), std::wstring(mgr.GetLibImage().GetPackagePath()));
    PageWindow win(100, 40);
    CFrame* page = mgr.GetFrameByIndex(0);
    ASSERT_EQ(1, page->Create(win.hwnd(), nullptr, 1));
    XBMP* pic = page->GetCtrlByName(L"btn_Pic")->GetImage(0);
    ASSERT_NE(nullptr, pic);
    EXPECT_STREQ(L"img\\pic.png", pic->GetFileName());   // not put behind the layout's folder
    // The file on disk is gone, so a successful load shows that the pixels come from the package.
    // The 40 x 26 below is the size of the picture that was added.
    ASSERT_TRUE(pic->loadBitmap());
    EXPECT_EQ(40, pic->width());
    EXPECT_EQ(26, pic->height());
}

// The reader's rules, read back through CParserXML from small files.
TEST(Layout, ReaderRules)
{
    LayoutDir d;
    // Irregular on purpose of the checks below: mixed-case elements, odd number texts, images and
    // fonts out of order, more item spaces than a group can hold, and a page with no name. The
    // expected values depend on the order of these elements.
    d.Write(L"r.xml", Layout(
        L"<Frame name=\"Tp_R\">"
        L"<ctrlbtn Name=\"upper\" name=\"b1\" id=\"99999999999\" style=\"-2113208320\" left=\" 7\" top=\"-3\" width=\"+5\""
        L" height=\"2x\" sync_type=\"300\">"
        L"<Image0 name=\"a.png\"/><Image2 name=\"c.png\"/><image1 name=\"b.png\"/>"
        L"<Font1 name=\"X\" height=\"1\"/><Font0 name=\"Arial\" height=\"-12\" weight=\"700\" color=\"255\"/>"
        L"</ctrlbtn>"
        L"<CtrlLabel name=\"b2\"><Image1 name=\"x.png\"/><Image0 name=\"y.png\"/>"
        L"<FontNo0 index=\"1\" color=\"-1\" shadow_color=\"16777215\"/><FontNo1 index=\"9\"/></CtrlLabel>"
        L"<CtrlRadio name=\"b3\" item_count=\"4\"><ItemOffset item0=\"1\" item1=\"2\" item2=\"3\" item3=\"4\" item4=\"5\""
        L" item5=\"6\" item6=\"7\" item7=\"8\" item8=\"9\" item9=\"10\"/></CtrlRadio>"
        L"<Image0 name=\"page.png\"/>"
        L"</Frame>"
        L"<Frame style=\"1\"/>"
        L"<Fonts><Font0 name=\"Tahoma\" height=\"-11\"/><Font1 name=\"SimSun\" height=\"-14\" width=\"0\" weight=\"400\"/>"
        L"<Font2 name=\"Arial\" height=\"-10\"/></Fonts>"));
    ComScope com;
    CParserXML p;
    // Starts at -1 so that a value written by Load can be told apart. Load reports 1 although the
    // list holds three fonts, so this is not a count; GetFontCount gives that.
    int fonts = -1;
    ASSERT_EQ(1, p.Load(d.Path(L"r.xml").c_str(), &fonts));
    EXPECT_EQ(1, fonts);
    EXPECT_EQ(2, p.GetFrameCount());
    EXPECT_EQ(3, p.GetFontCount());
    // A page without a name is counted and selected by index only.
    EXPECT_EQ(0, p.SelectFrame(L""));
    EXPECT_EQ(1, p.SelectFrameByIndex(1));
    EXPECT_EQ(0, p.SelectFrameByIndex(2));
    // The calls that follow take no page argument and work on the selected page. Index 1 was
    // selected just above, so Tp_R has to be selected again before its controls are read.
    ASSERT_EQ(1, p.SelectFrame(L"TP_r"));
    CTRL_INFO page;
    ASSERT_EQ(1, p.GetFrameInfo(&page));
    EXPECT_EQ(CTRL_TYPE_FRAME, page.type);
    EXPECT_STREQ(L"page.png", page.images[0]);

    CTRL_INFO b1;
    ASSERT_EQ(1, p.GetCtrlInfoByName(L"B1", &b1));
    // The element is written ctrlbtn in small letters and still gives a button: element names
    // ignore case, while attribute names do not, as the next check shows.
    EXPECT_EQ(CTRL_TYPE_BUTTON, b1.type);
    EXPECT_STREQ(L"b1", b1.name);                     // "Name" is another attribute
    // A negative decimal keeps its 32-bit pattern: -2113208320 + 4294967296 = 2181758976, which is
    // 0x820B0000.
    EXPECT_EQ(0x820B0000u, b1.style);
    // The blank in front of the 7 is skipped.
    EXPECT_EQ(7, b1.rect.left);
    EXPECT_EQ(-3, b1.rect.top);
    EXPECT_EQ(2147483647u, b1.id);                    // beyond 32 bits: the nearest limit
    // The plus sign is accepted, and the right edge is left plus width: 7 + 5 = 12. In the same
    // way the bottom is -3 + 2 = -1.
    EXPECT_EQ(12, b1.rect.right);
    EXPECT_EQ(-1, b1.rect.bottom);                    // "2x" reads 2
    // Only the low byte is kept, so 300 becomes 44.
    EXPECT_EQ(300 & 0xFF, b1.sync_type);
    // Images are taken in sequence. Image0 fills slot 0, Image2 arrives while slot 1 is still open
    // and is dropped, then image1 fills slot 1. Slot 2 stays empty.
    EXPECT_STREQ(L"a.png", b1.images[0]);
    EXPECT_STREQ(L"b.png", b1.images[1]);             // Image2 came too early and is ignored
    EXPECT_STREQ(L"", b1.images[2]);
    EXPECT_STREQ(L"Arial", b1.fonts[0].lfFaceName);   // Font1 before Font0 is ignored
    EXPECT_EQ(-12, b1.fonts[0].lfHeight);
    EXPECT_EQ(700, b1.fonts[0].lfWeight);
    EXPECT_EQ(XCOLOR(255, 0, 0, 255), b1.colors[0]);
    // An absent font attribute repeats the value read before it.
    EXPECT_EQ(-12, b1.fonts[0].lfWidth);
    // The early Font1 is not kept for later either: slot 1 is still blank after Font0 has been
    // read.
    EXPECT_EQ(0, b1.fonts[1].lfHeight);

    CTRL_INFO b2;
    ASSERT_EQ(1, p.GetCtrlInfoByName(L"b2", &b2));
    // Image1 comes first and is dropped, then Image0 is read, so the control ends up with one
    // image.
    EXPECT_STREQ(L"y.png", b2.images[0]);
    EXPECT_STREQ(L"", b2.images[1]);
    // Index 1 is the second entry of the page-independent Fonts list, counting from 0; the colour
    // comes from the FontNo element itself.
    EXPECT_STREQ(L"SimSun", b2.fonts[0].lfFaceName);  // FontNo resolves against the font list
    EXPECT_EQ(-14, b2.fonts[0].lfHeight);
    EXPECT_EQ(XCOLOR(255, 255, 255, 255), b2.colors[0]);   // only the low 24 bits, opaque
    EXPECT_EQ(XCOLOR(255, 255, 255, 255), b2.shadow_colors[0]);
    EXPECT_EQ(0, b2.fonts[1].lfHeight);               // index 9 names no entry

    int spaces[8] = {0};
    CTRL_INFO b3;
    // The reader writes the spaces through this pointer, so the caller must supply room for eight
    // before the call.
    b3.item_offsets = spaces;
    ASSERT_EQ(1, p.GetCtrlInfoByName(L"b3", &b3));
    // The count and the spaces are read independently: four items are declared, yet eight spaces
    // are stored. The limit of eight keeps the ninth and tenth attribute from running past the
    // array.
    EXPECT_EQ(4, b3.item_count);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(i + 1, spaces[i]) << i;             // ten attributes: the first eight

    LOGFONTW lf = {};
    p.GetFont(1, &lf);
    EXPECT_STREQ(L"SimSun", lf.lfFaceName);
    EXPECT_EQ(400, lf.lfWeight);
}

TEST(Layout, InsertCtrlByNameClonesTheTemplate)
{
    MainFixture f;
    CFrameMgr mgr;
    CFrame* page = f.Open(mgr);
    ASSERT_NE(nullptr, page);
    // Taken before the insertions, so the check below does not depend on how many controls the
    // layout has.
    const unsigned before = page->GetCtrlSize();
    CHMICtrlBase* a = page->InsertCtrlByName(L"btn_Row", nullptr, nullptr);
    CHMICtrlBase* b = page->InsertCtrlByName(L"BTN_ROW", nullptr, nullptr);
    ASSERT_NE(nullptr, a);
    ASSERT_NE(nullptr, b);
    EXPECT_NE(a, b);
    EXPECT_EQ(before + 2, page->GetCtrlSize());
    EXPECT_EQ(CTRL_TYPE_BUTTON, b->GetCtrlType());
    // The text is looked up by the control's name, btn_Row, in en.xml; the copy gets it just as a
    // control loaded with the page does.
    EXPECT_STREQ(L"Row", b->GetText());
    EXPECT_STREQ(L"row", b->GetCtrlTrackData());
    RECT ra = a->GetCtrlRect(), rb = b->GetCtrlRect();
    // Both copies lie on the template's rectangle, one on top of the other. Code that inserts rows
    // has to place them itself when it passes no position.
    EXPECT_TRUE(EqualRect(&ra, &rb));
    EXPECT_EQ(a->GetColor(0), b->GetColor(0));
    EXPECT_EQ(a->GetFont(0), b->GetFont(0));          // one cached font
    // Into a container; a name the page lacks gives nothing.
    CHMICtrlContainer* bar = static_cast<CHMICtrlContainer*>(page->GetCtrlByName(L"rs_Tree"));
    EXPECT_EQ(nullptr, page->InsertCtrlByName(L"btn_Missing", nullptr, nullptr));
    // By index: the page element's child that holds btn_OK.
    CParserBase* reader = mgr.GetParser();
    // GetCtrlCount and GetCtrlInfo refer to the selected page, so the selection has to come before
    // the search.
    ASSERT_EQ(1, reader->SelectFrame(L"Tp_Main"));
    int okIndex = -1;
    for (int i = 0; i < reader->GetCtrlCount() && okIndex < 0; ++i) {
        CTRL_INFO info;
        // A child that gives no control record is passed over but still uses up its index, so the
        // index has to come from this loop rather than from a count of controls.
        if (reader->GetCtrlInfo(i, &info) && wcscmp(info.name, L"btn_OK") == 0)
            okIndex = i;
    }
    ASSERT_GE(okIndex, 0);
    CHMICtrlBase* c = page->InsertCtrlByIndex(okIndex, nullptr, nullptr);
    ASSERT_NE(nullptr, c);
    // The page now holds two controls named btn_OK; inserting by index does not refuse a name
    // already in use.
    EXPECT_STREQ(L"btn_OK", c->GetCtrlName());
    EXPECT_EQ(nullptr, page->InsertCtrlByIndex(999, nullptr, nullptr));
    // The bar keeps its two layout buttons: the insertions above went to the page.
    EXPECT_EQ(2u, bar->GetCtrlSize());
}

TEST(Layout, SaveThenReloadGivesEqualRecords)
{
    MainFixture f;
    CFrameMgr mgr;
    CFrame* page = f.Open(mgr);
    ASSERT_NE(nullptr, page);
    // Open created Tp_Main alone. Tp_Other is created before saving because lb_Other is among the
    // controls compared below.
    mgr.GetFrameByName(L"Tp_Other")->Create(page);
    // Beside the layout, so image names come back relative to it.
    const std::wstring first = f.d.Path(L"first.xml"), second = f.d.Path(L"second.xml");
    ASSERT_EQ(1, mgr.SaveFile(first.c_str()));

    std::string text;
    ASSERT_TRUE(testsupport::ReadFileBytes(first, &text));
    EXPECT_NE(std::string::npos, text.find("<?xml version=\"1.0\" encoding=\"UTF-8\"?>")) << text.substr(0, 80);
    EXPECT_NE(std::string::npos, text.find("<FrameMgr version=\"1.6\">"));

    // The saved file against the original: every control with its record.
    std::vector<LayoutCore::Record> orig = ReadAll(f.d.Path(L"main.xml"));
    std::vector<LayoutCore::Record> saved = ReadAll(first);
    // Returns the first record with exactly this name, or null. The pointer refers into the
    // vector, so the vector must not grow while it is in use.
    auto find = [](const std::vector<LayoutCore::Record>& v, const wchar_t* name) -> const LayoutCore::Record* {
        for (auto& r : v)
            if (wcscmp(r.name, name) == 0)
                return &r;
        return nullptr;
    };
    for (const wchar_t* name : {L"Rect_Back", L"btn_OK", L"btn_Pic", L"lb_Title", L"ed_Name", L"rd_Mode",
                                L"sl_Volume", L"sb_List", L"rs_Tree", L"lb_Other"}) {
        const LayoutCore::Record* o = find(orig, name);
        const LayoutCore::Record* s = find(saved, name);
        ASSERT_NE(nullptr, o) << Utf8(name);
        ASSERT_NE(nullptr, s) << Utf8(name);
        EXPECT_EQ(o->type, s->type) << Utf8(name);
        EXPECT_EQ(o->id, s->id) << Utf8(name);
        EXPECT_EQ(o->left, s->left) << Utf8(name);
        EXPECT_EQ(o->top, s->top) << Utf8(name);
        EXPECT_EQ(o->right, s->right) << Utf8(name);
        EXPECT_EQ(o->bottom, s->bottom) << Utf8(name);
        EXPECT_EQ(o->text_enabled, s->text_enabled) << Utf8(name);
        EXPECT_EQ(o->action, s->action) << Utf8(name);
        EXPECT_STREQ(o->target, s->target);
        // Equal names mean the saver took the layout's folder off again: btn.png has to come back
        // as btn.png, not as a full path.
        EXPECT_STREQ(o->images[0], s->images[0]) << Utf8(name);   // relative to the layout again
        EXPECT_EQ(o->item_count, s->item_count);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(o->margins[i], s->margins[i]);
        if (o->text_enabled) {
            EXPECT_EQ(o->fonts[0].height, s->fonts[0].height) << Utf8(name);
        }
    }
    const LayoutCore::Record* radio = find(saved, L"rd_Mode");
    // The single spaces come back, not their running sums, which would be 5, 11 and 18. Sums in
    // the file would push the items further apart at each reload.
    EXPECT_EQ(5, radio->item_offsets[0]);
    EXPECT_EQ(6, radio->item_offsets[1]);
    EXPECT_EQ(7, radio->item_offsets[2]);

    // Loading the saved file and saving again writes the same records.
    CFrameMgr again;
    ASSERT_EQ(1, again.LoadFile(first.c_str(), nullptr));
    PageWindow win2(320, 200);
    // Both pages are created before the second save, as they were before the first, so the two
    // files are written from the same state.
    for (int i = 0; i < again.GetFrameSize(); ++i)
        again.GetFrameByIndex(i)->Create(win2.hwnd(), nullptr, 1);
    ASSERT_EQ(1, again.SaveFile(second.c_str()));
    std::vector<LayoutCore::Record> resaved = ReadAll(second);
    // ASSERT, since the loop indexes both lists with one counter. Here whole records are compared
    // in file order, a stricter check than the chosen members above.
    ASSERT_EQ(saved.size(), resaved.size());
    for (size_t i = 0; i < saved.size(); ++i)
        EXPECT_TRUE(saved[i] == resaved[i]) << Utf8(saved[i].name);
}

TEST(Layout, LanguageSwitchReTextsButtonsAndLabels)
{
    MainFixture f;
    CFrameMgr mgr;
    CFrame* page = f.Open(mgr);
    ASSERT_NE(nullptr, page);
    // The pointers are fetched once and used after the switch: a language change updates the
    // existing controls and does not rebuild them.
    CHMICtrlBase* ok = page->GetCtrlByName(L"btn_OK");
    CHMICtrlBase* title = page->GetCtrlByName(L"lb_Title");
    EXPECT_STREQ(L"OK", ok->GetText());
    ASSERT_TRUE(mgr.ResetLangFile(f.d.Path(L"zh.xml").c_str()));
    EXPECT_STREQ(L"\u786E\u5B9A", ok->GetText());
    EXPECT_STREQ(L"\u8F66\u8F86", title->GetText());
    // The old language is gone: a key only it had gives the empty text.
    EXPECT_STREQ(L"", mgr.GetLangStrByKey(L"btn_Row"));
    // The key is written in capitals here and still finds btn_OK, so keys ignore case. The literal
    // holds the same two characters as the escapes above.
    EXPECT_STREQ(L"确定", mgr.GetLangStrByKey(L"BTN_OK"));
    // A file that does not load changes nothing.
    EXPECT_FALSE(mgr.ResetLangFile(f.d.Path(L"missing.xml").c_str()));
    EXPECT_STREQ(L"\u786E\u5B9A", ok->GetText());

    // A language with its own font list: the controls' fonts follow it.
    f.d.Write(L"main2.xml", Layout(
        L"<Frame name=\"Tp_F\"><CtrlBtn name=\"btn_F\" style=\"3\" width=\"50\" height=\"20\" text_enabled=\"1\">"
        L"<FontNo0 index=\"0\" color=\"255\"/></CtrlBtn></Frame>"
        L"<Fonts><Font0 name=\"Tahoma\" height=\"-11\" width=\"0\" weight=\"400\" underlined=\"0\" italic=\"0\"/></Fonts>"));
    f.d.Write(L"big.xml", Lang(L"<res keyname=\"btn_F\" value=\"Big\"/><Fonts><Font0 name=\"Arial\" height=\"-20\""
                               L" width=\"0\" weight=\"700\" underlined=\"0\" italic=\"0\"/></Fonts>"));
    CFrameMgr fm;
    // en.xml brings no font list, so index 0 refers to the layout's own entry, Tahoma at -11.
    ASSERT_EQ(1, fm.LoadFile(f.d.Path(L"main2.xml").c_str(), f.d.Path(L"en.xml").c_str()));
    PageWindow win(100, 40);
    CFrame* fp = fm.GetFrameByIndex(0);
    ASSERT_EQ(1, fp->Create(win.hwnd(), nullptr, 1));
    CHMICtrlBase* btn = fp->GetCtrlByName(L"btn_F");
    ASSERT_NE(nullptr, btn);
    ASSERT_NE(nullptr, btn->GetFont(0));
    LOGFONTW lf = {};
    btn->GetFont(0)->GetLOGFONT(lf);
    EXPECT_EQ(-11, lf.lfHeight);
    // Kept just to compare addresses. The language switch may delete this font, so it must not be
    // used through this pointer afterwards.
    XFONT* oldFont = btn->GetFont(0);
    ASSERT_TRUE(fm.ResetLangFile(f.d.Path(L"big.xml").c_str()));
    EXPECT_STREQ(L"Big", btn->GetText());
    ASSERT_NE(nullptr, btn->GetFont(0));
    btn->GetFont(0)->GetLOGFONT(lf);
    // The control's index 0 now refers to the language's list, giving Arial at -20. The colour
    // belongs to the control's FontNo element and stays red through the switch.
    EXPECT_EQ(-20, lf.lfHeight);
    EXPECT_STREQ(L"Arial", lf.lfFaceName);
    EXPECT_EQ(XCOLOR(255, 0, 0, 255), btn->GetColor(0));
    // The replaced font went back to the cache, which deleted it.
    LOGFONTW tahoma = {};
    // Built to match the layout's font entry member by member, the rest being zero. The lookup
    // finds cached fonts without making new ones, so null means that the entry is gone.
    tahoma.lfHeight = -11;
    tahoma.lfWeight = 400;
    wcscpy(tahoma.lfFaceName, L"Tahoma");
    EXPECT_EQ(nullptr, fm.GetLibFont().GetFont(tahoma));
    EXPECT_NE(oldFont, btn->GetFont(0));
    EXPECT_EQ(1u, fm.GetLanguageFontCount());
}

// Broken layouts load what they can, refuse the rest with a trace line, and never crash.
TEST(Layout, BrokenLayoutsLoadWhatTheyCan)
{
    LayoutDir d;
    // The settings file names the log that the trace writes. It has to exist before InitInFolder
    // reads the folder, and the trace has to run before LoadFile, or the messages checked at the
    // end would be missed.
    ASSERT_TRUE(testsupport::WriteFileBytes(d.Path(L"WDBG.INI"), "trace.log\r\n"));
    CTraceStream& trace = CTraceStream::Instance();
    trace.InitInFolder(d.dir.path().c_str());
    // Longer than the control's name field, so the reader has to cut it.
    const std::wstring longName(400, L'n');
    d.Write(L"broken.xml", Layout(
        L"<Frame name=\"Tp_B\" colour=\"red\">"
        L"<CtrlFoo name=\"x_Unknown\" left=\"1\"/>"
        L"<CtrlTree name=\"tr_NoTemplate\" style=\"3\" width=\"10\" height=\"10\"/>"
        L"<CtrlBtn name=\"" + longName + L"\" track=\"" + std::wstring(100, L't') + L"\" width=\"10\" height=\"10\">"
        L"<Action action=\"3\" target=\"" + std::wstring(300, L'a') + L"\"/><Image0 name=\"" +
        std::wstring(300, L'i') + L"\"/></CtrlBtn>"
        L"<CtrlRadio name=\"rd_Many\" style=\"3\" width=\"20\" height=\"10\" item_count=\"20\"><ItemOffset " +
        [] { std::wstring s; for (int i = 0; i < 20; ++i) s += L"item" + std::to_wstring(i) + L"=\"1\" "; return s; }() +
        L"/></CtrlRadio>"
        L"<CtrlLabel name=\"lb_Fine\" style=\"3\" width=\"30\" height=\"10\"/>"
        L"<Action action=\"2\" target=\"Tp_Missing\"/>"
        L"</Frame>"));
    CFrameMgr mgr;
    // Unknown elements, unknown attributes and texts that are too long do not make the load fail;
    // refusal is for files that cannot be parsed.
    ASSERT_EQ(1, mgr.LoadFile(d.Path(L"broken.xml").c_str(), nullptr));
    PageWindow win(200, 100);
    CFrame* page = mgr.GetFrameByIndex(0);
    ASSERT_EQ(1, page->Create(win.hwnd(), nullptr, 1));
    // Built: the tree (without a template it adds nothing), the button (name
    // and texts cut and terminated), the radio group (eight items), the label.
    // Not built: the unknown kind.
    EXPECT_EQ(4u, page->GetCtrlSize());
    CHMICtrlTree* tree = static_cast<CHMICtrlTree*>(page->GetCtrlByName(L"tr_NoTemplate"));
    ASSERT_NE(nullptr, tree);
    EXPECT_EQ(CTRL_TYPE_TREE, tree->GetCtrlType());
    // Items of a tree are made from a template, and this tree has none, so adding one gives null.
    EXPECT_EQ(nullptr, tree->AddItem(L"a", L"A", nullptr, nullptr, 1, 1, 1));
    // Fetched by position because its name was cut. The skipped CtrlFoo takes no position, so the
    // tree is 0 and the button is 1.
    CHMICtrlBase* btn = page->GetAt(1);
    ASSERT_NE(nullptr, btn);
    // 400 characters go into a field of 260: 259 remain and one place is for the terminator. The
    // 300-character target is cut the same way, and the track text goes from 100 to 29.
    EXPECT_EQ(259u, wcslen(btn->GetCtrlName()));
    EXPECT_EQ(29u, wcslen(btn->GetCtrlTrackData()));
    EXPECT_EQ(259u, wcslen(btn->GetActionInfo()->target));
    CHMIRadioCtrl* radio = static_cast<CHMIRadioCtrl*>(page->GetCtrlByName(L"rd_Many"));
    ASSERT_NE(nullptr, radio);
    // The file asks for 20 items with 20 spaces; both are held to the eight that a record has room
    // for.
    EXPECT_EQ(8, radio->GetItemCount());
    EXPECT_NE(nullptr, page->GetCtrlByName(L"lb_Fine"));
    // A page the layout lacks is not found; an action to it does nothing.
    EXPECT_EQ(nullptr, mgr.GetFrameByName(L"Tp_Missing"));
    // The same action and animation numbers as btn_OK in the main layout, but aimed at a page that
    // does not exist.
    Action_Info go = {2, 101, L"Tp_Missing"};
    mgr.TriggerAction(page, &go);
    // A page object can be made for a name the layout lacks; InitCtrl is where the failure shows,
    // as 0.
    CFrame missing(&mgr, L"Tp_Missing");
    EXPECT_EQ(0, missing.InitCtrl());
    InvalidateRect(win.hwnd(), nullptr, FALSE);
    UpdateWindow(win.hwnd());
    ASSERT_TRUE(testsupport::PumpPosted());
    // Closed before the log is read back, so that what was traced is in the file.
    trace.Close();

    std::string raw;
    testsupport::ReadFileBytes(d.Path(L"trace.log"), &raw);
    // The log is read as 16-bit characters after its first two bytes. The size test keeps the
    // subtraction from wrapping round on an empty file, and the division drops an odd last byte.
    std::wstring text = raw.size() > 2 ? std::wstring(reinterpret_cast<const wchar_t*>(raw.data() + 2),
                                                      (raw.size() - 2) / 2)
                                       : std::wstring();
    // Matched as parts of the text, so whatever else a trace line carries does not matter.
    for (const wchar_t* want : {L"<CtrlFoo name=\"x_Unknown\"> is no control: skipped",
                                L"unknown attribute colour skipped",
                                L"item_count 20 clamped", L"longer than its field: cut"})
        EXPECT_NE(std::wstring::npos, text.find(want)) << Utf8(want);
}

// The factory's rules on hand-made records.
TEST(Layout, FactoryRecords)
{
    CtrlPage p(240, 160);
    LayoutDir d;
    // Image names in hand-made records are full paths, as no layout folder is there to complete
    // them. back1.png and back2.png appear in no record; they lie beside back.png for the
    // Rect_Back case.
    for (const wchar_t* n : {L"back.png", L"back1.png", L"back2.png", L"a.png", L"c.png"})
        ASSERT_TRUE(testsupport::WriteFileBytes(d.Path(n), SolidPng(4, 4, 10, 20, 30)));
    // Gives a visible, enabled record of 80 x 20 at the origin; each case then changes just what
    // it is about. The name is copied without a length check, so keep it short.
    auto rec = [&](int type, const wchar_t* name) {
        CTRL_INFO r;
        r.type = type;
        wcscpy(r.name, name);
        r.style = kOn;
        SetRect(&r.rect, 0, 0, 80, 20);
        return r;
    };
    auto path = [&](const wchar_t* n) { return d.Path(n); };

    // Type 0 names no control, and the factory answers with null instead of a default kind.
    CTRL_INFO none = rec(0, L"none");
    EXPECT_EQ(nullptr, p.page->InsertCtrl(&none, nullptr, nullptr));

    CTRL_INFO btn = rec(CTRL_TYPE_BUTTON, L"btn");
    wcscpy(btn.images[0], path(L"a.png").c_str());
    // Slot 1 is left empty on purpose of the next checks: a button keeps the gap, with c.png
    // staying in slot 2, and has eight slots however many are filled.
    wcscpy(btn.images[2], path(L"c.png").c_str());
    CHMICtrlBase* b = p.page->InsertCtrl(&btn, nullptr, nullptr);
    ASSERT_NE(nullptr, b);
    EXPECT_EQ(8, b->GetImageCount());
    EXPECT_NE(nullptr, b->GetImage(0));
    EXPECT_EQ(nullptr, b->GetImage(1));
    EXPECT_NE(nullptr, b->GetImage(2));
    for (int i = 3; i < 8; ++i)
        EXPECT_EQ(nullptr, b->GetImage(i));

    CTRL_INFO edit = rec(CTRL_TYPE_EDIT, L"ed");
    wcscpy(edit.images[0], path(L"a.png").c_str());
    // The same gap as for the button, but an edit counts images up to the first empty slot, so
    // c.png is not taken and the count is 1.
    wcscpy(edit.images[2], path(L"c.png").c_str());
    EXPECT_EQ(1, p.page->InsertCtrl(&edit, nullptr, nullptr)->GetImageCount());

    CTRL_INFO back = rec(CTRL_TYPE_RECT, L"Rect_Back");
    wcscpy(back.images[0], path(L"back.png").c_str());
    // The record names one image and the control has three, matching back.png and its two numbered
    // neighbours on disk.
    EXPECT_EQ(3, p.page->InsertCtrl(&back, nullptr, nullptr)->GetImageCount());

    int spaces[8] = {5, 6, 7};
    CTRL_INFO h = rec(CTRL_TYPE_RADIO, L"rd_H");
    // One item is 80 wide here and the group starts at 10. Item 1 lies 80 + 5 + 6 = 91 further on,
    // item 2 lies 160 + 5 + 6 + 7 = 178 further on.
    SetRect(&h.rect, 10, 10, 90, 30);
    h.item_count = 3;
    h.item_offsets = spaces;
    CHMIRadioCtrl* hr = static_cast<CHMIRadioCtrl*>(p.page->InsertCtrl(&h, nullptr, nullptr));
    ASSERT_EQ(3, hr->GetItemCount());
    EXPECT_EQ(10 + 5, hr->GetItem(0).rect.left);
    EXPECT_EQ(10 + 91, hr->GetItem(1).rect.left);
    EXPECT_EQ(10 + 178, hr->GetItem(2).rect.left);
    CTRL_INFO v = rec(CTRL_TYPE_RADIO, L"rd_V");
    // This flag stacks the items downwards. With one common space of 10 and a height of 20, item 2
    // starts at 2 x 20 + 2 x 10 = 60, so no space is put before the first item.
    v.style |= 0x800;
    SetRect(&v.rect, 0, 0, 50, 20);
    v.item_count = 3;
    v.item_offset = 10;
    CHMIRadioCtrl* vr = static_cast<CHMIRadioCtrl*>(p.page->InsertCtrl(&v, nullptr, nullptr));
    EXPECT_EQ(60, vr->GetItem(2).rect.top);
    // The spaces of the items come back into a record.
    CTRL_INFO back2;
    int got[8] = {0};
    // As with the reader, the caller provides the array that receives the spaces.
    back2.item_offsets = got;
    CFrame::CtrlBase2CtrlInfo(hr, &back2);
    EXPECT_EQ(3, back2.item_count);
    // The item's own space, not the sum of 18 that its position contains.
    EXPECT_EQ(7, got[2]);

    // A page record changes the page and is inserted nowhere.
    const unsigned count = p.page->GetCtrlSize();
    CTRL_INFO self = rec(CTRL_TYPE_FRAME, L"Tp_Self");
    self.ex_Style = 0x20;
    // The page itself is returned, so a caller must not treat the result as a new child.
    EXPECT_EQ(p.page, p.page->InsertCtrl(&self, nullptr, nullptr));
    EXPECT_EQ(count, p.page->GetCtrlSize());
    // With ex-style 0x20 the page takes no tooltip.
    CTRL_INFO tip = rec(CTRL_TYPE_TOOLTIP, L"tip");
    // Depends on the page record just above having set the ex-style; the order of these two cases
    // matters.
    EXPECT_EQ(nullptr, p.page->InsertCtrl(&tip, nullptr, nullptr));

    // A template page's record carries only the common members.
    CTRL_INFO tmpl = rec(CTRL_TYPE_FRAMETEMPLATE, L"Tp_T");
    tmpl.id = (UINT)FRAME_TEMPLATE_ID;
    CHMICtrlBase* t = p.page->InsertCtrl(&tmpl, nullptr, nullptr);
    ASSERT_NE(nullptr, t);
    // Text is switched on so that the 0 below means something: the record leaves this member out
    // although the control has it set.
    t->EnableText(1);
    CTRL_INFO tr;
    CFrame::CtrlBase2CtrlInfo(t, &tr);
    EXPECT_EQ(CTRL_TYPE_FRAMETEMPLATE, tr.type);
    EXPECT_STREQ(L"Tp_T", tr.name);
    EXPECT_EQ(0, tr.text_enabled);
}

// The image's horizontal expansion width and frame width.
TEST(ImageExpand, ExpansionWidthAndFrameWidth)
{
    // A 9 x 4 image: three columns red, three green, three blue.
    std::vector<uint8_t> px;
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 9; ++x) {
            // Integer division picks the band: x = 4 gives 1, which is green. Pixels go in row by
            // row with four bytes each, alpha last.
            const uint8_t c[3][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}};
            px.insert(px.end(), {c[x / 3][0], c[x / 3][1], c[x / 3][2], 255});
        }
    testsupport::TempDir dir;
    ASSERT_TRUE(testsupport::WriteFileBytes(dir.file(L"rgb.png"), MakePng(9, 4, 6, 8, px)));
    XBMP img;
    img.setBitmapFile(dir.file(L"rgb.png").c_str(), 0, 0, 0);
    img.SetStretchType(2);
    ASSERT_TRUE(img.loadBitmap());

    // Reads the second row, which is as good as another because the bands run the full height. A
    // dot stands for a colour that is none of the three, such as the untouched surface.
    auto colourAt = [](const DibSurface& s, int x) {
        const auto p = s.At(x, 1);
        const XCOLOR c(p.r, p.g, p.b);
        return Near(c, XCOLOR(255, 0, 0)) ? 'r' : Near(c, XCOLOR(0, 255, 0)) ? 'g'
             : Near(c, XCOLOR(0, 0, 255)) ? 'b' : '.';
    };
    auto row = [&](const DibSurface& s, int n) {
        std::string out;
        for (int x = 0; x < n; ++x)
            out += colourAt(s, x);
        return out;
    };
    {
        // Expanded to 30: the ends stay three wide, the middle fills 24.
        DibSurface s(40, 4);
        img.SetHoriExpandWidth(30);
        img.draw_X(&s.xdc, 0, 0, 0, 0, 30, 4);
        // 3 + 24 + 3 columns make the 30, and the last ten of the 40 are left undrawn.
        EXPECT_EQ("rrr" + std::string(24, 'g') + "bbb" + std::string(10, '.'), row(s, 40));
    }
    {
        // A window of the expanded picture: columns 20 to 29 drawn at x = 5.
        DibSurface s(20, 4);
        // The width of 30 set in the block above still applies. In the expanded picture green runs
        // from 3 to 26 and blue from 27 to 29, so columns 20 to 29 are seven green and three blue.
        img.draw_X(&s.xdc, 5, 0, 20, 0, 10, 4);
        EXPECT_EQ(".....gggggggbbb.....", row(s, 20));
        // The width stays with the image until it is changed; without this reset the next block
        // would draw an expanded picture.
        img.SetHoriExpandWidth(0);
    }
    {
        // Without expansion the image is drawn as it is; a frame width stops it.
        DibSurface s(12, 4);
        img.draw_X(&s.xdc, 0, 0, 0, 0, 9, 4);
        EXPECT_EQ("rrrgggbbb...", row(s, 12));
        DibSurface f(12, 4);
        // Five of the nine columns are drawn, three red and two green, though the call asks for
        // nine.
        img.SetFrameWidth(5);
        img.draw_X(&f.xdc, 0, 0, 0, 0, 9, 4);
        EXPECT_EQ("rrrgg.......", row(f, 12));
        img.SetFrameWidth(0);
    }
}

// A button's background image follows the button's width; the shared image
// keeps no width afterwards.
TEST(ImageExpand, ButtonExpandsItsBackgroundImage)
{
    // Three bands of ten columns, so each end is ten wide and a sample in its middle is clear of
    // the band edges.
    std::vector<uint8_t> px;
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 30; ++x)
            px.insert(px.end(), {(uint8_t)(x < 10 ? 255 : 0), (uint8_t)(x >= 10 && x < 20 ? 255 : 0),
                                 (uint8_t)(x >= 20 ? 255 : 0), 255});
    testsupport::TempDir dir;
    ASSERT_TRUE(testsupport::WriteFileBytes(dir.file(L"bk.png"), MakePng(30, 20, 6, 8, px)));
    // Declared before the page, so the image outlives the page and the button that draws it.
    std::unique_ptr<XBMP> img(new XBMP());
    img->setBitmapFile(dir.file(L"bk.png").c_str(), 0, 0, 0);
    CtrlPage p(240, 60);
    CHMICtrlBtn* b = new CHMICtrlBtn();
    // 120 wide, four times the image. With ends of ten columns, red covers 10 to 19, green 20 to
    // 119 and blue 120 to 129; the samples at 15, 70 and 125 fall inside them. Unexpanded, the
    // image would end at 40.
    RECT rc = {10, 10, 130, 30};
    b->Create(p.win.hwnd(), 1, kOn, &rc, 2, 3);
    b->SetImage(img.get());
    p.Add(b);
    p.Snap();
    EXPECT_TRUE(Near(XCOLOR(255, 0, 0), p.At(15, 20)));
    EXPECT_TRUE(Near(XCOLOR(0, 255, 0), p.At(70, 20)));   // the middle covers the width
    EXPECT_TRUE(Near(XCOLOR(0, 0, 255), p.At(125, 20)));
    // An expansion width left behind would change how the next user of the same image draws it.
    EXPECT_EQ(0, img->GetHoriExpandWidth());
    p.page->RemoveCtrl(b);
}

}  // namespace
