// The names other deliverables import from the control library.
#include "TestSupport.h"
#include "ExportTable.h"

#include <gtest/gtest.h>

namespace {

// The names are in the Itanium C++ mangling, which spells out class, function and parameter types.
// Adding a parameter or changing its type therefore breaks an entry here even where callers would
// still compile from source. The return type of an ordinary function is not part of its name and
// goes unnoticed.
TEST(PallidorExports, DrawingFontAndImageNamesArePresent)
{
    // Showing that a name is absent takes the whole export list, which the loop at the end
    // searches for a part of the name.
    std::vector<PeExport> exports;
    // Overloads are separate entries: RES_LoadPNG is listed once with a wide string and once with
    // a char pointer and a length. An entry that ends after the name, such as m_font, is a data
    // member and has no parameter list.
    testsupport::ExpectExports(L"Pallidor.dll", {
        "_Z15COLORREF2XCOLORm",
        "_Z13RES_GetStrideii",
        "_Z12GetTextSizeAPKciP7tagSIZE",
        "_ZN3XDC8startDIBEP5HDC__ii",
        "_ZN3XDC11MW_FillPolyEP8tagPOINTi6XCOLOR",
        "_ZN3XDC7setFontEP5XFONT",
        "_ZN3XDC12setTextColorE6XCOLOR",
        "_ZN5XFONT10createFontER11tagLOGFONTW",
        "_ZN5XFONT7GetFontEv",
        "_ZN5UIDEF6m_fontE",
        "_ZN5UIDEF16CreateStaticFontEi",
        "_ZN9CComXFont6AddRefEv",
        "_Z11RES_LoadPNGPKwP9XBMP_INFO",
        "_Z11RES_LoadPNGPciP9XBMP_INFO",
        "_Z12RES_LoadBMP2PciP9XBMP_INFO",
        "_Z11XIMAGE_FREEP9XBMP_INFO",
        "_Z19RES_RegisterResProcPFijPKwP4XBMPEPFvjS0_S2_E",
        "_ZN4CPng14LoadFromMemoryEPKviP9XBMP_INFO",
        "_ZN4XBMP4drawEP3XDCiiiiiii",
        "_ZN8UIB_FILE9loadImageEi",
        "_ZN8XBMPFile9add_imageEPKw",
    }, &exports);
    // The library's language table stays internal.
    for (const auto& e : exports)
        EXPECT_EQ(std::string::npos, e.name.find("8CMuiImpl")) << e.name;
}

// The list classes and the one-line members other modules call.
TEST(PallidorExports, ListNamesArePresent)
{
    // Kept for the loop below, which compares whole names: the listed GetItemText ends in j, an
    // unsigned int, and the forbidden one stops before it.
    std::vector<PeExport> exports;
    // The K in _ZNK marks a const member, so dropping const from a getter changes its exported
    // name. The entries ending in aSERKS_ are copy assignments.
    testsupport::ExpectExports(L"Pallidor.dll", {
        "_ZNK12CHMICtrlEdit16GetCaretPositionEv",
        "_ZN14CHMIListHeader15IsHeaderDragingEv",
        "_ZNK14CHMIListHeader11GetCtrlTypeEv",
        "_ZN14CHMIDataHolderaSERKS_",
        "_ZN14CHMIDataHolder4SortEiii",
        "_ZN14CHMIDataHolder12MatchKeywordEi",
        "_ZNK16CHMIListShotItem16GetClickedColumnEv",
        "_ZN16CHMIListShotItem18ResetClickedColumnEv",
        "_ZN16CHMIListShotItem16SetHScrollOffsetEl",
        "_ZNK16CHMIListShotItem11GetCtrlTypeEv",
        "_ZN23CHMIListItemDynamicShotaSERKS_",
        "_ZN12CHMIItemGridaSERKS_",
        "_ZNK12CHMIListCtrl11GetCtrlTypeEv",
        "_ZNK12CHMIListCtrl18GetCheckedRadioIdxEv",
        "_ZN12CHMIListCtrl11GetItemTextEiiPwj",
        "_ZN12CHMIListCtrl14SetItemMetricsEiiiiiiii",
        "_ZNK18CHMISimpleListCtrl11GetCtrlTypeEv",
    }, &exports);
    // Copying the text out is bounded: no export takes a buffer without its size.
    for (const auto& e : exports)
        EXPECT_NE("_ZN12CHMIListCtrl11GetItemTextEiiPw", e.name);
}

// The edit box's scroll ears and the scroll bars' shared auto-repeat run.
TEST(PallidorExports, EditEarsAndScrollRepeatNamesArePresent)
{
    // The @16 on the timer callback is the 32-bit stdcall suffix, the byte count of its four
    // 4-byte arguments. A change of calling convention would change this name as well.
    testsupport::ExpectExports(L"Pallidor.dll", {
        "_ZN12CHMICtrlEdit17SetScrollEarStyleEi",
        "_ZN12CHMICtrlEdit16SetScrollEarSizeEii",
        "_ZN12CHMICtrlEdit22SetScrollLeftEarOffsetEii",
        "_ZN12CHMICtrlEdit23SetLeftScrollEarVisibleEi",
        "_ZN12CHMICtrlEdit24SetRightScrollEarVisibleEi",
        "_ZNK12CHMICtrlEdit10GetSelRectEi",
        "_ZN13CScrollRepeat5StartEP12CHMICtrlBaseP6HWND__jiPFvS1_iE",
        "_ZN13CScrollRepeat4StopEv",
        "_ZN13CScrollRepeat9IsRunningEv",
        "_ZN13CScrollRepeat6GetBarEv",
        "_ZN13CScrollRepeat9TimerProcEP6HWND__jjm@16",
    });
}

// The trees: what the video module and the shell call, and the one-line
// single-checkbox getter.
TEST(PallidorExports, TreeNamesArePresent)
{
    // The two AddItem signatures differ: the relative tree takes an unsigned long after the image,
    // while the simple tree has none and ends with an extra int. S1_ repeats an earlier type, here
    // the wide string pointer of the first parameter.
    testsupport::ExpectExports(L"Pallidor.dll", {
        "_ZN15CHMICtrlRelTree17GetSingleCheckboxEv",
        "_ZN15CHMICtrlRelTree17SetSingleCheckboxEi",
        "_ZN15CHMICtrlRelTree7AddItemEPKwS1_P4XBMPmP19CHMICtrlRelTreeNodejl",
        "_ZN15CHMICtrlRelTree8GoToItemEjli",
        "_ZN15CHMICtrlRelTree9DeleteAllEv",
        "_ZN15CHMICtrlRelTree9AcquireCSEv",
        "_ZN15CHMICtrlRelTree9ReleaseCSEv",
        "_ZNK19CHMICtrlRelTreeNode8GetParamERjRl",
        "_ZN19CHMICtrlRelTreeNode6ExpandEii",
        "_ZN12CHMICtrlTree7AddItemEPKwS1_P4XBMPP16CHMICtrlTreeNodejli",
        "_ZN12CHMICtrlTree8GoToItemEPKw",
        "_ZN12CHMICtrlTree16GetFirstStateIdxEPK11CHMICtrlBtn",
    });
}

}  // namespace
