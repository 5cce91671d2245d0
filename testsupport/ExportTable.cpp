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
    if (machine != 0x14c)   // IMAGE_FILE_MACHINE_I386
        return ::testing::AssertionFailure() << name << ": machine 0x" << std::hex << machine << ", not 0x14c";
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult ReadDllExportNames(const std::wstring& dll, std::set<std::string>* names)
{
    std::vector<PeExport> exports;
    ::testing::AssertionResult read = ReadDllExports(dll, &exports);
    if (!read) return read;
    names->clear();
    for (const PeExport& e : exports)
        if (!e.name.empty()) names->insert(e.name);
    return ::testing::AssertionSuccess();
}

}  // namespace testsupport
