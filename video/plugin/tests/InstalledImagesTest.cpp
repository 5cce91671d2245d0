// Every image the plug-in's and the shell's code and layouts name is in the
// installed program folder: a name without its file draws nothing, quietly.
#include <winsock2.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "TestSupport.h"

namespace {

std::string ReadText(const std::wstring& path)
{
    std::ifstream in(path.c_str(), std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// The files of folder and its subfolders (the module's code is in rooms) that
// match pattern; the tests' folder is not the module's code.
void FilesIn(const std::wstring& folder, const wchar_t* pattern, std::vector<std::wstring>& files)
{
    WIN32_FIND_DATAW fd;
    HANDLE h = FindFirstFileW((folder + L"\\" + pattern).c_str(), &fd);
    if (h != INVALID_HANDLE_VALUE) {
        do {
            if (!(fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
                files.push_back(folder + L"\\" + fd.cFileName);
        } while (FindNextFileW(h, &fd));
        FindClose(h);
    }
    h = FindFirstFileW((folder + L"\\*").c_str(), &fd);
    if (h == INVALID_HANDLE_VALUE)
        return;
    do {
        const std::wstring sub = fd.cFileName;
        if ((fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && sub != L"." && sub != L".." && sub != L"tests")
            FilesIn(folder + L"\\" + sub, pattern, files);
    } while (FindNextFileW(h, &fd));
    FindClose(h);
}

std::vector<std::wstring> FilesIn(const std::wstring& folder, const wchar_t* pattern)
{
    std::vector<std::wstring> files;
    FilesIn(folder, pattern, files);
    return files;
}

bool Exists(const std::wstring& path)
{
    const DWORD a = GetFileAttributesW(path.c_str());
    return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
}

// Whether a file of that name lies anywhere below folder.
bool FoundBelow(const std::wstring& folder, const std::wstring& name)
{
    if (Exists(folder + L"\\" + name))
        return true;
    WIN32_FIND_DATAW fd;
    HANDLE h = FindFirstFileW((folder + L"\\*").c_str(), &fd);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    bool found = false;
    do {
        const std::wstring sub = fd.cFileName;
        if ((fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && sub != L"." && sub != L"..")
            found = FoundBelow(folder + L"\\" + sub, name);
    } while (!found && FindNextFileW(h, &fd));
    FindClose(h);
    return found;
}

std::wstring Widen(const std::string& s) { return std::wstring(s.begin(), s.end()); }

// The quoted texts of source that end in ".png" (a bare ".png" is the end of
// a name built at run time), with the source's escaped backslashes undone.
std::set<std::string> PngLiterals(const std::string& source)
{
    std::set<std::string> out;
    for (size_t at = source.find(".png\""); at != std::string::npos; at = source.find(".png\"", at + 1)) {
        const size_t open = source.rfind('"', at);
        if (open == std::string::npos || at - open <= 1 || source.find('\n', open) < at)
            continue;
        std::string lit = source.substr(open + 1, at + 4 - open - 1);
        std::string plain;
        for (size_t i = 0; i < lit.size(); ++i) {
            if (lit[i] == '\\' && i + 1 < lit.size() && lit[i + 1] == '\\')
                ++i;
            plain += lit[i];
        }
        out.insert(plain);
    }
    return out;
}

// Layout image names: name="...png", relative to the Layout folder.
std::set<std::string> LayoutImages(const std::string& xml)
{
    std::set<std::string> out;
    const std::string key = "name=\"";
    for (size_t at = xml.find(key); at != std::string::npos; at = xml.find(key, at + 1)) {
        const size_t begin = at + key.size(), end = xml.find('"', begin);
        if (end == std::string::npos)
            break;
        const std::string name = xml.substr(begin, end - begin);
        if (name.size() > 4 && name.compare(name.size() - 4, 4, ".png") == 0)
            out.insert(name);
    }
    return out;
}

TEST(InstalledImages, EveryImageTheCodeAndLayoutsNameIsInTheProgramFolder)
{
    const std::wstring root = testsupport::UnixPathToWine(VANTREL_PROGRAM_DIR);
    const std::wstring images = root + L"\\Layout\\Images";
    ASSERT_TRUE(Exists(root + L"\\Quillon.dll")) << "no installation at " << VANTREL_PROGRAM_DIR;
    struct Module
    {
        const char* name;
        const char* sources;   // folder of the module's code
        const wchar_t* layout;
    } modules[] = {
        {"plug-in", QUILLON_SOURCE_DIR, L"LayoutQuillon.xml"},
        {"shell", VANTREL_SOURCE_DIR, L"LayoutVantrel.xml"},
    };
    for (const Module& m : modules) {
        SCOPED_TRACE(m.name);
        const std::vector<std::wstring> sources = FilesIn(testsupport::UnixPathToWine(m.sources), L"*.cpp");
        ASSERT_FALSE(sources.empty());
        size_t named = 0;
        for (const std::wstring& file : sources) {
            for (const std::string& lit : PngLiterals(ReadText(file))) {
                ++named;
                const std::wstring w = Widen(lit);
                // Names start at the program folder ("Layout\..."), at the
                // image folder, or are bare names of an image folder's file.
                bool ok;
                if (lit.compare(0, 7, "Layout\\") == 0)
                    ok = Exists(root + L"\\" + w);
                else if (lit.find('\\') != std::string::npos)
                    ok = Exists(images + L"\\" + w);
                else
                    ok = FoundBelow(images, w);
                EXPECT_TRUE(ok) << lit << " (named in " << std::string(file.begin(), file.end()) << ")";
            }
        }
        EXPECT_GT(named, 0u);
        const std::string xml = ReadText(root + L"\\Layout\\" + m.layout);
        ASSERT_FALSE(xml.empty()) << "no layout";
        for (const std::string& name : LayoutImages(xml))
            EXPECT_TRUE(Exists(root + L"\\Layout\\" + Widen(name))) << name << " (named in the layout)";
    }
}

}  // namespace
