/*
 * Loads user settings from an XML file into a map and applies them together with the database's
 * map. One entry is picked per id, checked where a check exists, and passed to the overlay cache,
 * the polling period or the device manager. The pick goes by presence alone: when a database entry
 * fails its check, the file's entry of that id is not tried instead.
 */
#include "module/UserSettings.h"
#include <cwchar>

#include "DeviceManager.h"
#include "LogWriter.h"
#include "Markup.h"
#include "module/OverlayStatusCache.h"
#include "module/VideoState.h"
bool IsValidPollSeconds(int seconds) { return seconds >= kPollSecondsMin && seconds <= kPollSecondsMax; }

bool IsUsableFolderSetting(const std::wstring& text)
{
    if (text.empty() || text.size() > kUserSetTextMax)
        return false;
    const bool drive = text.size() >= 3 && iswalpha(text[0]) && text[1] == L':' && text[2] == L'\\';
    const bool unc = text.size() >= 3 && text[0] == L'\\' && text[1] == L'\\' && text[2] != L'\\';
    if (!drive && !unc)
        return false;
    for (size_t i = 0; i < text.size(); ++i) {
        const wchar_t c = text[i];
        if (c < 0x20 || wcschr(L"<>\"|?*/", c) || (c == L':' && i != 1))
            return false;
    }
    // No step up out of the named folder.
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find(L'\\', start);
        if (end == std::wstring::npos)
            end = text.size();
        // Whole path parts are compared: C:\a\..\b is refused, C:\a..b passes. After the last
        // part, start becomes the length plus one, which ends the loop.
        if (text.compare(start, end - start, L"..") == 0)
            return false;
        start = end + 1;
    }
    return true;
}

tagUserSet MakeUserSet(int id, int value, const std::wstring& text)
{
    tagUserSet s = {};
    s.Id = id;
    s.nValue = value;
    wcsncpy(s.szValue, text.c_str(), kUserSetTextMax);
    s.szValue[kUserSetTextMax] = 0;
    return s;
}

std::wstring UserSetFilePath()
{
    wchar_t exe[MAX_PATH] = {0};
    DWORD n = GetModuleFileNameW(NULL, exe, MAX_PATH);
    // A result of MAX_PATH means the name was cut off. It is then dropped, leaving the relative
    // path Config\UserSet.xml.
    std::wstring path(exe, n < MAX_PATH ? n : 0);
    const size_t slash = path.rfind(L'\\');
    path = slash == std::wstring::npos ? std::wstring() : path.substr(0, slash + 1);
    return path + L"Config\\UserSet.xml";
}

void ReadUserSetFile(const std::wstring& path, CUserSetMap& map)
{
    CScopedCS<CUserSetMap> guard(&map);
    map.Clear();
    CMarkup xml;
    if (!xml.Load(path) || !xml.FindElem())
        return;
    while (xml.FindChildElem(L"Item")) {
        const int id = _wtoi(xml.GetChildAttrib(L"Id").c_str());
        const int value = _wtoi(xml.GetChildAttrib(L"nValue").c_str());
        const std::wstring text = xml.GetChildAttrib(L"szValue");
        // Checked before MakeUserSet, which would shorten the text into the name of a different
        // folder. The skipped item never enters the map, so a later Item with the same id can
        // still count.
        if ((id == USERSET_PHOTO_PATH || id == USERSET_VIDEO_PATH) && text.size() > kUserSetTextMax) {
            CLogWriter::WriteFormat(L"UserSet.xml: folder of item %d is longer than %d characters, ignored", id,
                                    (int)kUserSetTextMax);
            continue;
        }
        map.Insert(id, MakeUserSet(id, value, text), nullptr);
    }
}

namespace {

// The database's entry of an id, else the file's; null when neither has it.
tagUserSet* Pick(CUserSetMap& db, CUserSetMap& file, int id)
{
    tagUserSet* s = db.Find(id);
    return s ? s : file.Find(id);
}

void ApplyFolder(tagUserSet* s, bool photo)
{
    if (!s)
        return;
    // Zeroed and one element longer than szValue, so the copy is always terminated. A record with
    // all 100 characters in use gives len 100, over the limit of 99, and is refused rather than
    // cut.
    wchar_t text[kUserSetTextMax + 2] = {0};
    memcpy(text, s->szValue, sizeof(s->szValue));   // the record may come unterminated
    const size_t len = wcsnlen(text, kUserSetTextMax + 1);
    const std::wstring folder(text, len);
    if (len > kUserSetTextMax || !IsUsableFolderSetting(folder)) {
        CLogWriter::WriteFormat(L"Video settings: folder setting %d refused", s->Id);
        return;
    }
    CDeviceManager& dm = GetDeviceManager();
    if (!(photo ? dm.SetPhotoPath(folder) : dm.SetVideoPath(folder)))
        CLogWriter::WriteFormat(L"Video settings: folder setting %d could not be used", s->Id);
}

}  // namespace

void ApplyUserSettings(CUserSetMap& db, CUserSetMap& file)
{
    // Both locks stay held to the end because the entries Pick returns are read until the last
    // call.
    CScopedCS<CUserSetMap> g1(&db);
    CScopedCS<CUserSetMap> g2(&file);
    if (tagUserSet* s = Pick(db, file, USERSET_FIELD_MASK))
        GetOverlayStatusCache().SetFieldMask(s->nValue);
    if (tagUserSet* s = Pick(db, file, USERSET_POLL_SECONDS)) {
        // With 20 in the database and 60 in the file, 20 is picked and refused, and g_nPollSeconds
        // keeps its earlier value.
        if (IsValidPollSeconds(s->nValue))
            g_nPollSeconds = s->nValue;
        else
            CLogWriter::WriteFormat(L"Video settings: polling period %d refused", s->nValue);
    }
    ApplyFolder(Pick(db, file, USERSET_PHOTO_PATH), true);
    ApplyFolder(Pick(db, file, USERSET_VIDEO_PATH), false);
}
