// Reading the standard-client platform's record list (the XML its search
// callback hands over, UTF-8). Plain C++ over the platform's bytes, so it also
// builds natively for the fuzzer; the driver turns the items into records.
#pragma once
#include <string>
#include <vector>

// The texts of one "Item" of "Filelist"; each child is searched from the
// start of the item.
struct Hik8590ListItem
{
    bool hasName = false;
    std::wstring name;
    bool hasBegin = false;
    std::wstring begin;
    bool hasEnd = false;
    std::wstring end;
    bool hasSize = false;
    std::wstring size;
    bool hasUrl = false;
    std::wstring url;   // the record address as the list gives it
};

// UTF-8 to wide text; malformed sequences become U+FFFD.
std::wstring Hik8590Utf8ToWide(const std::string& utf8);

// The items in document order; -1 when the text is empty, no XML or has no
// "Filelist".
int ReadHik8590ListItems(const std::string& utf8, std::vector<Hik8590ListItem>* out);

// The address of item index: the first item's own text; a later item's text
// from its first '*' on, behind the prefix (the first item's name); a later
// text without '*' stays as it is.
std::wstring Hik8590RecordUrl(const std::wstring& prefix, const std::wstring& own, int index);
