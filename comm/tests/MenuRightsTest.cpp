// Menu rights download: packs (commands 54/55), the menu XML, the CMenuRight
// tree and its replacement while other threads read it.
#include "TerminalTestSession.h"

#include "menu/MenuData.h"

#include <atomic>
#include <thread>

namespace {

// The pack starts with two ints in native byte order, the total at offset 0 and the zero-based
// pack number at offset 4. The piece follows without a length or terminator, so its size comes
// from the frame.
Bytes MenuPack(int total, int number, const std::string& piece)
{
    Bytes p(8);
    memcpy(p.data(), &total, 4);
    memcpy(p.data() + 4, &number, 4);
    p.insert(p.end(), piece.begin(), piece.end());
    return p;
}

// ASSERT needs a void function and leaves only this helper, so a test goes on after a refused
// frame.
void Feed54(CTerminalSession& s, int subCode, const Bytes& payload)
{
    Bytes f = Frame(54, subCode, payload);
    ASSERT_TRUE(s.DispatchTerminalFrame(f.data(), (int)f.size()));
}

// Names in the system code page (936): "\xB3\xB5\xC1\xBE" is 车辆.
const std::string kMenuXml =
    "<?xml version=\"1.0\" encoding=\"gb2312\"?>\r\n<Client><Other/><MenuSet>"
    "<MN RID=\"1\" PID=\"0\" RN=\"\xB3\xB5\xC1\xBE\" RU=\"/mon\" RC=\"MON\" TU=\"t1\" PL=\"3\"/>"
    "<MN RID=\"2\" PID=\"1\" RN=\"Track\" RU=\"/trk\" RC=\"TRK\" PL=\"1\"/>"
    "<Skip RID=\"9\"/>"
    "<MN RID=\"3\" PID=\"99\" RN=\"Orphan\" RC=\"ORP\" PL=\"2\"/>"
    "<MN RID=\"2\" PID=\"0\" RN=\"Duplicate\" RC=\"DUP\"/>"
    "<MN RID=\"4\" PID=\"4\" RN=\"Self\" RC=\"SELF\"/>"
    "<MN RID=\"5\" PID=\"6\" RN=\"A\" RC=\"A\"/>"
    "<MN RID=\"6\" PID=\"5\" RN=\"B\" RC=\"B\"/>"
    "</MenuSet><OptSet><Opt RID=\"2\" OC=\"add\" Url=\"/trk/add\"/><Opt RID=\"42\" OC=\"x\"/></OptSet></Client>";

// The step is rounded up so that the packs cover the whole text: 7 bytes in 3 packs give a step of
// 3 and pieces of 3, 3 and 1. Pack 0 goes out last and completes the set. The text must not be
// much shorter than the pack count, because substr throws once i * step passes its end.
void FeedWhole(CTerminalSession& s, const std::string& xml, int packs)
{
    size_t step = (xml.size() + packs - 1) / packs;
    for (int i = packs - 1; i >= 0; --i) Feed54(s, 0, MenuPack(packs, i, xml.substr(i * step, step)));
}

// Lists one level in list order, so a comparison checks the order of the siblings as well as their
// ids.
std::vector<int> Ids(std::list<CMenuRight*>* list)
{
    std::vector<int> out;
    for (CMenuRight* m : *list) out.push_back(m->GetMenuRight()->nMenuID);
    return out;
}

}  // namespace

typedef TerminalFixture MenuRights;

TEST_F(MenuRights, PacksOutOfOrderJoinAndBuildTheTree)
{
    CTerminalSession s;
    // The division rounds down, and the third piece runs to the end of the text to take the
    // remainder.
    size_t third = kMenuXml.size() / 3;
    std::string piece[3] = {kMenuXml.substr(0, third), kMenuXml.substr(third, third), kMenuXml.substr(2 * third)};
    Feed54(s, 0, MenuPack(3, 2, piece[2]));
    Feed54(s, 0, MenuPack(3, 0, piece[0]));
    EXPECT_EQ(1, s.GetRemainMenuCount());
    EXPECT_TRUE(s.menuResults.empty());
    Feed54(s, 0, MenuPack(3, 1, piece[1]));

    EXPECT_EQ(kMenuXml, s.completedMenu);
    EXPECT_EQ(std::vector<int>{1}, s.menuResults);
    EXPECT_EQ(1, s.IsCompletedDownMenu());

    // Duplicate id: the first is kept. Self-parented and cyclic ids stay at
    // the top; an unknown parent leaves the menu at the top.
    EXPECT_EQ((std::vector<int>{1, 3, 4, 6}), Ids(s.GetAllMenuTree()));
    // Menu 2 hangs under 1. Menus 5 and 6 name each other as parent: 5 goes under 6, and 6 stays
    // at the top, so the loop is not closed.
    CMenuRight* m1 = s.FindMenuNode(1);
    CMenuRight* m2 = s.FindMenuNode(2);
    ASSERT_TRUE(m1 && m2);
    EXPECT_STREQ("Track", m2->GetMenuRight()->szName);
    EXPECT_STREQ("\xB3\xB5\xC1\xBE", m1->GetMenuRight()->szName);
    EXPECT_STREQ("/mon", m1->GetMenuRight()->szURL);
    EXPECT_STREQ("t1", m1->GetMenuRight()->szURL2);
    EXPECT_STREQ("MON", m1->GetMenuRight()->szRightCode);
    EXPECT_EQ(3, m1->GetMenuRight()->nLevel);
    EXPECT_EQ(1, m1->GetMenuRight()->byLevelAbove2);
    // Menu 3 has PL 2 and menu 1 has PL 3, so the flag is set only strictly above 2.
    EXPECT_EQ(0, s.FindMenuNode(3)->GetMenuRight()->byLevelAbove2);
    EXPECT_EQ(std::vector<int>{2}, Ids(m1->GetSubMenuList()));
    EXPECT_EQ(std::vector<int>{5}, Ids(s.FindMenuNode(6)->GetSubMenuList()));
    EXPECT_TRUE(s.FindMenuNode(4)->GetSubMenuList()->empty());
    // The XML says "add", so this match ignores case.
    EXPECT_TRUE(m2->FindOperatorPower("ADD"));

    // The return value 0 is the call's status, and the answer comes through the pointer. Starting
    // at -1 shows that the 1 was really written.
    BSTR opt = SysAllocString(L"add");
    int has = -1;
    EXPECT_EQ(0, s.CheckLoginPower(2, opt, &has));
    EXPECT_EQ(1, has);
    SysFreeString(opt);

    std::string dump;
    ASSERT_TRUE(testsupport::ReadFileBytes(L"MenuXML.log", &dump));
    EXPECT_NE(std::string::npos, dump.find("RightID : 2,Name=Track,ParentID=1,RightCode:TRK\r\n"));
    DeleteFileW(L"MenuXML.log");
    s.OutPutMenuTree(s.GetAllMenuTree(), "");   // a finite walk
}

TEST_F(MenuRights, AnalysisResultsAndRefusals)
{
    CTerminalSession s;
    // A good tree goes in first, so that the first case below has rights to lose.
    FeedWhole(s, kMenuXml, 2);
    ASSERT_NE(nullptr, s.FindMenuNode(1));

    // The state is checked twice for each case: as the one result reported and as the value the
    // session keeps afterwards.
    struct Case
    {
        const char* name;
        std::string xml;
        int state;
    } cases[] = {
        {"Client without MenuSet: no rights", "<Client><OptSet/></Client>", -1},
        {"no MenuSet, no Client", "<Root><Other/></Root>", 0},
        {"not XML", "<Client><MenuSet>", 0},
    };
    for (const Case& c : cases)
    {
        s.menuResults.clear();
        FeedWhole(s, c.xml, 1);
        EXPECT_EQ(std::vector<int>{c.state}, s.menuResults) << c.name;
        EXPECT_EQ(c.state, s.IsCompletedDownMenu()) << c.name;
        EXPECT_EQ(nullptr, s.FindMenuNode(1)) << c.name << ": the previous rights are gone";
        EXPECT_EQ(0, s.GetTotalDownMenuPackCount()) << c.name << ": packs dropped";
    }

    // Sub-code 1 needs no payload. It reports -2, a state apart from the -1 and 0 of the analysis.
    s.menuResults.clear();
    Feed54(s, 1, {});
    EXPECT_EQ(std::vector<int>{-2}, s.menuResults);
    EXPECT_EQ(-2, s.IsCompletedDownMenu());

    // Totals that cannot be right allocate nothing and analyse nothing.
    s.menuResults.clear();
    for (int total : {0, -1, 1 << 30})
    {
        Feed54(s, 0, MenuPack(total, 0, "<x/>"));
        EXPECT_EQ(0, s.GetTotalDownMenuPackCount()) << total;
    }
    Feed54(s, 0, Bytes(7, 1));   // shorter than the pack header
    EXPECT_TRUE(s.menuResults.empty());

    // A changed total drops what was collected; bad numbers and empty
    // pieces are ignored.
    Feed54(s, 0, MenuPack(2, 0, "<Client>"));
    // The pack that brings the new total is itself kept: one of three is present, so two remain.
    Feed54(s, 0, MenuPack(3, 1, "<MenuSet/>"));
    EXPECT_EQ(3, s.GetTotalDownMenuPackCount());
    EXPECT_EQ(2, s.GetRemainMenuCount());
    // Valid numbers for a total of 3 are 0 to 2, so 3 is one past the end. The empty piece for
    // pack 0 must not count as received, or the join would run without its text.
    Feed54(s, 0, MenuPack(3, 3, "x"));
    Feed54(s, 0, MenuPack(3, -1, "x"));
    Feed54(s, 0, MenuPack(3, 0, ""));
    EXPECT_EQ(2, s.GetRemainMenuCount());
    // The joined text has a MenuSet without menus. That is a success with an empty tree, unlike
    // the -1 for a Client that has no MenuSet at all.
    Feed54(s, 0, MenuPack(3, 0, "<Client>"));
    Feed54(s, 0, MenuPack(3, 2, "</Client>"));
    EXPECT_EQ(std::vector<int>{1}, s.menuResults);
    EXPECT_TRUE(s.GetAllMenuTree()->empty());
    DeleteFileW(L"MenuXML.log");
}

TEST(MenuData, RequestsAndMissingPacks)
{
    // The request is a length byte followed by the text in upper case. A long text is cut so that
    // the whole request is 20 bytes, and a null one leaves just the zero length.
    EXPECT_EQ(Bytes({3, 'V', '5', 'X'}), menu::BuildMenuRequest("v5x"));
    EXPECT_EQ(20u, menu::BuildMenuRequest("abcdefghijklmnopqrstuvwxyz").size());
    EXPECT_EQ(Bytes({0}), menu::BuildMenuRequest(nullptr));

    menu::CMenuPackTable table;
    ASSERT_TRUE(table.NewRecvMenuPack(2100));
    // Packs 0, 21, 42 up to 2079 arrive, 100 of 2100, which leaves 2000 missing, the first of them
    // number 1.
    for (int i = 0; i < 100; ++i) table.AddRecvMenuPack(i * 21, (const unsigned char*)"a", 1);
    std::vector<int> missing = table.GetMissing(menu::MENU_MISSING_COLLECT_MAX);
    EXPECT_EQ(2000u, missing.size());
    EXPECT_EQ(1, missing[0]);
    // The request is capped at 5000 bytes: a 4-byte count and 1249 numbers of 4 bytes each. The
    // last number therefore sits at 4 + 1248 * 4 = 4996, and the other 751 missing packs are left
    // out.
    Bytes re = menu::BuildMenuReRequest(missing.data(), (int)missing.size());
    ASSERT_EQ(5000u, re.size());
    int n = 0, first = 0, last = 0;
    memcpy(&n, re.data(), 4);
    memcpy(&first, re.data() + 4, 4);
    memcpy(&last, re.data() + 4996, 4);
    EXPECT_EQ(1249, n);
    EXPECT_EQ(missing[0], first);
    EXPECT_EQ(missing[1248], last);
}

TEST_F(MenuRights, ReadersUnderTheSessionLockNeverSeeFreedNodes)
{
    CTerminalSession s;
    FeedWhole(s, kMenuXml, 1);
    std::atomic<bool> stop(false);
    std::atomic<int> bad(0), reads(0);
    std::thread reader([&] {
        while (!stop)
        {
            // The lock is held from the lookup to the last use of the pointers. Released in
            // between, the feeding thread could replace the tree and free the nodes still being
            // read.
            s.AcquireCS();
            if (CMenuRight* m = s.FindMenuNode(1))
            {
                if (m->GetMenuRight()->nMenuID != 1) ++bad;
                for (CMenuRight* sub : *m->GetSubMenuList())
                    if (strcmp(sub->GetMenuRight()->szName, "Track") != 0) ++bad;
            }
            s.ReleaseCS();
            ++reads;
        }
    });
    // The pack count cycles through 1, 2 and 3, so the reader also meets the session while a set
    // is only partly collected.
    for (int i = 0; i < 40; ++i) FeedWhole(s, kMenuXml, 1 + i % 3);
    stop = true;
    reader.join();
    EXPECT_EQ(0, bad.load());
    EXPECT_GT(reads.load(), 0);
    DeleteFileW(L"MenuXML.log");
}
