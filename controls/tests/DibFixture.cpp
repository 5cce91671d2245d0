/*
 * Writes and reads plain 24-bit BMP files and uses them to compare a drawn surface with a stored
 * golden image. Pixels are passed around as tightly packed top-down B, G, R rows; the encoder
 * flips and pads them for the file and the decoder undoes both. The comparison decodes the golden,
 * counts deviating channels and saves the surface when it does not match.
 */
#include "DibFixture.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include <cstdint>

namespace {

void Put16(std::string& s, uint16_t v)
{
    s.push_back((char)(v & 0xFF));
    s.push_back((char)(v >> 8));
}

void Put32(std::string& s, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        s.push_back((char)((v >> (8 * i)) & 0xFF));
}

// Does not check the length; the caller must make sure that o + 3 lies inside the string.
uint32_t Get32(const std::string& s, size_t o)
{
    return (uint8_t)s[o] | ((uint8_t)s[o + 1] << 8) | ((uint8_t)s[o + 2] << 16) | ((uint32_t)(uint8_t)s[o + 3] << 24);
}

}  // namespace

std::string EncodeBmp24(int w, int h, const std::vector<unsigned char>& bgr)
{
    // Rows are padded to a multiple of 4 bytes: 5 pixels take 15 bytes and a stride of 16.
    const int stride = (w * 3 + 3) & ~3;
    std::string s;
    Put16(s, 0x4D42);
    Put32(s, 54 + stride * h);
    Put32(s, 0);
    Put32(s, 54);
    Put32(s, 40);
    Put32(s, w);
    Put32(s, h);
    Put16(s, 1);
    Put16(s, 24);
    Put32(s, 0);
    Put32(s, stride * h);
    Put32(s, 2835);
    Put32(s, 2835);
    Put32(s, 0);
    Put32(s, 0);
    // A positive height means bottom-up storage, so the last row is written first.
    for (int y = h - 1; y >= 0; --y) {
        std::string row(stride, '\0');
        for (int x = 0; x < w * 3; ++x)
            row[x] = (char)bgr[(size_t)y * w * 3 + x];
        s += row;
    }
    return s;
}

bool DecodeBmp24(const std::string& s, int* w, int* h, std::vector<unsigned char>* bgr)
{
    if (s.size() < 54 || s[0] != 'B' || s[1] != 'M')
        return false;
    *w = (int)Get32(s, 18);
    *h = (int)Get32(s, 22);
    // Bounding both sides also keeps the size arithmetic below within range.
    if (*w <= 0 || *h <= 0 || *w > 4096 || *h > 4096)
        return false;
    const int stride = (*w * 3 + 3) & ~3;
    const uint32_t off = Get32(s, 10);
    if ((uint8_t)s[28] != 24 || off + (size_t)stride * *h > s.size())
        return false;
    bgr->assign((size_t)*w * *h * 3, 0);
    for (int y = 0; y < *h; ++y)
        for (int x = 0; x < *w * 3; ++x)
            (*bgr)[(size_t)y * *w * 3 + x] = (unsigned char)s[off + (size_t)(*h - 1 - y) * stride + x];
    return true;
}

bool DibSurface::SaveBmp(const std::wstring& path) const
{
    return testsupport::WriteFileBytes(path, EncodeBmp24(w_, h_, Snapshot()));
}

std::wstring ArtefactDir()
{
    // The result of CreateDirectoryW is ignored because the folder usually exists from an earlier
    // call.
    std::wstring dir = testsupport::ExeFolder() + L"artefacts";
    CreateDirectoryW(dir.c_str(), nullptr);
    return dir + L"\\";
}

void ExpectMatchesGolden(const DibSurface& s, const wchar_t* name)
{
    const std::wstring golden =
        testsupport::UnixPathToWine(testsupport::SourceDirUnix() + "/controls/tests/golden/") + name;
    std::vector<unsigned char> got = s.Snapshot();
    std::string bytes;
    int w = 0, h = 0;
    std::vector<unsigned char> want;
    if (!testsupport::ReadFileBytes(golden, &bytes) || !DecodeBmp24(bytes, &w, &h, &want)) {
        s.SaveBmp(ArtefactDir() + name);
        // FAIL leaves this function alone; the calling test carries on.
        FAIL() << "no golden image; candidate written to the artefacts folder";
    }
    ASSERT_EQ(s.width(), w);
    ASSERT_EQ(s.height(), h);
    size_t off = 0, wild = 0;
    for (size_t i = 0; i < got.size(); ++i) {
        int d = std::abs((int)got[i] - (int)want[i]);
        off += d > 6;
        wild += d > 48;
    }
    // Multiplying by 200 tests for 0.5 % without fractions: of 30000 channels, 150 may be off and
    // 151 may not.
    if (off * 200 > got.size() || wild > 0)
        s.SaveBmp(ArtefactDir() + std::wstring(L"failed_") + name);
    EXPECT_LE(off * 200, got.size()) << "channels off: " << off;
    EXPECT_EQ(0u, wild);
}
