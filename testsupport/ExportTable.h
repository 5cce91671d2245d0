// The export table of a deliverable as a test reads it: the DLL beside the
// test executable, checked to be a 32-bit x86 image.
#pragma once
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

}  // namespace testsupport
