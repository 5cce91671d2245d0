// The packed menu-right records: filled by the server link from the menu XML
// and by the intranet login library, whose check-user record carries them. Both
// sides include this header, so neither depends on the other for them. Sizes
// and field offsets are a contract (copied whole), pinned below.
#pragma once

#include <cstddef>

#pragma pack(push, 1)

// One menu node, from an MN element of the menu XML.
struct tagMenuRight
{
    int nMenuID;                   // "RID"
    char szName[64];               // "RN"
    char szURL[256];               // "RU"
    char szURL2[256];              // "TU"
    int nParentID;                 // "PID"; 0 = top level
    unsigned char byMainMenu;      // bit 1 of the level
    int nLevel;                    // "PL"
    char szRightCode[64];          // "RC"
    unsigned char byReserved[256];
    unsigned char byLevelAbove2;   // 1 when the level is above 2
    unsigned char byReserved2[4];
};

// One option of a menu node, from an Opt element.
struct tagMenuOpt
{
    int nMenuID;                   // "RID"
    char szOptCode[40];            // "OC"
    char szURL[256];               // "Url"
    unsigned char byReserved[4];
};

#pragma pack(pop)

static_assert(sizeof(tagMenuRight) == 914, "tagMenuRight");
static_assert(offsetof(tagMenuRight, nParentID) == 580, "menu parent");
static_assert(offsetof(tagMenuRight, byMainMenu) == 584, "menu main byte");
static_assert(offsetof(tagMenuRight, nLevel) == 585, "menu level");
static_assert(offsetof(tagMenuRight, szRightCode) == 589, "menu right code");
static_assert(offsetof(tagMenuRight, byLevelAbove2) == 909, "menu level flag");

static_assert(sizeof(tagMenuOpt) == 304, "tagMenuOpt");
static_assert(offsetof(tagMenuOpt, szURL) == 44, "option URL");
