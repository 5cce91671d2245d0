// The video user settings: ids, the defaults file Config\UserSet.xml beside
// the executable, and applying them to the running module (the database's
// entry of an id wins over the file's).
#pragma once
#include <string>

#include "DBQuillon.h"
#include "QuillonDef.h"

enum
{
    USERSET_FIELD_MASK = 1,       // nValue: overlay lines
    USERSET_POLL_SECONDS = 2,     // nValue
    USERSET_UNNAMED_COLOUR = 3,   // nValue, from the file only
    USERSET_PHOTO_PATH = 101,     // szValue
    USERSET_VIDEO_PATH = 102,     // szValue
};

// The polling period the dialog accepts; stored values outside it are ignored
// (the page timer runs the period less five seconds, in milliseconds).
const int kPollSecondsMin = 30;
const int kPollSecondsMax = 86400;
// Characters a folder setting may have: the record's text field, less its NUL.
const size_t kUserSetTextMax = sizeof(((tagUserSet*)0)->szValue) / sizeof(wchar_t) - 1;

QUILLON_API bool IsValidPollSeconds(int seconds);
// An absolute local or UNC folder that fits the record's text, without
// "..", control or reserved characters.
QUILLON_API bool IsUsableFolderSetting(const std::wstring& text);
QUILLON_API tagUserSet MakeUserSet(int id, int value, const std::wstring& text);

// "<executable folder>Config\UserSet.xml".
QUILLON_API std::wstring UserSetFilePath();
// Empties the map, then adds every Item of the root element; the first Item of
// an id counts. A folder text too long for the record is refused (the item is
// skipped), other texts keep their first 99 characters. A missing or broken
// file leaves the map empty.
QUILLON_API void ReadUserSetFile(const std::wstring& path, CUserSetMap& map);
// Applies ids 1, 2, 101 and 102 (database first, then file) to the overlay
// cache, g_nPollSeconds and the device manager's folders. Values that fail
// their check are logged and leave the setting as it was.
QUILLON_API void ApplyUserSettings(CUserSetMap& db, CUserSetMap& file);
