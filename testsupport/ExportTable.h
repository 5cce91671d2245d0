// The export table of a deliverable as a test reads it: the DLL beside the
// test executable, checked to be a 32-bit x86 image.
#pragma once
#include <winsock2.h>   // before windows.h, as every test program has it
#include <windows.h>

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "PeExports.h"

namespace testsupport {

// dll: a file name beside the test executable, e.g. L"Corbisk.dll".
::testing::AssertionResult ReadDllExports(const std::wstring& dll, std::vector<PeExport>* exports);
// Its exported names; ordinal-only exports are left out.
::testing::AssertionResult ReadDllExportNames(const std::wstring& dll, std::set<std::string>* names);

// One export a caller binds: its name ("" for an ordinal-only export) and,
// where callers bind it by number, its ordinal (0: any).
struct ExpectedExport
{
    ExpectedExport(const char* n, uint32_t o = 0) : name(n), ordinal(o) {}
    ExpectedExport(const std::string& n, uint32_t o = 0) : name(n), ordinal(o) {}
    std::string name;
    uint32_t ordinal;
};

// Fails the running test for each expected export the DLL lacks or offers at
// another ordinal; table, when given, receives the whole table for further
// checks. Returns whether all matched.
bool ExpectExports(const std::wstring& dll, const std::vector<ExpectedExport>& expected,
                   std::vector<PeExport>* table = nullptr);
// The same, and the DLL exports nothing else.
bool ExpectOnlyExports(const std::wstring& dll, const std::vector<ExpectedExport>& expected);
// The same checks on a table already read (e.g. with its names demangled).
bool ExpectExportsIn(const std::string& what, const std::vector<PeExport>& table,
                     const std::vector<ExpectedExport>& expected, bool only);

// A DLL loaded (by the system's search, as its callers load it) for the
// object's life, and its functions by name, as callers bind them.
class LoadedDll
{
public:
    explicit LoadedDll(const wchar_t* name) : module(LoadLibraryW(name)) {}
    ~LoadedDll()
    {
        if (module) FreeLibrary(module);
    }
    LoadedDll(const LoadedDll&) = delete;
    LoadedDll& operator=(const LoadedDll&) = delete;

    // nullptr when the DLL did not load or lacks the name.
    template <class F>
    F Proc(const char* name) const
    {
        return module ? reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(module, name))) : nullptr;
    }

    HMODULE module;
};

}  // namespace testsupport
