/*
 * Finds the program's folders, picks the language variant of a file name and reads product names
 * through a cache. GetName asks GetUserDefaultLang for the language file, loads it into the shared
 * s_mui, copies one text into its static array and empties s_mui again, all under s_csLock.
 * InitLock must therefore run before the first GetName and UninitLock after the last. OpenHelp
 * builds its target for HTML Help from the same folder and suffix lookups.
 */
#include "ProductUtility.h"

#include <htmlhelp.h>
#include <shlwapi.h>

#include "ElvarinSeam.h"
#include "ExceptionUtility.h"
#include "ScopedCS.h"

// Static storage starts zeroed, and an empty string is what GetName takes as "not read yet".
wchar_t ProductUtility::s_szFullName[MAX_PATH];
wchar_t ProductUtility::s_szShortName[MAX_PATH];
wchar_t ProductUtility::s_szAbbrName[MAX_PATH];
wchar_t ProductUtility::s_szExceptionMessage[MAX_PATH];
CMuiImpl ProductUtility::s_mui;
CRITICAL_SECTION ProductUtility::s_csLock;

namespace {

// File names whose language variant is only taken when it exists.
const wchar_t kLangFile[] = L"Lang.xml";
const wchar_t kHelpFile[] = L"Help.chm";
const wchar_t kHelpOverview[] = L"overview";
const wchar_t kEnglishSuffix[] = L"en";   // no underscore: "Langen.xml" is never a known file

// Indexed by PathType, so the order must follow that enumeration; PATH_MUILANG (3) gives
// "MuiLang\".
const wchar_t* const kSubFolders[] = {
    L"", L"Help\\", L"Layout\\", L"MuiLang\\", L"Layout\\Images\\", L"Log\\", L"Config\\",
};

struct NameEntry
{
    const wchar_t* key;   // language-file key
    wchar_t* cache;
};
// Indexed by NameType; a new name needs its entry at the same position as its enumerator.
const NameEntry kNames[] = {
    {L"Product_FullName", ProductUtility::s_szFullName},
    {L"Product_ShortName", ProductUtility::s_szShortName},
    {L"Product_AbbrName", ProductUtility::s_szAbbrName},
    {L"UnknownError", ProductUtility::s_szExceptionMessage},
};

struct SuffixEntry
{
    const wchar_t* suffix;
    // The "_ES" list fills all 20 places and has no closing 0, so a search must also stop at the
    // array's end.
    LANGID ids[20];   // 0 ends the list
};
const SuffixEntry kSuffixes[] = {
    {L"_BG", {0x0402}},
    {L"_TC", {0x0404, 0x1004}},
    {L"_TC_HK", {0x0C04}},
    {L"_SC", {0x0804, 0x1404}},
    {L"_CZ", {0x0405}},
    {L"_DA", {0x0406}},
    {L"_DE", {0x0407, 0x0807, 0x0C07, 0x1007, 0x1407}},
    {L"_GR", {0x0408}},
    {L"_ES", {0x040A, 0x080A, 0x0C0A, 0x100A, 0x140A, 0x180A, 0x1C0A, 0x200A, 0x240A, 0x280A, 0x2C0A, 0x300A,
              0x340A, 0x380A, 0x3C0A, 0x400A, 0x440A, 0x480A, 0x4C0A, 0x500A}},
    {L"_FI", {0x040B}},
    {L"_FR", {0x040C, 0x080C, 0x0C0C, 0x100C, 0x140C, 0x180C}},
    {L"_HB", {0x040D}},
    {L"_HU", {0x040E}},
    {L"_IT", {0x0410, 0x0810}},
    {L"_JP", {0x0411}},
    {L"_KO", {0x0412}},
    {L"_DU", {0x0413, 0x0813}},
    {L"_NO", {0x0414, 0x0814}},
    {L"_PL", {0x0415}},
    {L"_PT_BR", {0x0416}},
    {L"_PT", {0x0816}},
    {L"_RO", {0x0418}},
    {L"_RU", {0x0419}},
    {L"_HR", {0x041A}},
    {L"_SH", {0x081A, 0x0C1A, 0x181A, 0x7C1A}},
    {L"_SK", {0x041B}},
    {L"_SV", {0x041D, 0x081D}},
    {L"_TU", {0x041F}},
    {L"_SL", {0x0424}},
    {L"_ET", {0x0425}},
    {L"_LV", {0x0426}},
    {L"_LT", {0x0427}},
};

const wchar_t* const kKnownLangFiles[] = {
    L"Lang_BG.xml", L"Lang_CZ.xml", L"Lang_DA.xml", L"Lang_DE.xml", L"Lang_DU.xml", L"Lang_ES.xml",
    L"Lang_ES_LA.xml", L"Lang_ET.xml", L"Lang_FI.xml", L"Lang_FR.xml", L"Lang_GR.xml", L"Lang_HB.xml",
    L"Lang_HR.xml", L"Lang_HU.xml", L"Lang_IT.xml", L"Lang_JP.xml", L"Lang_KO.xml", L"Lang_LT.xml",
    L"Lang_LV.xml", L"Lang_NO.xml", L"Lang_PL.xml", L"Lang_PT.xml", L"Lang_PT_BR.xml", L"Lang_RO.xml",
    L"Lang_RU.xml", L"Lang_SC.xml", L"Lang_SH.xml", L"Lang_SK.xml", L"Lang_SL.xml", L"Lang_SV.xml",
    L"Lang_TC.xml", L"Lang_TC_HK.xml", L"Lang_TU.xml",
};

// The whole LANGID is compared, not just its primary language: 0x0416 gives "_PT_BR" but 0x0816
// gives "_PT". An id found in no list gets the English suffix.
const wchar_t* SuffixOf(LANGID lang)
{
    for (const SuffixEntry& e : kSuffixes)
        for (LANGID id : e.ids) {
            if (!id) break;
            if (id == lang) return e.suffix;
        }
    return kEnglishSuffix;
}

// A help topic names a page inside the help file: no "::", window ">" part,
// drive, backslash, parent step or control character that could point HTML
// Help at another file or protocol.
bool IsPlainHelpTopic(const std::wstring& topic)
{
    // Two dots in a row are refused anywhere, so "a..b" fails too. A '/' passes, so a topic may
    // name a page in a subfolder of the help file.
    if (topic.find(L"..") != std::wstring::npos) return false;
    for (wchar_t c : topic)
        if (c < 0x20 || c == L':' || c == L'>' || c == L'\\' || c == L'%' || c == L'@') return false;
    return true;
}

}  // namespace

std::wstring ProductUtility::GetPath(PathType type)
{
    // Long paths are bounded to what the shell path functions accept.
    wchar_t folder[MAX_PATH];
    // NULL asks for the executable's path, not that of the DLL this code is in.
    DWORD n = GetModuleFileNameW(NULL, folder, MAX_PATH);
    // A result of MAX_PATH means the path was cut off, so it is refused rather than used in part.
    if (n == 0 || n >= MAX_PATH) return std::wstring();
    PathRemoveFileSpecW(folder);
    std::wstring path = folder;
    if (type < PATH_ROOT || type > PATH_CONFIG) return path;
    const wchar_t* sub = kSubFolders[type];
    if (*sub) {
        // A program in a drive's root leaves "C:\", which already ends in a backslash. PATH_ROOT
        // skips this block and otherwise comes back without one.
        if (path.empty() || path.back() != L'\\') path += L'\\';
        path += sub;
    }
    return path;
}

std::wstring ProductUtility::GetPath(PathType type, const std::wstring& name) { return GetPath(type) + name; }

std::wstring ProductUtility::GetName(NameType type, bool reload)
{
    // Checked before the type is used as an index into kNames.
    if (type < NAME_FULL || type > NAME_UNKNOWN_ERROR) throw ExceptionUtility("Unknown exception");
    const NameEntry& entry = kNames[type];
    CScopedCS lock(s_csLock);
    // An empty cache also counts as unread, so after a failed load the next call tries the file
    // again. With reload, a failed load replaces the old name by an empty one.
    if (reload || entry.cache[0] == 0) {
        std::wstring path = GetPath(PATH_MUILANG, GetUserDefaultLang());
        const wchar_t* text = L"";
        if (s_mui.ResetLangFile(path.c_str())) text = s_mui.GetLangStrByKey(entry.key);
        // The copy must precede Release, which frees the string that text points to.
        lstrcpynW(entry.cache, text, MAX_PATH);   // longer names are cut at 259 characters
        s_mui.Release(true);
    }
    // The std::wstring is built from the cache before the lock's destructor runs, so no other
    // GetName call can change it halfway.
    return entry.cache;
}

int ProductUtility::GetMultiType() { return ElvarinSeam::ConsoleUiLanguage(); }

void ProductUtility::GetUserDefaultLang(std::wstring name, std::wstring& out)
{
    // Only a starting value: folder is read only when mustExist is set, and both branches that set
    // it choose a folder as well.
    PathType folder = PATH_ROOT;
    bool mustExist = false;
    if (name == kLangFile) { folder = PATH_MUILANG; mustExist = true; }
    else if (name == kHelpFile) { folder = PATH_HELP; mustExist = true; }

    size_t dot = name.rfind(L'.');
    if (dot == std::wstring::npos) {
        out = name;
        return;
    }
    // The suffix goes before the last dot: for 0x0C07, "Help.chm" becomes "Help_DE.chm". If that
    // file is not in its folder, the plain name is given back. Names other than the two above get
    // the suffix without a look at the disk.
    out = name.substr(0, dot) + SuffixOf(static_cast<LANGID>(GetMultiType())) + name.substr(dot);
    if (mustExist && GetFileAttributesW(GetPath(folder, out).c_str()) == INVALID_FILE_ATTRIBUTES) out = name;
}

std::wstring ProductUtility::GetUserDefaultLang()
{
    std::wstring out;
    GetUserDefaultLang(kLangFile, out);
    // A second filter after the check on disk: a variant outside the list gives way to the plain
    // "Lang.xml".
    for (const wchar_t* known : kKnownLangFiles)
        if (out == known) return out;
    return kLangFile;
}

bool ProductUtility::OpenHelp(std::wstring topic)
{
    try {
        if (!IsPlainHelpTopic(topic)) {
            OutputDebugStringW((L"Elvarin: help topic refused: " + topic + L"\n").c_str());
            return false;
        }
        std::wstring name;
        GetUserDefaultLang(kHelpFile, name);
        std::wstring target = GetPath(PATH_HELP, name);
        // HTML Help takes "file::page", so topic "setup" ends the target in "::setup.htm". An
        // empty topic or "overview" names no page and leaves the choice to the help file.
        if (!topic.empty() && topic != kHelpOverview) target += L"::" + topic + L".htm";
        ElvarinSeam::OpenHtmlHelp(NULL, target.c_str(), HH_DISPLAY_TOPIC, 0);
    } catch (...) {
    }
    return false;
}

std::wstring ProductUtility::GetVersion() { return std::wstring(); }

ProductUtility& ProductUtility::operator=(const ProductUtility&) { return *this; }

void ProductUtility::Initial() {}

void ProductUtility::InitLock() { InitializeCriticalSection(&s_csLock); }

void ProductUtility::UninitLock() { DeleteCriticalSection(&s_csLock); }
