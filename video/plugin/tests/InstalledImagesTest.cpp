// Every image the plug-in's and the shell's code and layouts name is in the
// installed program folder: a name without its file draws nothing, quietly.
#include <winsock2.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "image/XBmp.h"
#include "layout/LayoutParser.h"
#include "page/CtrlBase.h"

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

std::string Narrow(const std::wstring& s)   // the layouts' names are ASCII
{
    std::string out;
    for (wchar_t c : s)
        out += c < 0x80 ? (char)c : '?';
    return out;
}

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

// Every drawn button of the layouts, nested ones (tree rows' check boxes and
// expand marks) included, with its page's name.
struct LayoutButton
{
    std::wstring page;
    CTRL_INFO info;
};

void ButtonsBelow(CParserXML& p, const std::wstring& page, const std::vector<CTRL_INFO>& level,
                  std::vector<LayoutButton>& out, int depth)
{
    for (const CTRL_INFO& info : level) {
        if (info.type == CTRL_TYPE_BUTTON)
            out.push_back({page, info});
        if (depth > 8 || !info.name[0] || !p.SelectSubNode(info.name))
            continue;
        std::vector<CTRL_INFO> kids(p.GetSubCtrlCount());
        for (size_t i = 0; i < kids.size(); ++i)
            p.GetSubCtrlInfo((int)i, &kids[i]);
        ButtonsBelow(p, page, kids, out, depth + 1);
    }
}

std::vector<LayoutButton> LayoutButtons(const std::wstring& path)
{
    std::vector<LayoutButton> out;
    // The reader the program's pages are made with.
    CParserXML p;
    int fonts = 0;
    if (!p.Load(path.c_str(), &fonts))
        return out;
    for (int f = 0; p.SelectFrameByIndex(f); ++f) {
        wchar_t name[CTRL_INFO_NAME_LEN] = L"";
        p.GetFrameName(f, name);
        std::vector<CTRL_INFO> level(p.GetCtrlCount());
        for (size_t i = 0; i < level.size(); ++i)
            p.GetCtrlInfo((int)i, &level[i]);
        ButtonsBelow(p, name, level, out, 0);
    }
    return out;
}

// A button takes a press only where its first image, drawn into it, is not
// fully transparent. An icon on a transparent field (the settings gear's ring)
// would take a click on its strokes alone: every button of the layouts takes
// one at each of its points, the centre where a person aims first.
TEST(InstalledImages, EveryButtonOfTheLayoutsTakesAPressAllOverIt)
{
    const std::wstring root = testsupport::UnixPathToWine(VANTREL_PROGRAM_DIR);
    struct Com
    {
        Com() { CoInitialize(nullptr); }
        ~Com() { CoUninitialize(); }
    } com;   // the layout reader's document
    size_t checked = 0;
    for (const wchar_t* layout : {L"LayoutQuillon.xml", L"LayoutVantrel.xml"}) {
        const std::vector<LayoutButton> buttons = LayoutButtons(root + L"\\Layout\\" + layout);
        ASSERT_FALSE(buttons.empty()) << "no buttons read from " << std::string(layout, layout + wcslen(layout));
        for (const LayoutButton& b : buttons) {
            if (!b.info.images[0][0])
                continue;   // without an image the whole rectangle counts
            const std::wstring file = root + L"\\Layout\\" + b.info.images[0];
            const std::string what = Narrow(b.page) + "/" + Narrow(b.info.name) + " (" + Narrow(b.info.images[0]) + ")";
            XBMP image;
            image.setBitmapFile(file.c_str(), 1, 1, 0);
            ASSERT_NE(0, image.loadBitmap()) << what << ": no image";
            const int w = b.info.rect.right - b.info.rect.left, h = b.info.rect.bottom - b.info.rect.top;
            const RECT at = {0, 0, w, h};
            ++checked;
            EXPECT_NE(0, image.GetAlphaValue(POINT{w / 2, h / 2}, at, b.info.stretch))
                << what << ": a click at its centre misses it";
            int missed = 0;
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x)
                    missed += image.GetAlphaValue(POINT{x, y}, at, b.info.stretch) == 0;
            EXPECT_EQ(0, missed) << what << ": points of its " << w << " x " << h << " that take no click";
        }
    }
    EXPECT_GT(checked, 40u);
}

}  // namespace
