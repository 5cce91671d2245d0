// Opens .bin packages of 50 to 500 entries and loads every image by its path,
// printing the time and the entry-header reads: a lookup walks the chain of
// entries before it, so the reads grow with the square of the size. A plain
// in-memory decode of the same PNG per entry is the baseline.
#include <windows.h>

#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "image/PackageFormat.h"
#include "image/XBMPFile.h"
#include "image/XBmp.h"

namespace {

// PNG integers are stored most significant byte first, so the shift runs from 24 bits down to 0:
// 16 is appended as 00 00 00 10.
void Be32(std::string& s, unsigned v)
{
    for (int i = 3; i >= 0; --i)
        s.push_back((char)((v >> (8 * i)) & 0xFF));
}

// The length field counts the data alone, while the CRC covers type and data together, which is
// why the two are joined in td before the checksum. type must point to at least four characters.
void Chunk(std::string& out, const char* type, const std::string& data)
{
    Be32(out, (unsigned)data.size());
    std::string td = std::string(type, 4) + data;
    out += td;
    Be32(out, (unsigned)crc32(0, reinterpret_cast<const Bytef*>(td.data()), (uInt)td.size()));
}

std::string SmallPng()
{
    // Each of the 16 rows is one filter byte (0, no filter) and 64 RGBA bytes, 1040 bytes in all.
    // This has to agree with the 16 by 16 size, 8-bit depth and colour type 6 written to IHDR
    // below.
    std::string raw;
    for (int y = 0; y < 16; ++y) {
        raw.push_back(0);
        for (int x = 0; x < 16 * 4; ++x)
            raw.push_back((char)(x * y));
    }
    // n goes in as the buffer's capacity, the worst case for this input, and comes back as the
    // length really written, to which z is then cut.
    uLongf n = compressBound((uLong)raw.size());
    std::string z(n, '\0');
    compress(reinterpret_cast<Bytef*>(&z[0]), &n, reinterpret_cast<const Bytef*>(raw.data()), (uLong)raw.size());
    z.resize(n);
    std::string png("\x89PNG\r\n\x1a\n", 8), ihdr;
    Be32(ihdr, 16);
    Be32(ihdr, 16);
    // The explicit length keeps the zero bytes, at which a plain C string would end.
    ihdr += std::string("\x08\x06\x00\x00\x00", 5);
    Chunk(png, "IHDR", ihdr);
    Chunk(png, "IDAT", z);
    Chunk(png, "IEND", "");
    return png;
}

std::wstring PathOf(int i)
{
    return L"img\\picture_" + std::to_wstring(i) + L".PNG";
}

}  // namespace

int main(int argc, char** argv)
{
    const bool shortRun = TakeShortSwitch(&argc, argv);
    wchar_t tmp[MAX_PATH];
    GetTempPathW(MAX_PATH, tmp);
    const std::wstring file = std::wstring(tmp) + L"bench_packages.bin";
    const std::string png = SmallPng();

    const std::vector<int> counts = shortRun ? std::vector<int>{50, 100} : std::vector<int>{50, 100, 200, 500};
    for (int count : counts) {
        std::string b(kXbmpHeadLen, '\0');
        XbmpEncodeHead(XbmpHead{kXbmpCapacity, (int16_t)(count + 1), 1}, reinterpret_cast<uint8_t*>(&b[0]));
        for (int i = 1; i <= count; ++i) {
            XbmpHead2 h;
            // The path is copied below without a terminator, so this zeroing is what ends the
            // string.
            memset(&h, 0, sizeof(h));
            h.size = (int32_t)png.size();
            std::wstring p = PathOf(i);
            for (size_t k = 0; k < p.size(); ++k)
                h.path[k] = p[k];
            uint8_t raw[kXbmpHead2Len];
            XbmpEncodeHead2(h, raw);
            b.append(reinterpret_cast<char*>(raw), sizeof(raw));
            b += png;
        }
        FILE* f = _wfopen(file.c_str(), L"wb");
        fwrite(b.data(), 1, b.size(), f);
        fclose(f);

        // The counter is static and runs on from one package size to the next, so the difference
        // is taken.
        const long reads0 = XBMPFile::s_head2Reads;
        int loaded = 0;
        double t0 = Now();
        // Opening the package falls inside the timed span.
        XBMPFile pkg(file.c_str());
        for (int i = 1; i <= count; ++i) {
            XBMP_INFO info;
            // XIMAGE_FREE runs after a failed lookup too, so info must not hold stack garbage.
            memset(&info, 0, sizeof(info));
            if (pkg.get_image(PathOf(i).c_str(), &info))
                ++loaded;
            XIMAGE_FREE(&info);
        }
        const double byPath = Now() - t0;
        const long reads = XBMPFile::s_head2Reads - reads0;

        t0 = Now();
        for (int i = 1; i <= count; ++i) {
            XBMP_INFO info;
            std::string copy = png;
            RES_LoadPNG(&copy[0], (int)copy.size(), &info);
            XIMAGE_FREE(&info);
        }
        const double decodeOnly = Now() - t0;
        printf("%3d entries: %4d loaded by path in %8.1f ms, %7ld entry-header reads (%.1f per image); "
               "decoding alone %6.1f ms; ratio %.1f\n",
               count, loaded, byPath * 1000, reads, (double)reads / count, decodeOnly * 1000, byPath / decodeOnly);
        // The largest size alone gives the table row: 100 entries in a short run, 500 otherwise.
        if (count == counts.back())
            printf("TABLE,image package: every image of %d entries by path,%.1f,ms,%.1f,ms decode only,%.2f,"
                   "<=2x decode only\n", count, byPath * 1000, decodeOnly * 1000, byPath / decodeOnly);
    }
    DeleteFileW(file.c_str());
    return 0;
}
