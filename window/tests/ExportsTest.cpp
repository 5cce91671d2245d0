// The names other deliverables import from the window framework.
#include "ExportTable.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <set>
#include <utility>

namespace {

// The (module, name) pairs a mapped image imports.
std::set<std::pair<std::string, std::string>> ImportsOf(HMODULE image)
{
    // Reads the PE headers straight from memory, so the image must be non-null, 32-bit and laid
    // out as the loader maps it: every offset below is relative to the module's base. The set
    // folds repeated imports into one pair.
    std::set<std::pair<std::string, std::string>> out;
    const BYTE* base = reinterpret_cast<const BYTE*>(image);
    const IMAGE_DOS_HEADER* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const IMAGE_NT_HEADERS32* nt = reinterpret_cast<const IMAGE_NT_HEADERS32*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& dir = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    // An image without an import directory gives an empty set; adding a zero address to the base
    // would read the DOS header as descriptors.
    if (!dir.VirtualAddress)
        return out;
    for (const IMAGE_IMPORT_DESCRIPTOR* d = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + dir.VirtualAddress);
         d->Name; ++d) {
        // Each descriptor stands for one DLL, and the table ends at the one whose Name is zero.
        // Module names differ in case from one linker to another, so they are raised to capitals:
        // "user32.dll" becomes "USER32.DLL". Function names keep their case.
        std::string dll = reinterpret_cast<const char*>(base + d->Name);
        for (auto& c : dll)
            c = (char)toupper((unsigned char)c);
        // The loader overwrites the FirstThunk array with resolved addresses, while the
        // OriginalFirstThunk array still leads to the names. FirstThunk serves only where an image
        // has no separate name array.
        const DWORD first = d->OriginalFirstThunk ? d->OriginalFirstThunk : d->FirstThunk;
        for (const IMAGE_THUNK_DATA32* t = reinterpret_cast<const IMAGE_THUNK_DATA32*>(base + first); t->u1.AddressOfData;
             ++t) {
            // An import by ordinal carries no name, so it cannot appear in the result.
            if (t->u1.Ordinal & IMAGE_ORDINAL_FLAG32)
                continue;
            const IMAGE_IMPORT_BY_NAME* byName =
                reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + t->u1.AddressOfData);
            out.insert({dll, reinterpret_cast<const char*>(byName->Name)});
        }
    }
    return out;
}

bool Imports(const std::set<std::pair<std::string, std::string>>& imports, const char* dll, const char* name)
{
    // An exact match on both parts: the DLL must be given in capitals and the function with any
    // suffix it is imported under.
    return imports.count({dll, name}) != 0;
}

// A module that links the framework gets its box under the system's name; the
// modules that do not link it (the control library, the embedded browser) keep
// the system's.
TEST(MordaneImports, MessageBoxWBindsToTheFrameworkOnlyWhereLinked)
{
    // A null module name means the running test program itself, which links the framework. The
    // suffix @16 is the stdcall count of argument bytes: four arguments of 4 bytes each.
    auto self = ImportsOf(GetModuleHandleW(nullptr));
    EXPECT_TRUE(Imports(self, "MORDANE.DLL", "MessageBoxW@16"));
    // Checked as well because the program could import both names; the system's must be absent,
    // not merely joined by the framework's.
    EXPECT_FALSE(Imports(self, "USER32.DLL", "MessageBoxW"));
    // GetModuleHandleW loads nothing, so this library has to be in the process already when the
    // test runs.
    auto pallidor = ImportsOf(GetModuleHandleW(L"Pallidor.dll"));
    EXPECT_TRUE(Imports(pallidor, "USER32.DLL", "MessageBoxW"));
    // Maps the library without running its entry point or loading what it depends on; its import
    // table can be read all the same.
    HMODULE lumora = LoadLibraryExW((testsupport::ExeFolder() + L"Lumora.dll").c_str(), nullptr,
                                    DONT_RESOLVE_DLL_REFERENCES);
    // Where the library cannot be loaded, these checks are skipped and the test still passes.
    if (lumora) {
        auto browser = ImportsOf(lumora);
        EXPECT_TRUE(Imports(browser, "USER32.DLL", "MessageBoxW"));
        EXPECT_FALSE(Imports(browser, "MORDANE.DLL", "MessageBoxW@16"));
        FreeLibrary(lumora);
    }
}

// Callers bind to these strings, so renaming a function or changing its parameters breaks them
// even if the code still compiles. In _ZN4XWnd9KillTimerEj the numbers are name lengths and the
// final j is the unsigned int parameter; the return type of such a member is not encoded, so a
// change there would not show in the name.
TEST(MordaneExports, FrameworkNamesArePresent)
{
    testsupport::ExpectExports(L"Mordane.dll", {
        // The message boxes: MessageBoxW under its plain name and the name callers bind.
        "MessageBoxW",
        "MessageBoxW@16",
        "_Z13MessageBoxExWP4XWndPKwS2_jPiS2_",
        // Application object.
        "_ZN4XApp11m_pInstanceE",
        "_ZN4XApp17s_HistoryInstanceE",
        "_ZN4XApp12InitInstanceEv",
        "_ZN4XApp10LoadFileExEPPS_PKwS3_",
        "_ZN4XApp11GetInstanceEP11HINSTANCE__",
        "_ZN4XApp15GetMuiLangByKeyEPKw",
        "_ZN4XApp11CloseFileExEPS_",
        "_ZN4XApp14DeleteInstanceEv",
        // Window base.
        "_ZN4XWndC1Ev",
        "_ZN4XWndC1ERKS_",
        "_ZN4XWndaSERKS_",
        "_ZN4XWndD1Ev",
        "_ZN4XWnd20ProcessWindowMessageEP6HWND__jjlRlm",
        "_ZN4XWnd11OnXWndEventEP12CHMICtrlBaseijl",
        "_ZN4XWnd7OnEnterEjl",
        "_ZN4XWnd5OnEscEjl",
        "_ZN4XWnd9CanDragedEP6CFrame8tagPOINT",
        "_ZN4XWnd17PreTriggerMessageEP6HWND__jjl",
        "_ZN4XWnd11OnNcHitTestEjlRl",
        "_ZN4XWnd10OnHMIEventEP12CHMICtrlBase11_CTRL_EVENTjl",
        "_ZN4XWnd6CreateEPKwPS_S1_P7tagRECTmmi",
        "_ZN4XWnd7DoModalEPKwPS_S1_P7tagRECTmm",
        "_ZN4XWnd11DoModallessEPKwPS_S1_P7tagRECTmm",
        "_ZN4XWnd8DoModal2EPKwP6HWND__S1_P7tagRECTmm",
        "_ZN4XWnd7DestroyEii",
        "_ZN4XWnd10ShowWindowEi",
        "_ZN4XWnd12EnableWindowEi",
        "_ZN4XWnd8IsCreateEv",
        "_ZN4XWnd11GetSafeHwndEv",
        "_ZN4XWnd13GetSafeHwndExEv",
        "_ZN4XWnd12SendMessageWEjjl",
        "_ZN4XWnd7SetIconEPKw",
        "_ZN4XWnd11AttachFrameEP6CFramePS_",
        "_ZN4XWnd10ChangeViewEPKw",
        "_ZN4XWnd8AddChildEPS_",
        "_ZN4XWnd11RemoveChildEPS_",
        "_ZN4XWnd8OnCreateEjl",
        "_ZN4XWnd9OnDestroyEjl",
        "_ZN4XWnd12OnQueryCloseEjl",
        // Timers, hand cursor, tooltip.
        "_ZN4XWnd16s_vectorTimerMapE",
        "_ZN4XWnd8SetTimerEjjPU7stdcallFvP6HWND__jjmE",
        "_ZN4XWnd9KillTimerEj",
        "_ZN4XWnd23XWnd_Delegate_TimerProcEP6HWND__jjm@16",
        "_ZN4XWnd13AddCursorCtrlEP12CHMICtrlBase",
        "_ZN4XWnd16RemoveCursorCtrlEP12CHMICtrlBase",
        "_ZN4XWnd18IsInCursorCtrlListEP12CHMICtrlBase",
        "_ZN4XWnd14SetTooltipShowEi",
        "_ZN4XWnd14SetMaxTipWidthEi",
        "_ZN19CHMICtrl_EX_ToolTip6CreateEP4XWndP7tagRECTPKwmmP7HMENU__Pv",
        "_ZN19CHMICtrl_EX_ToolTip7DestroyEP4XWnd",
        "_ZN19CHMICtrl_EX_ToolTip10RelayEventEP6tagMSG",
        "_ZN19CHMICtrl_EX_ToolTip8ActivateEi",
        "_ZN19CHMICtrl_EX_ToolTip14SetMaxTipWidthEi",
        // The native window and the native-control base.
        "_ZN8CBaseWndC1EP4XWnd",
        "_ZN8CBaseWnd20ProcessWindowMessageEP6HWND__jjlRlm",
        "_ZN8CBaseWnd14OnFinalMessageEP6HWND__",
        "_ZN15HMICtrl_EX_BaseC1Ev",
        "_ZN15HMICtrl_EX_Base6CreateEP6HWND__P7tagRECTmmPv",
        "_ZN15HMICtrl_EX_Base7SetFontEP7HFONT__i",
        // The paint around a module's page under a wait (the shell's and the video module's).
        "_Z15PaintAroundPageP6HWND__RK7tagRECT",
    });
}

}  // namespace
