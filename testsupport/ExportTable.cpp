/*
 * Checks a DLL beside the test executable against the exports a test expects. The file is parsed
 * by ReadPeExports and refused unless it is a 32-bit x86 image; the resulting table is then
 * compared row by row in ExpectExportsIn. Both DLL-level expectations share one read-then-compare
 * helper and differ in whether further exports are tolerated. Mismatches are added as non-fatal
 * failures, so one run reports them all.
 */
#include "ExportTable.h"

#include "TestSupport.h"

namespace testsupport {

::testing::AssertionResult ReadDllExports(const std::wstring& dll, std::vector<PeExport>* exports)
{
    uint16_t machine = 0;
    std::string error;
    std::string name(dll.begin(), dll.end());
    if (!ReadPeExports(ExeFolder() + dll, exports, &machine, &error))
        return ::testing::AssertionFailure() << name << ": " << error;
    // Tested after parsing, so exports is already filled when this check fails.
    if (machine != 0x14c)   // IMAGE_FILE_MACHINE_I386
        return ::testing::AssertionFailure() << name << ": machine 0x" << std::hex << machine << ", not 0x14c";
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult ReadDllExportNames(const std::wstring& dll, std::set<std::string>* names)
{
    std::vector<PeExport> exports;
    ::testing::AssertionResult read = ReadDllExports(dll, &exports);
    // A failed read returns before names is cleared, so the caller's set keeps its old content.
    if (!read) return read;
    names->clear();
    for (const PeExport& e : exports)
        if (!e.name.empty()) names->insert(e.name);
    return ::testing::AssertionSuccess();
}

bool ExpectExportsIn(const std::string& what, const std::vector<PeExport>& table,
                     const std::vector<ExpectedExport>& expected, bool only)
{
    bool ok = true;
    std::vector<bool> matched(table.size());
    for (const ExpectedExport& e : expected) {
        // Linear search for the row. With expected {"", 5}, a row {"Foo", 5} is passed over
        // because its name differs, and {"", 5} matches.
        size_t at = 0;
        // an ordinal-only export is known by its ordinal alone
        while (at < table.size() && (table[at].name != e.name || (e.name.empty() && table[at].ordinal != e.ordinal)))
            ++at;
        const std::string label = e.name.empty() ? "ordinal " + std::to_string(e.ordinal) : e.name;
        if (at == table.size()) {
            ADD_FAILURE() << what << ": " << label << " is not exported";
            ok = false;
            continue;
        }
        // Marked before the ordinal is compared, so an export at the wrong ordinal is reported
        // once and not again as an unexpected one.
        matched[at] = true;
        if (e.ordinal != 0 && table[at].ordinal != e.ordinal) {
            ADD_FAILURE() << what << ": " << label << " has ordinal " << table[at].ordinal << ", not " << e.ordinal;
            ok = false;
        }
    }
    if (only)
        for (size_t i = 0; i < table.size(); ++i)
            if (!matched[i]) {
                ADD_FAILURE() << what << ": exports " << (table[i].name.empty() ? "ordinal-only" : table[i].name)
                              << " (ordinal " << table[i].ordinal << ") besides the expected ones";
                ok = false;
            }
    return ok;
}

namespace {

bool ReadAndExpect(const std::wstring& dll, const std::vector<ExpectedExport>& expected, bool only,
                   std::vector<PeExport>* table)
{
    std::vector<PeExport> own;
    // Callers that don't want the table pass null; a local one takes its place.
    if (!table) table = &own;
    ::testing::AssertionResult read = ReadDllExports(dll, table);
    if (!read) {
        ADD_FAILURE() << read.message();
        return false;
    }
    return ExpectExportsIn(std::string(dll.begin(), dll.end()), *table, expected, only);
}

}  // namespace

bool ExpectExports(const std::wstring& dll, const std::vector<ExpectedExport>& expected, std::vector<PeExport>* table)
{
    return ReadAndExpect(dll, expected, false, table);
}

bool ExpectOnlyExports(const std::wstring& dll, const std::vector<ExpectedExport>& expected)
{
    return ReadAndExpect(dll, expected, true, nullptr);
}

}  // namespace testsupport
