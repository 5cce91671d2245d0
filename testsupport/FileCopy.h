// Copies for private installations that tests and benchmarks make of the
// program (in TestSupport.cpp).
#pragma once
#include <string>
#include <vector>

namespace testsupport {

// A hard link where the file system has one, else a copy (the libraries are
// large and many).
bool LinkOrCopy(const std::wstring& from, const std::wstring& to);
// Copies a folder and everything below it but the files and folders named in
// omit (paths below from, e.g. L"MuiLang\\x.xml"; any case).
void CopyTree(const std::wstring& from, const std::wstring& to, const std::vector<std::wstring>& omit = {});
// The same with the libraries and programs (.dll, .exe) linked, everything
// else copied (tests change the resource and setting files of their copy).
void CopyProgramTree(const std::wstring& from, const std::wstring& to);

}  // namespace testsupport
