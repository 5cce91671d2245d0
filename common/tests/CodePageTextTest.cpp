// The code-page text rule, on code page 936 as our users have it (the test
// wrapper runs Wine in zh_CN.UTF-8): 中 = D6 D0, 文 = CE C4, é = A8 A6, € = 80.
#include <windows.h>

#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <vector>

#include "CodePageText.h"

namespace {

// Fixture for the tests below. Their expected bytes hold only for code page 936, so SetUp uses a
// fatal assertion: on another code page the test bodies do not run at all.
class CodePageText : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_EQ(936u, GetACP()) << "these cases are of code page 936"; }
};

// A text in the code page and as wide text.
struct TextPair
{
    // Printed when a case fails, since the loops share one assertion line.
    const char* name;
    // A std::string keeps its own length, so a case can hold a NUL if it is built with an explicit
    // size.
    std::string ansi;
    std::wstring wide;
};

// Texts that read the same both ways.
const TextPair kBothWays[] = {
    {"empty", "", L""},
    {"ascii", "ab c", L"ab c"},
    {"two characters", "\xD6\xD0\xCE\xC4", L"\x4E2D\x6587"},
    {"accented latin", "\xA8\xA6", L"\x00E9"},
    {"single-byte euro", "\x80", L"\x20AC"},
};

// A wide text, a bound, and the narrow text on the other side of it.
struct Bounded
{
    std::wstring wide;
    // The unit depends on the test: bytes without the terminator in the double-byte cuts, but the
    // buffer's whole capacity, terminator included, in the wide and UTF-8 cases.
    size_t bound;
    std::string narrow;
};

// What a bounded conversion writes into a buffer of capacity units; the
// buffer is filled with 'x' first, so a missing terminator shows.
std::string IntoNarrow(void (*convert)(const wchar_t*, char*, size_t), const std::wstring& wide, size_t capacity)
{
    // Callers must keep capacity within these 16 bytes. If a conversion wrote "ab" without a
    // terminator, the result would be "ab" and fourteen 'x', and the comparison would fail.
    char out[16];
    memset(out, 'x', sizeof out);
    convert(wide.c_str(), out, capacity);
    return std::string(out, strnlen(out, sizeof out));
}

std::wstring IntoWide(void (*convert)(const char*, wchar_t*, size_t), const std::string& narrow, size_t capacity)
{
    wchar_t out[16];
    // wmemset counts wide characters, not bytes, hence 16 and not sizeof.
    wmemset(out, L'x', 16);
    convert(narrow.c_str(), out, capacity);
    return std::wstring(out, wcsnlen(out, 16));
}

TEST_F(CodePageText, AnsiToWideReadsWholeCharactersAndBrokenOnesAsQuestionMarks)
{
    // The pairs that hold in both directions come first; the ones added here work only from narrow
    // to wide, because a '?' cannot be turned back into the broken byte.
    std::vector<TextPair> cases(std::begin(kBothWays), std::end(kBothWays));
    cases.insert(cases.end(), {
        {"lone lead at the end", "a\xD6", L"a?"},
        {"lead before a space keeps the space", "\xD6 z", L"? z"},
        {"lead before a quote keeps the quote", "\xD6\"", L"?\""},
        {"lead before DEL keeps it", "\xD6\x7F", L"?\x7F"},
        {"lead before a digit keeps the digit", "\xD6" "1", L"?1"},
        {"0xFF is no character", "a\xFF" "b", L"a?b"},
        {"embedded NUL kept", std::string("\xD6\xD0\0a", 4), std::wstring(L"\x4E2D\0a", 3)},
    });
    for (const auto& c : cases) {
        EXPECT_EQ(c.wide, codepage::AnsiToWide(c.ansi)) << c.name;
        // The pointer overload ends at the first NUL, so the case with an embedded one is checked
        // through std::string only.
        if (c.ansi.find('\0') == std::string::npos) {
            EXPECT_EQ(c.wide, codepage::AnsiToWide(c.ansi.c_str())) << c.name;
        }
    }
    // The cast picks the pointer overload, for which null must give an empty text.
    EXPECT_EQ(L"", codepage::AnsiToWide((const char*)nullptr));
}

TEST_F(CodePageText, FieldToWideStopsAtTheFirstNulOrTheFieldsEnd)
{
    // The string's size plays the part of the field's size. In the first case the field is five
    // bytes long, but the NUL at the third ends the text, and the character after it must not
    // appear.
    const TextPair cases[] = {
        {"terminated early", std::string("\xD6\xD0\0\xCE\xC4", 5), L"\x4E2D"},
        {"filled to the end", "ab\xD6\xD0", L"ab\x4E2D"},
        {"cut by its writer inside a character", "ab\xD6", L"ab?"},
        {"empty", std::string("\0\xD6\xD0", 3), L""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.wide, codepage::FieldToWide(c.ansi.data(), c.ansi.size())) << c.name;
    // A null field gives the empty text even with a size that is not 0.
    EXPECT_EQ(L"", codepage::FieldToWide(nullptr, 8));
}

TEST_F(CodePageText, WideToAnsiGivesQuestionMarksForWhatTheCodePageLacks)
{
    // The added cases work only from wide to narrow. The look-alike ones demand '?' where a
    // best-fit conversion would put a similar character, such as 'A' for U+00C0.
    std::vector<TextPair> cases(std::begin(kBothWays), std::end(kBothWays));
    cases.insert(cases.end(), {
        {"thai letter", "a?b", L"a\x0E01" L"b"},
        {"lone surrogate", "?z", L"\xD83D" L"z"},
        {"broken bar, no look-alike", "?", L"\x00A6"},
        {"capital A grave, no look-alike", "?a", L"\x00C0" L"a"},
    });
    for (const auto& c : cases) {
        EXPECT_EQ(c.ansi, codepage::WideToAnsi(c.wide)) << c.name;
        EXPECT_EQ(c.ansi, codepage::WideToAnsi(c.wide.c_str())) << c.name;
    }
    EXPECT_EQ("", codepage::WideToAnsi((const wchar_t*)nullptr));
}

// Every bounded output ends at a character boundary and is terminated.
TEST_F(CodePageText, BoundedOutputsNeverSplitADoubleByteCharacter)
{
    // The text takes 1 + 2 + 2 = 5 bytes. A bound of 4 has room for only half of the last
    // character, so 3 bytes remain; a bound of 2 leaves just "a".
    const Bounded cuts[] = {
        {L"a\x4E2D\x6587", 5, "a\xD6\xD0\xCE\xC4"}, {L"a\x4E2D\x6587", 4, "a\xD6\xD0"},
        {L"a\x4E2D\x6587", 3, "a\xD6\xD0"},         {L"a\x4E2D\x6587", 2, "a"},
        {L"\x4E2D", 1, ""},                         {L"\x4E2D", 0, ""},
        {L"abc", 2, "ab"},                          {L"\x4E2D" L"ab", 3, "\xD6\xD0" "a"},
    };
    for (const auto& c : cuts) {
        const std::string label = "max " + std::to_string(c.bound) + " of " + codepage::WideToAnsi(c.wide);
        // Cutting the wide text and cutting its converted form must come to the same bytes.
        EXPECT_EQ(c.narrow, codepage::WideToAnsiCut(c.wide, c.bound)) << label;
        EXPECT_EQ(c.narrow, codepage::AnsiCut(codepage::WideToAnsi(c.wide), c.bound)) << label;

        // One more than the bound, for the terminator; with bound 0 the buffer holds nothing else.
        EXPECT_EQ(c.narrow, IntoNarrow(codepage::WideToAnsiBuffer, c.wide, c.bound + 1)) << label;

        // The largest bound is 5, so a field takes up to 6 of these 8 bytes and the guard byte at
        // bound + 1 still lies inside the array.
        char field[8];
        memset(field, 'x', sizeof field);
        codepage::CopyAnsiField(field, c.bound + 1, codepage::WideToAnsi(c.wide).c_str());
        EXPECT_EQ(c.narrow, std::string(field)) << label;
        // With bound 4 and the three-byte result, bytes 3 and 4 must both be zero, not only the
        // first of them.
        for (size_t i = c.narrow.size(); i <= c.bound; ++i)
            EXPECT_EQ('\0', field[i]) << label << ": the field is zero-filled";
        EXPECT_EQ('x', field[c.bound + 1]) << label << ": nothing written past the field";
    }

    // With capacity 0 not even a terminator may be written.
    char untouched = 'x';
    codepage::WideToAnsiBuffer(L"a", &untouched, 0);
    codepage::CopyAnsiField(&untouched, 0, "a");
    EXPECT_EQ('x', untouched);
}

TEST_F(CodePageText, APrefixCountsABrokenLeadAsOneByte)
{
    // In the fourth case the lone lead counts 1 and the space 1; the whole character after them
    // would end at byte 4, past the limit of 3, so the answer is 2.
    const struct
    {
        const char* name;
        std::string text;
        size_t maxBytes;
        size_t bytes;
    } cases[] = {
        {"whole characters", "\xD6\xD0\xCE\xC4", 3, 2},
        {"room for all", "\xD6\xD0\xCE\xC4", 9, 4},
        {"lone lead at the end", "a\xD6", 9, 2},
        {"lead before a space", "\xD6 \xD6\xD0", 3, 2},
        {"stops at a NUL", std::string("a\0b", 3), 9, 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.bytes, codepage::AnsiPrefixBytes(c.text.data(), c.text.size(), c.maxBytes)) << c.name;
}

TEST_F(CodePageText, AnsiToWideBufferCutsAtTheCapacity)
{
    // The bound counts wide characters with the terminator: two characters need 3, a capacity of 2
    // keeps one, and 1 leaves the empty text.
    const Bounded cases[] = {
        {L"\x4E2D\x6587", 3, "\xD6\xD0\xCE\xC4"}, {L"\x4E2D", 2, "\xD6\xD0\xCE\xC4"},
        {L"", 1, "\xD6\xD0\xCE\xC4"},           {L"a?", 8, "a\xD6"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.wide, IntoWide(codepage::AnsiToWideBuffer, c.narrow, c.bound)) << c.narrow << " into " << c.bound;
    wchar_t untouched = L'x';
    codepage::AnsiToWideBuffer("a", &untouched, 0);
    EXPECT_EQ(L'x', untouched);
}

TEST_F(CodePageText, Utf8KeepsEveryCharacterAndMarksBrokenSequences)
{
    EXPECT_EQ("\xE4\xB8\xAD\xE6\x96\x87", codepage::AnsiToUtf8("\xD6\xD0\xCE\xC4"));
    EXPECT_EQ("a?", codepage::AnsiToUtf8("a\xD6"));
    // The two surrogates form one character, U+1F600, and must become a single four-byte sequence,
    // not two of three bytes.
    EXPECT_EQ("\xF0\x9F\x98\x80", codepage::WideToUtf8(L"\xD83D\xDE00"));
    EXPECT_EQ(L"\xD83D\xDE00", codepage::Utf8ToWide("\xF0\x9F\x98\x80"));
    EXPECT_EQ(L"\x4E2D", codepage::Utf8ToWide(std::string("\xE4\xB8\xAD")));

    // Each maximal subpart of a broken sequence gives one U+FFFD; the byte
    // that ends it is read again on its own.
    const struct
    {
        const char* name;
        // Overlong forms, surrogates and values past U+10FFFF are already broken at their second
        // byte, so there each byte gives its own mark: ED A0 80 gives three, while the cut
        // character E4 B8 gives one.
        std::string utf8;
        std::wstring wide;
    } broken[] = {
        {"cut character", "a\xE4\xB8" "b", L"a\xFFFD" L"b"},
        {"stray byte after a whole character", "a\xC3\xA9\xA9" "b", L"a\x00E9\xFFFD" L"b"},
        {"stray byte after a three-byte one", "\xE4\xB8\xAD\x80", L"\x4E2D\xFFFD"},
        {"four-byte one, then stray bytes", "\xF0\x9F\x98\x80\xBF\xBF", L"\xD83D\xDE00\xFFFD\xFFFD"},
        {"cut before a lead", "\xE4\xB8\xE4\xB8\xAD", L"\xFFFD\x4E2D"},
        {"Unicode's example", "a\xF1\x80\x80\xE1\x80\xC2" "b\x80" "c\x80\xBF" "d",
         L"a\xFFFD\xFFFD\xFFFD" L"b\xFFFD" L"c\xFFFD\xFFFD" L"d"},
        {"overlong forms", "\xC0\xAF\xE0\x80\xAF\xF0\x80\x80\xAF", std::wstring(9, L'\xFFFD')},
        {"surrogate", "\xED\xA0\x80" "a", L"\xFFFD\xFFFD\xFFFD" L"a"},
        {"past U+10FFFF", "\xF4\x90\x80\x80\xF5", std::wstring(5, L'\xFFFD')},
        {"the last of each length", "\x7F\xDF\xBF\xEF\xBF\xBF\xF4\x8F\xBF\xBF", L"\x7F\x07FF\xFFFF\xDBFF\xDFFF"},
    };
    for (const auto& c : broken) {
        EXPECT_EQ(c.wide, codepage::Utf8ToWide(c.utf8)) << c.name;
        // The longest result is 10 wide characters, so 16 places never cut it and both functions
        // must agree.
        EXPECT_EQ(c.wide, IntoWide(codepage::Utf8ToWideBuffer, c.utf8, 16)) << c.name;
    }

    // Here the bound is the capacity: 'a', three bytes and the terminator need 5, so with 4 the
    // whole second character goes. The four-byte character needs 6.
    const Bounded cuts[] = {
        {L"a\x4E2D", 5, "a\xE4\xB8\xAD"},
        {L"a\x4E2D", 4, "a"},
        {L"a\xD83D\xDE00", 5, "a"},
        {L"a\xD83D\xDE00", 6, "a\xF0\x9F\x98\x80"},
    };
    for (const auto& c : cuts)
        EXPECT_EQ(c.narrow, IntoNarrow(codepage::WideToUtf8Buffer, c.wide, c.bound)) << c.bound;
    // After 'a' and the terminator one place is left, but the pair needs two, so it is dropped
    // whole; capacity 4 holds it.
    EXPECT_EQ(L"a", IntoWide(codepage::Utf8ToWideBuffer, "a\xF0\x9F\x98\x80", 3)) << "a surrogate pair is not split";
    EXPECT_EQ(L"a\xD83D\xDE00", IntoWide(codepage::Utf8ToWideBuffer, "a\xF0\x9F\x98\x80", 4));
}

}  // namespace
