// The XML class on documents shaped like the files the system reads with it:
// PluginConfig.xml, Config\UserSet.xml, the menu XML and vendor record lists.
#include <windows.h>

#include <gtest/gtest.h>

#include <cwchar>
#include <string>
#include <vector>

#include "Markup.h"
#include "TestSupport.h"

using testsupport::TempDir;

namespace {

// Sample with traps for a reader: a comment before the root, an Item with an empty RID, an Item
// split over two lines, attributes that only some Items have, and one escaped ampersand. The tests
// count on three Items and on Module standing only in the last one.
const wchar_t kPluginConfig[] =
    L"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
    L"<!-- tabs of the main window -->\r\n"
    L"<Config>\r\n"
    L"  <Item RID=\"100000001\" Type=\"1\" ShowMenu=\"0\" Name=\"\x9996\x9875\" Image=\"Home.png\"/>\r\n"
    L"  <Item RID=\"\" Type=\"2\" Name=\"skipped\"/>\r\n"
    L"  <Item RID=\"100000005\" Type=\"2\" ShowMenu=\"1\" Name=\"Video &amp; Audio\" Module=\"Quillon.dll\"\r\n"
    L"        ProcCreate=\"CreateModule\"/>\r\n"
    L"</Config>\r\n";

// Shows the main position at work. It starts before the root, FindElem moves it to the next
// element of the same level, IntoElem opens the level below with nothing selected yet, and
// OutOfElem goes back to the parent.
TEST(Markup, WalksPluginConfigItems)
{
    CMarkup xml;
    ASSERT_TRUE(xml.SetDoc(kPluginConfig)) << xml.GetError();
    ASSERT_TRUE(xml.FindElem());
    EXPECT_EQ(L"Config", xml.GetTagName());
    ASSERT_TRUE(xml.IntoElem());
    std::vector<std::wstring> rids, names;
    // Each call searches on from the Item found before, so the loop needs no index. The call that
    // finds no more ends it and leaves the position on the third Item.
    while (xml.FindElem(L"Item")) {
        rids.push_back(xml.GetAttrib(L"RID"));
        names.push_back(xml.GetAttrib(L"Name"));
    }
    // The vectors are indexed below, so a wrong count has to stop the test here.
    ASSERT_EQ(3u, rids.size());
    EXPECT_EQ(L"100000001", rids[0]);
    EXPECT_EQ(L"", rids[1]);
    EXPECT_EQ(L"\x9996\x9875", names[0]);
    EXPECT_EQ(L"Video & Audio", names[2]);
    // These three checks read the third Item, still selected after the failed search. GetAttrib
    // gives empty text for an absent attribute as well as for an empty one; HasAttrib is what
    // tells the two apart.
    EXPECT_EQ(L"", xml.GetAttrib(L"Missing"));
    EXPECT_FALSE(xml.HasAttrib(L"Missing"));
    EXPECT_TRUE(xml.HasAttrib(L"Module"));
    EXPECT_TRUE(xml.OutOfElem());
    EXPECT_EQ(L"Config", xml.GetTagName());
    // The root has no parent, so a second step out reports false.
    EXPECT_FALSE(xml.OutOfElem());
}

TEST(Markup, ReadsUserSetWithChildNavigation)
{
    // No FindElem comes before the child search: with no main position set, FindChildElem searches
    // the children of the root. Other stands between the Items to show that a search by name steps
    // over different elements.
    CMarkup xml(L"<UserSet><Item Id=\"1\" nValue=\"13\" szValue=\"\"/><Other/>"
                L"<Item Id=\"101\" nValue=\"-1\" szValue=\"D:\\Photo\"/><Item Id=\"2\"/></UserSet>");
    ASSERT_TRUE(xml.IsWellFormed());
    // One row for each Item in document order. Id 2 has neither nValue nor szValue, and its row
    // expects the same empty text that an attribute present but empty gives.
    struct { const wchar_t* id; const wchar_t* nValue; const wchar_t* szValue; } expected[] = {
        {L"1", L"13", L""}, {L"101", L"-1", L"D:\\Photo"}, {L"2", L"", L""}};
    size_t n = 0;
    while (xml.FindChildElem(L"Item")) {
        // Keeps a surplus match from reading past the three rows; the count after the loop catches
        // a search that ends too early.
        ASSERT_LT(n, 3u);
        EXPECT_EQ(expected[n].id, xml.GetChildAttrib(L"Id"));
        EXPECT_EQ(expected[n].nValue, xml.GetChildAttrib(L"nValue"));
        EXPECT_EQ(expected[n].szValue, xml.GetChildAttrib(L"szValue"));
        ++n;
    }
    EXPECT_EQ(3u, n);
}

// Follows the child position through two levels. IntoElem with a child selected makes that child
// the main element, and OutOfElem makes it the selected child again, so a search among its
// siblings can go on from there.
TEST(Markup, ReadsMenuSetAndOptSet)
{
    // the joined menu packs, already turned from the system code page into wide text
    CMarkup xml(L"<Client><Other/><MenuSet><MN RID=\"1\" PID=\"0\" RN=\"\x76d1\x63a7\" RC=\"Monitor\" PL=\"1\"/>"
                L"<X/><MN RID=\"2\" PID=\"1\" RN=\"Video\" RU=\"http://h/v?a=1&amp;b=2\" PL=\"3\"/></MenuSet>"
                L"<OptSet><Opt RID=\"2\" OC=\"Play\" Url=\"\"/></OptSet></Client>");
    ASSERT_TRUE(xml.FindElem());
    ASSERT_TRUE(xml.FindChildElem(L"MenuSet"));
    // MenuSet becomes the main element here, so the MN search below runs among its children and
    // not among those of Client.
    ASSERT_TRUE(xml.IntoElem());
    std::vector<std::wstring> ids;
    while (xml.FindChildElem(L"MN")) ids.push_back(xml.GetChildAttrib(L"RID"));
    EXPECT_EQ((std::vector<std::wstring>{L"1", L"2"}), ids);
    // The failed search that ended the loop left the second MN selected, so its address is read
    // here, with the escaped ampersand decoded.
    EXPECT_EQ(L"http://h/v?a=1&b=2", xml.GetChildAttrib(L"RU"));
    EXPECT_EQ(L"", xml.GetChildAttrib(L"TU"));
    ASSERT_TRUE(xml.OutOfElem());
    EXPECT_EQ(L"MenuSet", xml.GetChildTagName());
    ASSERT_TRUE(xml.FindChildElem(L"OptSet"));   // searched on after the MenuSet
    ASSERT_TRUE(xml.IntoElem());
    ASSERT_TRUE(xml.FindChildElem(L"Opt"));
    EXPECT_EQ(L"Play", xml.GetChildAttrib(L"OC"));
    ASSERT_TRUE(xml.OutOfElem());
    EXPECT_FALSE(xml.FindChildElem(L"MenuSet"));   // nothing after the OptSet
    // Child searches only go forward. Going back to MenuSet, which lies before OptSet, needs the
    // child position put before the first child again.
    xml.ResetChildPos();
    EXPECT_TRUE(xml.FindChildElem(L"MenuSet"));
    EXPECT_FALSE(xml.FindChildElem(L"NoSuch"));
    EXPECT_EQ(L"MenuSet", xml.GetChildTagName());   // a failed search leaves the position alone

    // A document without the wanted section is still well formed; its absence shows only in the
    // result of FindChildElem.
    CMarkup noRights(L"<Client><OptSet/></Client>");
    ASSERT_TRUE(noRights.FindElem());
    EXPECT_FALSE(noRights.FindChildElem(L"MenuSet"));
}

TEST(Markup, ReadsRecordListChildTextsFromTheStartOfEachItem)
{
    CMarkup xml(L"<?xml version=\"1.0\"?><Filelist>"
                L"<Item><RecordUrl>rtsp://h/a*1</RecordUrl><Name>cam 1</Name><FileSize>2048</FileSize>"
                L"<BeginTime>20240131T094100Z</BeginTime></Item>"
                L"<Item><Name><![CDATA[a<b]]></Name><RecordUrl>x*2 &#x4E2D;&#20013;</RecordUrl></Item>"
                L"</Filelist>");
    ASSERT_TRUE(xml.FindElem(L"Filelist"));
    ASSERT_TRUE(xml.IntoElem());
    ASSERT_TRUE(xml.FindElem(L"Item"));
    ASSERT_TRUE(xml.FindChildElem(L"Name"));
    EXPECT_EQ(L"cam 1", xml.GetChildData());
    // Without this reset the search would start after Name and miss RecordUrl, which stands before
    // it in the first Item. Code that reads fields in an order of its own has to reset before each
    // one.
    xml.ResetChildPos();
    ASSERT_TRUE(xml.FindChildElem(L"RecordUrl"));   // lies before Name
    EXPECT_EQ(L"rtsp://h/a*1", xml.GetChildData());
    EXPECT_TRUE(xml.FindChildElem(L"FileSize"));
    EXPECT_FALSE(xml.FindChildElem(L"DecoderTag"));
    // Moving to the next Item drops the child position of the old one: Name is the first child
    // here and is found without a reset.
    ASSERT_TRUE(xml.FindElem(L"Item"));
    ASSERT_TRUE(xml.FindChildElem(L"Name"));
    // The CDATA content comes back as plain text, so its '<' needs no escape and opens no tag.
    EXPECT_EQ(L"a<b", xml.GetChildData());
    ASSERT_TRUE(xml.FindChildElem(L"RecordUrl"));
    // Both references name the same character, once in hexadecimal and once in decimal: 0x4E2D is
    // 20013.
    EXPECT_EQ(L"x*2 \x4E2D\x4E2D", xml.GetChildData());
    EXPECT_EQ(L"", xml.GetData());   // an element with child elements has no data
}

TEST(Markup, BadDocumentsGiveAnErrorNotACrash)
{
    const wchar_t* cases[] = {
        L"",
        L"   ",
        L"<a>",
        L"<a></b>",
        L"<a><b></a></b>",
        L"<a/><b/>",
        L"text<a/>",
        L"<a x=1/>",
        L"<a x=\"1\" x=\"2\"/>",
        L"<a x=\"1\"y=\"2\"/>",
        L"<a x=\"<\"/>",
        L"<a x=\"1/>",
        L"<!-- open",
        L"<a><![CDATA[x</a>",
        L"<?xml version=\"1.0\"",
        L"<1a/>",
        L"</a>",
        L"<a>\x0000</a>",
    };
    // Every text must leave the object in the same state: an error to report, no element to find
    // and an empty document. A caller that ignores the result of SetDoc then finds nothing instead
    // of half a tree.
    for (const wchar_t* text : cases) {
        CMarkup xml;
        EXPECT_FALSE(xml.SetDoc(text)) << testing::PrintToString(std::wstring(text));
        EXPECT_FALSE(xml.IsWellFormed());
        EXPECT_FALSE(xml.GetError().empty());
        EXPECT_FALSE(xml.FindElem());
        EXPECT_EQ(L"", xml.GetDoc());
    }
    CMarkup xml;
    // A null pointer is refused through the return value like any other bad text.
    EXPECT_FALSE(xml.SetDoc(static_cast<const wchar_t*>(nullptr)));
}

TEST(Markup, BodyWellFormednessErrorsAreRefusedWithTheirPosition)
{
    // Lines count from 1 and offsets from 0, in 16-bit units of the text as given. In "<a>\r\n"
    // followed by the bad character, CR is unit 3 and LF unit 4, so the error is at offset 5, and
    // the pair counts as one line end. A CR alone also starts a new line. For a bad value the
    // offset is that of the value: in version="2.0" the '2' is unit 15.
    struct Case { const wchar_t* text; const wchar_t* where; } cases[] = {
        {L"<a>x\x0001y</a>", L"line 1, offset 4"},                              // control character in text
        {L"<a t=\"\x001F\"/>", L"line 1, offset 6"},                            // ... in an attribute
        {L"<a>\r\n\x000B</a>", L"line 2, offset 5"},
        {L"<a>\xFFFF</a>", L"line 1, offset 3"},
        {L" <?xml version=\"1.0\"?><a/>", L"line 1, offset 1"},                  // declaration not first
        {L"<a/>\n<?xml version=\"1.0\"?>", L"line 2, offset 5"},
        {L"<?xml encoding=\"UTF-8\"?><a/>", L"line 1, offset 6"},                // no version
        {L"<?xml version=\"2.0\"?><a/>", L"line 1, offset 15"},
        {L"<?xml version=\"1.0\" standalone=\"yes\" encoding=\"x\"?><a/>", L"line 1, offset 37"},  // order
        {L"<?xml version=\"1.0\"encoding=\"UTF-8\"?><a/>", L"line 1, offset 19"},
        {L"<?XML version=\"1.0\"?><a/>", L"line 1, offset 0"},
        {L"<?xml version=\"1.0\" standalone=\"maybe\"?><a/>", L"line 1, offset 32"},
        {L"<a><!-- a -- b --></a>", L"line 1, offset 10"},                       // '--' in a comment
        {L"<!-- ends in ---><a/>", L"line 1, offset 13"},
        {L"<a>x]]>y</a>", L"line 1, offset 4"},                                   // ']]>' in text
        {L"<a>&#0;</a>", L"line 1, offset 3"},                                     // references to bad characters
        {L"<a>\r&#1;</a>", L"line 2, offset 4"},
        {L"<a>&#xD800;</a>", L"line 1, offset 3"},
        {L"<a>&#xFFFE;</a>", L"line 1, offset 3"},
        {L"<a t=\"&#99999999;\"/>", L"line 1, offset 6"},                          // out of range
        {L"<a>&#x0000000000110000;</a>", L"line 1, offset 3"},
        {L"<a>&#4294967361;</a>", L"line 1, offset 3"},                           // wraps 32 bits to 'A'
    };
    for (const Case& c : cases) {
        CMarkup xml;
        EXPECT_FALSE(xml.SetDoc(std::wstring(c.text, wcslen(c.text)))) << testing::PrintToString(std::wstring(c.text));
        // Only the position is looked for inside the message, so the wording around it may change
        // without touching the table.
        EXPECT_NE(std::wstring::npos, xml.GetError().find(c.where))
            << testing::PrintToString(std::wstring(c.text)) << " -> " << testing::PrintToString(xml.GetError());
        EXPECT_FALSE(xml.FindElem());
    }
    // still read as before: a bare '&', undeclared entities, other instructions, a declaration in order
    const wchar_t* tolerated[] = {
        L"<a>fish & chips &nbsp; &#; &#x;</a>",
        L"<?xml version=\"1.0\" encoding='gb2312' standalone='no' ?>\r\n<a/>",
        L"\xFEFF<?xml version=\"1.0\"?><a/>",
        L"<?xml-stylesheet href=\"s.xsl\"?><a><?pi x?><!-- - --></a>",
    };
    for (const wchar_t* text : tolerated) {
        CMarkup xml;
        EXPECT_TRUE(xml.SetDoc(text)) << testing::PrintToString(std::wstring(text)) << xml.GetError();
    }
}

TEST(Markup, QuotesInDtdCommentsAndInstructionsDoNotHideTheRest)
{
    // The comment and the instruction hold unpaired quotes, while the entity value is a real
    // quoted string. A scan for the end of the DOCTYPE that counted quotes everywhere would take
    // the closing "]>" for quoted text and swallow the root.
    CMarkup xml(L"<?xml version=\"1.0\"?>\n<!DOCTYPE Config [\n  <!-- don't -->\n  <?note it's \"odd?>\n"
                L"  <!ENTITY e \"it's\">\n]>\n<Config><Item RID=\"7\">rest</Item></Config>");
    ASSERT_TRUE(xml.FindElem(L"Config")) << xml.GetError();
    ASSERT_TRUE(xml.FindChildElem(L"Item"));
    EXPECT_EQ(L"7", xml.GetChildAttrib(L"RID"));
    EXPECT_EQ(L"rest", xml.GetChildData());
    // The "]>" lies inside the unclosed comment and so ends nothing. The error points at the start
    // of that comment, unit 14, not at the end of the text where the scan gave up.
    CMarkup open(L"<!DOCTYPE a [ <!-- no end ]><a/>");
    EXPECT_FALSE(open.IsWellFormed());
    EXPECT_NE(std::wstring::npos, open.GetError().find(L"offset 14")) << testing::PrintToString(open.GetError());
}

TEST(Markup, LineEndsAndAttributeBlanksAreNormalisedOnReading)
{
    // Holds each kind of line end in an attribute, in text, in a comment and in CDATA, since the
    // rules differ: in an attribute a CR LF pair, a lone CR, a lone LF and a tab each become one
    // blank, elsewhere line ends become LF.
    CMarkup xml(L"<a t=\" x\r\ny\tz\rw\n&#13;&#10;&#9;\"><b>1\r\n2\r3\n4</b><!--c\r\n--><c><![CDATA[x\ry]]></c></a>");
    ASSERT_TRUE(xml.FindElem()) << xml.GetError();
    EXPECT_EQ(L" x y z w \r\n\t", xml.GetAttrib(L"t"));   // references stay what they name
    ASSERT_TRUE(xml.FindChildElem(L"b"));
    EXPECT_EQ(L"1\n2\n3\n4", xml.GetChildData());
    ASSERT_TRUE(xml.FindChildElem(L"c"));
    EXPECT_EQ(L"x\ny", xml.GetChildData());
    // The comment is changed in the stored document too, so normalising happens while parsing and
    // not in the getters.
    EXPECT_NE(std::wstring::npos, xml.GetDoc().find(L"<!--c\n-->"));
    // writing stays as it was: text keeps what it is given
    ASSERT_TRUE(xml.SetChildData(L"p\r\nq"));
    // The new text also takes the place of the CDATA section. Its CR is written as it is, so
    // parsing this output again would give "p\nq".
    EXPECT_NE(std::wstring::npos, xml.GetDoc().find(L"<c>p\r\nq</c>"));
}

// Parsing, writing and destroying the tree all have to cope with 200000 levels; one stack frame
// for each level in any of them could end the test program.
TEST(Markup, DeepNestingDoesNotExhaustTheStack)
{
    std::wstring text;
    const int depth = 200000;
    for (int i = 0; i < depth; ++i) text += L"<a>";
    for (int i = 0; i < depth; ++i) text += L"</a>";
    CMarkup xml;
    ASSERT_TRUE(xml.SetDoc(text));
    // In numbers: 1400000 characters go in and 1399997 come out, so nothing is added between
    // nested elements.
    EXPECT_EQ(text.size() - 3, xml.GetDoc().size());   // the innermost <a></a> is written <a/>
}

TEST(Markup, ReferencesDecodeAndEscapeBack)
{
    CMarkup xml(L"<a t=\"&lt;&gt;&amp;&quot;&apos;&#10;&#x1F600;\">&amp;&nbsp;&#12a;&#x000000000041;&#0000000066;</a>");
    ASSERT_TRUE(xml.FindElem()) << xml.GetError();
    // A reference beyond U+FFFF becomes two units: 0x1F600 less 0x10000 is 0xF600, whose upper ten
    // bits give D83D and lower ten bits DE00.
    EXPECT_EQ(std::wstring(L"<>&\"'\n\xD83D\xDE00"), xml.GetAttrib(L"t"));
    // undeclared entities and what is no reference stay as written; long
    // references (leading zeros) are decoded
    EXPECT_EQ(L"&&nbsp;&#12a;AB", xml.GetData());
    // Reads back what the class writes. The line feed in the attribute survives only if it is
    // written as a reference, because a raw one would be read as a blank.
    CMarkup again(xml.GetDoc().c_str());
    ASSERT_TRUE(again.FindElem());
    EXPECT_EQ(xml.GetAttrib(L"t"), again.GetAttrib(L"t"));
    EXPECT_EQ(xml.GetData(), again.GetData());
}

// Builds a tree through the positions: a new element becomes the selected one, so the attribute
// calls after each AddChildElem go to the Item just added.
TEST(Markup, BuildsADocumentAndRoundTripsThroughAFile)
{
    TempDir dir;
    CMarkup xml;
    ASSERT_TRUE(xml.AddElem(L"UserSet"));
    // The refused call must leave the root selected, as the next call adds its child there.
    EXPECT_FALSE(xml.AddElem(L"Second"));   // one root only
    ASSERT_TRUE(xml.AddChildElem(L"Item"));
    xml.SetChildAttrib(L"Id", 101);
    xml.SetChildAttrib(L"szValue", L"D:\\\x89c6\x9891 \"a\" <b> & c\r\n");
    ASSERT_TRUE(xml.AddChildElem(L"Item", L"text & more"));
    xml.SetChildAttrib(L"Id", 2);
    // Names are checked before they go in, since a blank or a quote in one would produce markup
    // that cannot be read back. The refused calls leave no trace in the text compared further
    // down.
    EXPECT_FALSE(xml.AddChildElem(L"bad name"));
    EXPECT_FALSE(xml.SetChildAttrib(L"a=\"x\"", L"1"));
    EXPECT_FALSE(xml.SetData(L"x"));   // the root has child elements
    ASSERT_TRUE(xml.Save(dir.file(L"UserSet.xml")));

    CMarkup back;
    ASSERT_TRUE(back.Load(dir.file(L"UserSet.xml"))) << back.GetError();
    // written with CR LF between elements, read back with LF as XML reads line ends
    std::wstring written = xml.GetDoc();
    // Takes the CR out of each CR LF pair. This touches only the breaks between elements, because
    // the pair inside szValue is written as references and has to come through unchanged.
    for (size_t at; (at = written.find(L"\r\n")) != std::wstring::npos;) written.erase(at, 1);
    EXPECT_EQ(written, back.GetDoc());
    ASSERT_TRUE(back.FindChildElem(L"Item"));
    EXPECT_EQ(L"101", back.GetChildAttrib(L"Id"));
    EXPECT_EQ(L"D:\\\x89c6\x9891 \"a\" <b> & c\r\n", back.GetChildAttrib(L"szValue"));
    ASSERT_TRUE(back.FindChildElem(L"Item"));
    EXPECT_EQ(L"text & more", back.GetChildData());
    // The whole output form in one place: no declaration is added, each element starts a line of
    // its own, and CR and LF in an attribute are written as numeric references.
    EXPECT_EQ(L"<UserSet>\n<Item Id=\"101\" szValue=\"D:\\\x89c6\x9891 &quot;a&quot; &lt;b&gt; &amp; c&#13;&#10;\"/>"
              L"\n<Item Id=\"2\">text &amp; more</Item>\n</UserSet>\n",
              back.GetDoc());

    // adding after the main position keeps document order
    back.ResetPos();
    ASSERT_TRUE(back.FindElem());
    ASSERT_TRUE(back.IntoElem());
    ASSERT_TRUE(back.FindElem(L"Item"));
    // The main position is on the first Item, so Middle goes in directly after it and not at the
    // end of the level.
    ASSERT_TRUE(back.AddElem(L"Middle"));
    // Goes back before the first element of this level without leaving it, so the search without a
    // name visits all three children of the root.
    back.ResetMainPos();
    std::vector<std::wstring> order;
    while (back.FindElem()) order.push_back(back.GetTagName());
    EXPECT_EQ((std::vector<std::wstring>{L"Item", L"Middle", L"Item"}), order);
}

TEST(Markup, SetDataReplacesTheElementsText)
{
    CMarkup xml(L"<a><b>old<!--note--></b></a>");
    ASSERT_TRUE(xml.FindChildElem(L"b"));
    // The steps build on each other: the first has to remove the comment along with the old text,
    // and the last has to open up the collapsed <b/> again.
    const wchar_t* steps[][2] = {
        {L"new", L"<a><b>new</b></a>"},
        {L"newer & more", L"<a><b>newer &amp; more</b></a>"},
        {L"", L"<a><b/></a>"},
        {L"back", L"<a><b>back</b></a>"},
    };
    for (const auto& step : steps) {
        ASSERT_TRUE(xml.SetChildData(step[0]));
        EXPECT_EQ(step[1], xml.GetDoc());
        EXPECT_EQ(step[0], xml.GetChildData());
    }
}

TEST(Markup, LoadsFilesByMarkAndDeclaredEncoding)
{
    TempDir dir;
    const std::wstring name = L"\x8f66\x8f86";   // "vehicle" in Chinese
    // Each character is two bytes, low byte first, after the mark. The array is full of zero
    // bytes, so the string is made with its size; the one byte taken off is the terminator, not
    // the high byte of the final '>'.
    static const char kUtf16[] = "\xFF\xFE<\0a\0 \0n\0=\0\"\0\x66\x8f\x86\x8f\"\0/\0>\0";
    // The good rows all spell the same name, so one expected value serves them all. The row
    // without mark or declaration holds bytes that are not valid UTF-8 and needs a system code
    // page that maps them to these two characters.
    struct Case { const char* what; std::string bytes; bool loads; } cases[] = {
        {"utf-8 declared", "<?xml version=\"1.0\" encoding=\"UTF-8\"?><a n=\"\xE8\xBD\xA6\xE8\xBE\x86\"/>", true},
        {"utf-8 with mark", "\xEF\xBB\xBF<a n=\"\xE8\xBD\xA6\xE8\xBE\x86\"/>", true},
        {"gb2312 declared", "<?xml version=\"1.0\" encoding=\"gb2312\"?><a n=\"\xB3\xB5\xC1\xBE\"/>", true},
        {"undeclared system code page", "<a n=\"\xB3\xB5\xC1\xBE\"/>", true},
        {"utf-16 with mark", std::string(kUtf16, sizeof kUtf16 - 1), true},
        {"unknown encoding", "<?xml version=\"1.0\" encoding=\"x-klingon\"?><a/>", false},
        {"invalid utf-8 after mark", "\xEF\xBB\xBF<a n=\"\xFF\"/>", false},
        {"truncated", "<?xml version=\"1.0\"?><a n=\"x", false},
        {"empty file", "", false},
    };
    for (const Case& c : cases) {
        std::wstring path = dir.file(L"f.xml");
        ASSERT_TRUE(testsupport::WriteFileBytes(path, c.bytes));
        CMarkup xml;
        EXPECT_EQ(c.loads, xml.Load(path)) << c.what << ": " << testing::PrintToString(xml.GetError());
        if (c.loads) {
            ASSERT_TRUE(xml.FindElem(L"a")) << c.what;
            EXPECT_EQ(name, xml.GetAttrib(L"n")) << c.what;
        } else {
            EXPECT_FALSE(xml.GetError().empty()) << c.what;
        }
    }
    CMarkup missing;
    EXPECT_FALSE(missing.Load(dir.file(L"none.xml")));
}

// The declaration inside the document, not the caller, decides the bytes that Save writes.
TEST(Markup, SaveKeepsTheDeclaredEncodingAndRefusesWhatItCannotHold)
{
    TempDir dir;
    CMarkup xml(L"<?xml version=\"1.0\" encoding=\"GB2312\"?>\r\n<a n=\"\x8f66\x8f86\"/>");
    ASSERT_TRUE(xml.Save(dir.file(L"gb.xml")));
    std::string bytes;
    ASSERT_TRUE(testsupport::ReadFileBytes(dir.file(L"gb.xml"), &bytes));
    // Two bytes for each character, as in GB2312; UTF-8 would take three.
    EXPECT_NE(std::string::npos, bytes.find("n=\"\xB3\xB5\xC1\xBE\""));

    CMarkup latin(L"<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a n=\"\x8f66\"/>");
    EXPECT_FALSE(latin.Save(dir.file(L"latin.xml")));   // never written as '?'
}

// Characters beyond U+FFFF (rare Chinese names of CJK Extension B, emoji in
// server texts) are surrogate pairs in the class's 16-bit text: a well-formed
// pair is one character from UTF-8 and UTF-16 files alike and survives a
// save; a half on its own is no character and the document is refused.
TEST(Markup, CharactersBeyondTheBasicPlaneLoadAndSaveAsPairsAndLoneHalvesAreRefused)
{
    TempDir dir;
    // Turns text into the bytes of a UTF-16 file, mark included. It works unit by unit and never
    // joins pairs, which is how the table can hold files with lone or reversed halves.
    auto le16 = [](const std::wstring& text, bool bigEndian = false) {
        std::string b = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
        for (wchar_t c : text) {
            char lo = static_cast<char>(c & 0xFF), hi = static_cast<char>((c >> 8) & 0xFF);
            b += bigEndian ? hi : lo;
            b += bigEndian ? lo : hi;
        }
        return b;
    };
    const std::wstring kDecl16 = L"<?xml version=\"1.0\" encoding=\"UTF-16\"?>";
    // U+10000, U+10FFFD, U+20000 (CJK Extension B), U+1F600 (an emoji)
    const std::wstring k10000 = L"\xD800\xDC00", k10FFFD = L"\xDBFF\xDFFD", k20000 = L"\xD840\xDC00",
                       kEmoji = L"\xD83D\xDE00";
    // The mark is not counted in the positions: the root's start tag takes units 0 to 7 and x is
    // unit 8, so the lone high half is at 9. UTF-16 files without a declaration are expected back
    // as UTF-8, the one that declares UTF-16 as UTF-16. Two references that each name a half are
    // not joined into a character.
    struct Case
    {
        const char* what;
        std::string bytes;
        const wchar_t* where;        // the error's position; null: the file loads
        std::wstring data, name;     // the root's text and its attribute n
        std::string savedHas;        // bytes the saved file holds
    } cases[] = {
        {"utf-8 undeclared", "<a n=\"\xF0\xA0\x80\x80\">\xF0\x90\x80\x80 \xF4\x8F\xBF\xBD</a>", nullptr,
         k10000 + L" " + k10FFFD, k20000, "\xF0\x90\x80\x80 \xF4\x8F\xBF\xBD"},
        {"utf-8 declared", "<?xml version=\"1.0\" encoding=\"UTF-8\"?><a n=\"\xF0\x9F\x98\x80\">x\xF0\xA0\x80\x80</a>",
         nullptr, L"x" + k20000, kEmoji, "n=\"\xF0\x9F\x98\x80\""},
        {"utf-8 with mark, in a CDATA section and a comment",
         "\xEF\xBB\xBF<a n=\"\"><!--\xF0\x9F\x98\x80--><![CDATA[\xF0\x9F\x98\x80]]></a>", nullptr, kEmoji, L"",
         "<!--\xF0\x9F\x98\x80--><![CDATA[\xF0\x9F\x98\x80]]>"},
        {"utf-8 by reference", "<a n=\"&#x20000;\">&#128512;</a>", nullptr, kEmoji, k20000, "\xF0\x9F\x98\x80"},
        {"utf-16 little-endian", le16(L"<a n=\"" + k20000 + L"\">" + kEmoji + L"</a>"), nullptr, kEmoji, k20000,
         "\xF0\x9F\x98\x80"},
        {"utf-16 big-endian", le16(L"<a n=\"\">" + k10FFFD + L"</a>", true), nullptr, k10FFFD, L"",
         "\xF4\x8F\xBF\xBD"},
        {"utf-16 declared, saved as utf-16", le16(kDecl16 + L"<a n=\"" + kEmoji + L"\">" + k10000 + L"</a>"), nullptr,
         k10000, kEmoji, std::string("\x3D\xD8\x00\xDE", 4)},
        {"utf-16 lone high half", le16(L"<a n=\"\">x\xD83Dy</a>"), L"line 1, offset 9"},
        {"utf-16 lone low half", le16(L"<a n=\"\">\xDE00</a>"), L"line 1, offset 8"},
        {"utf-16 halves reversed", le16(L"<a n=\"\xDE00\xD83D\"/>"), L"line 1, offset 6"},
        {"utf-16 high half at the end of an attribute", le16(L"<a n=\"\xD83D\"/>"), L"line 1, offset 6"},
        {"utf-8 encoded half", "<?xml version=\"1.0\" encoding=\"UTF-8\"?><a>\xED\xA0\x80</a>", L""},
        {"halves by reference", "<a>&#xD83D;&#xDE00;</a>", L"line 1, offset 3"},
    };
    for (const Case& c : cases) {
        const std::wstring path = dir.file(L"in.xml"), saved = dir.file(L"out.xml");
        ASSERT_TRUE(testsupport::WriteFileBytes(path, c.bytes));
        CMarkup xml;
        const bool loaded = xml.Load(path);
        // A refused file has nothing to save, so the round trip below is for the rows that load.
        if (c.where) {
            EXPECT_FALSE(loaded) << c.what;
            EXPECT_NE(std::wstring::npos, xml.GetError().find(c.where))
                << c.what << ": " << testing::PrintToString(xml.GetError());
            continue;
        }
        ASSERT_TRUE(loaded) << c.what << ": " << testing::PrintToString(xml.GetError());
        ASSERT_TRUE(xml.FindElem(L"a")) << c.what;
        EXPECT_EQ(c.data, xml.GetData()) << c.what;
        EXPECT_EQ(c.name, xml.GetAttrib(L"n")) << c.what;
        ASSERT_TRUE(xml.Save(saved)) << c.what;
        std::string bytes;
        ASSERT_TRUE(testsupport::ReadFileBytes(saved, &bytes));
        // Looks at the raw bytes, because loading the file again would not show which encoding it
        // was saved in.
        EXPECT_NE(std::string::npos, bytes.find(c.savedHas)) << c.what;
        CMarkup again;
        ASSERT_TRUE(again.Load(saved)) << c.what << ": " << testing::PrintToString(again.GetError());
        EXPECT_EQ(xml.GetDoc(), again.GetDoc()) << c.what;
    }

    // Text handed over directly follows the same rule.
    CMarkup direct;
    EXPECT_TRUE(direct.SetDoc(L"<a>" + kEmoji + L"</a>")) << testing::PrintToString(direct.GetError());
    EXPECT_FALSE(direct.SetDoc(std::wstring(L"<a>\xD800</a>")));
    EXPECT_NE(std::wstring::npos, direct.GetError().find(L"U+D800")) << testing::PrintToString(direct.GetError());

    // A lone half set by a caller has no encoding: the save is refused, not
    // written as a replacement character the file would give back instead.
    CMarkup built;
    ASSERT_TRUE(built.AddElem(L"a", L"x"));
    // SetData takes the lone half without complaint; the check comes only when Save encodes the
    // text.
    ASSERT_TRUE(built.SetData(std::wstring(L"x\xD800").c_str()));
    EXPECT_FALSE(built.Save(dir.file(L"lone.xml")));
    // The refused save leaves the document usable: with a whole pair in place of the half, the
    // same object saves to the same path.
    ASSERT_TRUE(built.SetData((L"x" + kEmoji).c_str()));
    EXPECT_TRUE(built.Save(dir.file(L"lone.xml")));
}

}  // namespace
