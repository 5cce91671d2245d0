// The small XML parser (trees written back compactly, refusals with their
// place), its lookups and writer, and the second layout reader against the
// DOM reader on the same layout file.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "layout/LayoutParser.h"
#include "layout/LayoutParser2.h"
#include "layout/SmallXml.h"
#include "TestSupport.h"

namespace {

// The tree written compactly, or "error N" when the text is refused.
std::string Parsed(const std::string& text)
{
    // The code starts at -1, so a refusal that set none would read as "error -1" and not as a
    // listed code.
    SmallXmlError err = {-1, 0, 0};
    SmallXmlElement* root = SmallXmlParseDocument(text.c_str(), &err);
    if (!root)
        return "error " + std::to_string(err.code);
    // The text is released with free and the tree with SmallXmlFree, so s takes its copy first.
    // The 0 asks for the compact form, and the length argument may be null.
    char* out = SmallXmlWrite(root, 0, nullptr);
    std::string s(out);
    std::free(out);
    SmallXmlFree(root);
    return s;
}

TEST(SmallXml, ParsesAndWritesBack)
{
    // The parser is forgiving: a closing tag also ends the open elements inside it, a start tag
    // ends the innermost open element if that has the same name, and the end of the text closes
    // the rest. A closing tag with no open match is refused with 6.
    const struct
    {
        // An attribute value is decoded on reading and written back as it is held, so the output
        // need not be valid XML again: 1&amp;2 becomes 1&2 and is written so. An unknown entity
        // becomes a question mark.
        const char* text;
        // Empty input expects an empty text, not an error: there is a root, with nothing to write.
        // An xml declaration becomes an element that holds what follows it, so the output wraps
        // the document in xml.
        const char* expected;
    } cases[] = {
        {"<a x=\"1&amp;2\"/>", "<a x=\"1&2\"/>"},
        {"<a x=\"&foo;\" y='&lt;&gt;&quot;'/>", "<a x=\"?\" y=\"<>\"\"/>"},
        {"<a x=\"x&y\"/>", "<a x=\"x\"/>"},                         // no ';': the rest is dropped
        {"<a x=\"\" y/>", "<a x y/>"},                               // empty value kept as none
        {"<a x=abc/>", "<a x=\"b\"/>"},                              // unquoted values lose both ends
        {"<a>1 &amp; 2</a>", "<a>1 &amp; 2</a>"},                   // texts are not decoded
        {"<a>hello  </a>", "<a>hello</a>"},
        {"<a><b></a>", "<a><b/></a>"},
        {"<a><li>one<li>two</a>", "<a><li>one</li><li>two</li></a>"},   // unclosed siblings
        {"<A>x</a>", "<A>x</A>"},
        {"<a><b><c></a><d/>", "<a><b><c/></b></a><d/>"},
        {"<a><b>", "<a><b/></a>"},                                   // the end of the text closes all
        {"<a><!-- note --></a>", "<a/>"},
        {"<a><![CDATA[x<y]]></a>", "<a><![CDATA[x<y]]></a>"},
        {"<a><pre>text</PRE></a>", "<a><PRE>text</PRE></a>"},
        {"<!DOCTYPE html><a/>", "<!DOCTYPE html><a/>"},
        {"<?xml version=\"1.0\"?><FrameMgr></FrameMgr>", "<xml version=\"1.0\"><FrameMgr/></xml>"},
        {"<?xml version=\"1.0\" ?><r/>", "<xml version=\"1.0\"><r/></xml>"},
        {"", ""},
        {"<a x=\"1></a>", "error 5"},
        {"<>", "error 3"},
        {"</>", "error 4"},
        {"</a b>", "error 4"},
        {"<a>></a>", "error 7"},
        {"<a x=>", "error 7"},
        {"<a><pre>text</pre></a>", "error 6"},                       // the closing text is case-sensitive
        {"<a><![CDATA[x</a>", "error 6"},
        {"</a>", "error 6"},                                         // nothing open to end
        {"<a></b>", "error 6"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.expected, Parsed(c.text)) << c.text;
}

TEST(SmallXml, RefusalsSayWhereAndDeepNestingIsRefused)
{
    SmallXmlError err = {0, 0, 0};
    // The second line is two spaces, < in column 3 and > in column 4, so the reported column 5 is
    // just past the empty tag, counting from 1.
    EXPECT_EQ(nullptr, SmallXmlParseDocument("<a>\n  <>", &err));
    EXPECT_EQ(3, err.code);
    EXPECT_EQ(2, err.line);
    EXPECT_EQ(5, err.column);
    EXPECT_STREQ("Missing start tag name", SmallXmlGetErrorText(3));
    EXPECT_STREQ("No error", SmallXmlGetErrorText(0));
    EXPECT_STREQ("Unknown", SmallXmlGetErrorText(-1));
    EXPECT_STREQ("Unknown", SmallXmlGetErrorText(99));

    // Alternating names nest (a same-named tag would end its namesake).
    auto nested = [](int depth) {
        // No tag is closed: nested(3) is <a><b><a>, three levels that the end of the text closes.
        std::string s;
        for (int i = 0; i < depth; ++i)
            s += i % 2 ? "<b>" : "<a>";
        return s;
    };
    // Exactly SMALLXML_MAX_DEPTH levels must still parse, and the error argument may be null.
    SmallXmlElement* ok = SmallXmlParseDocument(nested(SMALLXML_MAX_DEPTH).c_str(), nullptr);
    ASSERT_NE(nullptr, ok);
    SmallXmlFree(ok);
    const std::string deep = nested(200000);
    EXPECT_EQ(nullptr, SmallXmlParseDocument(deep.c_str(), &err));
    EXPECT_EQ(SMALLXML_TOO_DEEP, err.code);
    EXPECT_STREQ("Nesting too deep", SmallXmlGetErrorText(err.code));
}

TEST(SmallXml, LookupsAndTheFormattedWriter)
{
    SmallXmlElement* root =
        SmallXmlParseDocument("<?xml version=\"1.0\"?><Root><Item Name=\"one\" v=\"1\"/>text<item/><![CDATA[c]]></Root>",
                              nullptr);
    ASSERT_NE(nullptr, root);
    SmallXmlElement* decl = SmallXmlFindPath(root, "xml");
    ASSERT_NE(nullptr, decl);
    EXPECT_EQ(1, decl->declaration);
    // The declaration is the parent of Root, so the path starts at xml. Names match without regard
    // to case and a slash at the end is ignored, but an empty step between two slashes finds
    // nothing.
    SmallXmlElement* r = SmallXmlFindPath(root, "XML/root/");
    ASSERT_NE(nullptr, r);
    EXPECT_EQ(nullptr, SmallXmlFindPath(root, "xml//root"));
    EXPECT_EQ(nullptr, SmallXmlFindPath(root, "xml/none"));
    // ITEM fits both Item and item; the first in document order is returned. The child index
    // counts elements alone, so the text between them is skipped and index 2 is past the end.
    EXPECT_EQ(SmallXmlChildAt(r, 0), SmallXmlFindPath(r, "ITEM"));
    ASSERT_NE(nullptr, SmallXmlChildAt(r, 1));
    EXPECT_STREQ("item", SmallXmlChildAt(r, 1)->name);
    EXPECT_EQ(nullptr, SmallXmlChildAt(r, 2));
    SmallXmlAttribute* a = SmallXmlFindAttribute(SmallXmlChildAt(r, 0), "name");
    ASSERT_NE(nullptr, a);
    EXPECT_STREQ("one", a->value);

    // pos is the walk's cursor: it starts at 0, each call moves it on, and null ends the walk. The
    // kinds collect as decimal digits: 2, 23, 232, 2324.
    int pos = 0, kinds = 0;
    while (SmallXmlEntry* e = SmallXmlNextEntry(r, &pos))
        kinds = kinds * 10 + e->kind;
    EXPECT_EQ(2324, kinds);   // element, text, element, section
    pos = 0;
    EXPECT_EQ(SmallXmlChildAt(r, 0), SmallXmlNextChild(r, &pos));
    EXPECT_EQ(SmallXmlChildAt(r, 1), SmallXmlNextChild(r, &pos));
    EXPECT_EQ(nullptr, SmallXmlNextChild(r, &pos));

    // The first step finds the existing Item; the two missing ones are created below it, spelt as
    // in the path. The written text further down shows new inside Item, which was empty before.
    SmallXmlElement* added = SmallXmlFindOrAddPath(r, "item/new/leaf");
    ASSERT_NE(nullptr, added);
    EXPECT_EQ(added, SmallXmlFindPath(r, "Item/New/Leaf"));
    SmallXmlAddSection(added, "x<y");
    int len = 0;
    // With 1 the writer puts the entries on lines of their own, one tab per level. Section content
    // goes out unescaped, and len leaves out the closing zero, as strlen does.
    char* text = SmallXmlWrite(r, 1, &len);
    EXPECT_EQ(std::string("<Root>\n\t<Item Name=\"one\" v=\"1\">\n\t\t<new>\n\t\t\t<leaf>\n\t\t\t\t<![CDATA[x<y]]>"
                          "\n\t\t\t</leaf>\n\t\t</new>\n\t</Item>\n\ttext\n\t<item/>\n\t<![CDATA[c]]>\n</Root>"),
              text);
    EXPECT_EQ((int)strlen(text), len);
    std::free(text);
    SmallXmlFree(root);
}

// ---- the second layout reader ----

const char kLayout[] =
    "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n"
    "<FrameMgr version=\"1.6\">\n"
    "<Frame name=\"Tp_Main\" id=\"7\" style=\"3\" ex_Style=\"32\" left=\"0\" top=\"0\" width=\"300\" height=\"200\""
    " stretch=\"2\" sync_type=\"12\">\n"
    "  <Image0 name=\"back.png\"/>\n"
    "  <CtrlBtn name=\"btn_\xE7\xA1\xAE\xE5\xAE\x9A\" id=\"1\" style=\"-2113208320\" ex_Style=\"1\" left=\"10\""
    " top=\"20\" width=\"60\" height=\"24\" stretch=\"0\" sync_type=\"5\" text_offset_x=\"3\" text_offset_y=\"-2\""
    " shadow_offset_x=\"1\" shadow_offset_y=\"1\" text_enabled=\"1\">\n"
    "    <Action action=\"2\" target=\"Tp_Next\" animation=\"4\"/>\n"
    "    <Image0 name=\"n.png\"/><Image2 name=\"skip.png\"/><Image1 name=\"d.png\"/>\n"
    "    <FontNo0 index=\"1\" color=\"255\" shadow_color=\"16777215\"/>\n"
    "    <FontNo1 index=\"0\" color=\"-1\"/>\n"
    "  </CtrlBtn>\n"
    "  <CtrlLabel name=\"lb_Text\" id=\"2\" style=\"3\" left=\"10\" top=\"50\" width=\"100\" height=\"16\""
    " text_enabled=\"1\" margin_left=\"4\" margin_bottom=\"2\">\n"
    "    <Font0 name=\"Tahoma\" height=\"-12\" width=\"0\" weight=\"700\" underlined=\"1\" italic=\"0\""
    " color=\"65280\" shadow_color=\"0\"/>\n"
    "  </CtrlLabel>\n"
    "  <CtrlCombo name=\"cmb_Car\" id=\"3\" style=\"3\" left=\"10\" top=\"80\" width=\"120\" height=\"20\">\n"
    "    <CtrlEdit name=\"ed_Car\" id=\"1\" style=\"3\" left=\"10\" top=\"80\" width=\"100\" height=\"20\""
    " margin_left=\"2\" margin_top=\"1\" margin_right=\"2\" margin_bottom=\"1\"/>\n"
    "    <CtrlBtn name=\"btn_Drop\" id=\"2\" style=\"3\" left=\"110\" top=\"80\" width=\"20\" height=\"20\"/>\n"
    "    <CtrlList name=\"lst_Car\" id=\"3\" style=\"2\" left=\"10\" top=\"100\" width=\"120\" height=\"80\"/>\n"
    "  </CtrlCombo>\n"
    "  <CtrlRadio name=\"rd_Mode\" id=\"4\" style=\"3\" left=\"150\" top=\"20\" width=\"40\" height=\"16\""
    " item_count=\"3\" item_offset=\"5\"/>\n"
    "</Frame>\n"
    "<Frame name=\"Tp_Second\" style=\"1\"><CtrlRect name=\"Back\" id=\"9\" style=\"536870915\"/></Frame>\n"
    "<Fonts>\n"
    "  <Font0 name=\"Arial\" height=\"-11\" width=\"0\" weight=\"400\" underlined=\"0\" italic=\"0\"/>\n"
    "  <Font1 name=\"SimSun\" height=\"-14\" width=\"1\" weight=\"700\" underlined=\"0\" italic=\"1\"/>\n"
    "</Fonts>\n"
    "</FrameMgr>\n";

// Both readers fill a CTRL_INFO; turned into records, two of them can be compared whole with ==.
LayoutCore::Record AsRecord(const CTRL_INFO& info)
{
    LayoutCore::Record rec;
    CtrlInfoToLayoutRecord(info, &rec);
    return rec;
}

// Reads the record at index (-1: the page) of the selected page or container.
LayoutCore::Record Read(CParserBase& p, int index, bool sub)
{
    CTRL_INFO info;
    // A negative index wins over sub. The check is an EXPECT because ASSERT cannot be used in a
    // function that returns a value; a failed read is reported and a record is still returned.
    int ok = index < 0 ? p.GetFrameInfo(&info) : sub ? p.GetSubCtrlInfo(index, &info) : p.GetCtrlInfo(index, &info);
    EXPECT_EQ(1, ok) << index;
    return AsRecord(info);
}

TEST(LayoutParser2, ReadsTheSameLayoutAsTheDomReader)
{
    testsupport::TempDir dir;
    const std::wstring path = dir.file(L"layout.xml");
    ASSERT_TRUE(testsupport::WriteFileBytes(path, kLayout));
    // COM is started for the DOM reader; the tests that use CParserXML2 alone do without it. The
    // inner block destroys both readers before CoUninitialize, so nothing of theirs is released
    // after COM has closed.
    CoInitialize(nullptr);
    {
        CParserXML dom;
        CParserXML2 small;
        int hasFonts = 0;
        ASSERT_EQ(1, dom.Load(path.c_str(), &hasFonts));
        ASSERT_EQ(1, small.Load(path.c_str(), nullptr));
        EXPECT_EQ(2, small.GetFrameCount());
        EXPECT_EQ(dom.GetFrameCount(), small.GetFrameCount());
        for (int i = 0; i < 2; ++i) {
            wchar_t a[260] = L"", b[260] = L"";
            EXPECT_EQ(1, dom.GetFrameName(i, a));
            EXPECT_EQ(1, small.GetFrameName(i, b));
            EXPECT_STREQ(a, b);
        }
        EXPECT_EQ(0, small.GetFrameName(2, nullptr));

        ASSERT_EQ(1, dom.SelectFrame(L"tp_main"));
        ASSERT_EQ(1, small.SelectFrame(L"tp_main"));
        EXPECT_TRUE(Read(dom, -1, false) == Read(small, -1, false));
        // The DOM reader counts the page's property elements too; controls
        // are compared by name.
        const wchar_t* names[] = {L"btn_\x786E\x5B9A", L"lb_Text", L"cmb_Car", L"rd_Mode"};
        // Counts the pairs found, since the loop would pass without comparing anything if no name
        // matched.
        int compared = 0;
        for (int i = 0; i < small.GetCtrlCount(); ++i) {
            LayoutCore::Record s = Read(small, i, false);
            if (s.type == 0)
                continue;   // Image0 of the page: read, but no control
            // Positions can differ between the readers, so the partner is searched by name;
            // entries the DOM reader does not return as controls are skipped.
            for (int j = 0; j < dom.GetCtrlCount(); ++j) {
                CTRL_INFO info;
                if (!dom.GetCtrlInfo(j, &info) || wcscmp(info.name, s.name) != 0)
                    continue;
                EXPECT_TRUE(AsRecord(info) == s) << i;
                ++compared;
            }
        }
        EXPECT_EQ(4, compared);
        CTRL_INFO btn;
        // Index 0 is the page's Image0, so the button is 1. Its style stands in the file as a
        // negative decimal: -2113208320 + 4294967296 = 2181758976, which is 0x820B0000.
        ASSERT_EQ(1, small.GetCtrlInfo(1, &btn));
        EXPECT_STREQ(names[0], btn.name);
        EXPECT_EQ(0x820B0000u, btn.style);
        // The number in the tag picks the slot, not the order: Image1 comes after Image2 in the
        // file.
        EXPECT_STREQ(L"d.png", btn.images[1]);
        EXPECT_STREQ(L"SimSun", btn.fonts[0].lfFaceName);   // FontNo0 names Fonts' second child
        EXPECT_EQ(-14, btn.fonts[0].lfHeight);
        EXPECT_STREQ(L"Arial", btn.fonts[1].lfFaceName);
        // The file's color 255 is 0x0000FF; the expected value also has its top byte set to 0xFF.
        EXPECT_EQ(XCOLOR::FromValue(0xFF0000FFu).value(), btn.colors[0].value());

        ASSERT_EQ(1, dom.SelectSubNode(L"CMB_CAR"));
        ASSERT_EQ(1, small.SelectSubNode(L"CMB_CAR"));
        ASSERT_EQ(3, small.GetSubCtrlCount());
        ASSERT_EQ(dom.GetSubCtrlCount(), small.GetSubCtrlCount());
        for (int i = 0; i < 3; ++i)
            EXPECT_TRUE(Read(dom, i, true) == Read(small, i, true)) << i;

        ASSERT_EQ(1, dom.SelectFrameByIndex(1));
        ASSERT_EQ(1, small.SelectFrameByIndex(1));
        EXPECT_TRUE(Read(dom, -1, false) == Read(small, -1, false));
        // This page has no property elements in front, so index 0 is the same control in both
        // readers.
        EXPECT_TRUE(Read(dom, 0, false) == Read(small, 0, false));
        EXPECT_EQ(0, small.SelectFrameByIndex(2));
        EXPECT_EQ(0, small.SelectFrame(L"Tp_None"));
    }
    CoUninitialize();
}

TEST(LayoutParser2, SkipsTrackAndItemSpacingAndFindsInsideNamelessElements)
{
    testsupport::TempDir dir;
    const std::wstring path = dir.file(L"l.xml");
    ASSERT_TRUE(testsupport::WriteFileBytes(
        path, "<?xml version=\"1.0\"?><FrameMgr><Frame name=\"P\">"
              "<CtrlRadio name=\"rd\" track=\"abc\" item_count=\"2\"><ItemOffset item0=\"4\" item1=\"5\"/></CtrlRadio>"
              "<Group><CtrlRect name=\"inner\"><CtrlBtn name=\"deep\"/></CtrlRect></Group>"
              "<Unknown name=\"u\" left=\"3\"/></Frame></FrameMgr>"));
    CParserXML2 p;
    ASSERT_EQ(1, p.Load(path.c_str(), nullptr));
    ASSERT_EQ(1, p.SelectFrame(L"p"));
    int spaces[8] = {0};
    CTRL_INFO info;
    // The caller supplies the array for the item offsets. Its first entry stays 0 although the
    // file gives item0 as 4, which shows that the reader leaves it out.
    info.item_offsets = spaces;
    ASSERT_EQ(1, p.GetCtrlInfo(0, &info));
    EXPECT_EQ(CTRL_TYPE_RADIO, info.type);
    EXPECT_STREQ(L"", info.track);
    EXPECT_EQ(0, spaces[0]);
    CTRL_INFO unknown;
    // Group takes index 1 although it has no name, so Unknown is 2.
    ASSERT_EQ(1, p.GetCtrlInfo(2, &unknown));   // read, typed 0
    EXPECT_EQ(0, unknown.type);
    EXPECT_STREQ(L"u", unknown.name);
    EXPECT_EQ(3, unknown.rect.left);
    ASSERT_EQ(1, p.SelectSubNode(L"inner"));   // inside the nameless Group
    ASSERT_EQ(1, p.GetSubCtrlCount());
    EXPECT_EQ(1, p.SelectSubNode(L"DEEP"));
    EXPECT_EQ(0, p.SelectSubNode(L"none"));
}

TEST(LayoutParser2, RefusesBrokenMissingAndHostileFiles)
{
    testsupport::TempDir dir;
    std::string deep = "<?xml version=\"1.0\"?><FrameMgr><Frame name=\"P\">";
    for (int i = 0; i < 100000; ++i)
        deep += i % 2 ? "<CtrlRect>" : "<CtrlBtn>";
    // empty.xml and nodecl.xml get through the parser itself, yet the reader refuses both: it
    // wants a FrameMgr under an xml declaration. In end.xml the closing tag has no open FrameMgr
    // to end.
    const struct
    {
        const wchar_t* name;
        std::string bytes;
    } cases[] = {
        {L"empty.xml", ""},
        {L"quote.xml", "<?xml version=\"1.0\"?><FrameMgr><Frame name=\"P></FrameMgr>"},
        {L"end.xml", "<?xml version=\"1.0\"?></FrameMgr>"},
        {L"nodecl.xml", "<FrameMgr><Frame name=\"P\"/></FrameMgr>"},
        {L"deep.xml", deep},
    };
    for (const auto& c : cases) {
        const std::wstring path = dir.file(c.name);
        ASSERT_TRUE(testsupport::WriteFileBytes(path, c.bytes));
        CParserXML2 p;
        // The message takes just the first 60 bytes, as deep.xml runs to almost a million.
        EXPECT_EQ(0, p.Load(path.c_str(), nullptr)) << c.bytes.substr(0, 60);
        // After a failed load the reader must act as empty: no frames, nothing to select and no
        // page to read.
        EXPECT_EQ(0, p.GetFrameCount());
        EXPECT_EQ(0, p.SelectFrameByIndex(0));
        CTRL_INFO info;
        EXPECT_EQ(0, p.GetFrameInfo(&info));
    }
    CParserXML2 p;
    EXPECT_EQ(0, p.Load(dir.file(L"missing.xml").c_str(), nullptr));
    EXPECT_EQ(0, p.Load(nullptr, nullptr));
}

}  // namespace
