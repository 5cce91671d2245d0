/*
 * Parses a PE image held in memory: it follows the DOS header to the PE header, collects the
 * section table, and uses it to turn the export directory's RVAs into file offsets. Names are
 * first attached to function slots, then the used slots are emitted in ordinal order. Reads go
 * through a bounds-checked reader whose error flag is tested at several points.
 */
#include "PeExports.h"

#include <cstdio>
#include <cstring>

namespace {

// A read past the end returns 0 and clears ok for good, so a run of reads can be checked once
// afterwards.
struct Reader
{
    const std::vector<uint8_t>& b;
    bool ok = true;
    uint32_t u32(size_t off)
    {
        if (off + 4 > b.size()) { ok = false; return 0; }
        // The top byte is widened to unsigned first; shifting 0x80 by 24 as an int would reach the
        // sign bit.
        return b[off] | (b[off + 1] << 8) | (b[off + 2] << 16) | ((uint32_t)b[off + 3] << 24);
    }
    uint16_t u16(size_t off)
    {
        if (off + 2 > b.size()) { ok = false; return 0; }
        return (uint16_t)(b[off] | (b[off + 1] << 8));
    }
};

struct Section { uint32_t va, vsize, raw, rawsize; };

}  // namespace

bool ParsePeExports(const std::vector<uint8_t>& image, std::vector<PeExport>* out,
                    uint16_t* machine, std::string* error)
{
    Reader r{image};
    out->clear();
    if (r.u16(0) != 0x5A4D) { *error = "no MZ header"; return false; }
    uint32_t pe = r.u32(0x3C);
    if (!r.ok || r.u32(pe) != 0x00004550) { *error = "no PE signature"; return false; }
    *machine = r.u16(pe + 4);
    uint16_t nsect = r.u16(pe + 6);
    uint16_t optSize = r.u16(pe + 20);
    size_t opt = pe + 24;
    uint16_t magic = r.u16(opt);
    // The data directories start 96 bytes into a PE32 optional header and 112 into a PE32+ one;
    // the export directory is the first entry.
    size_t dirs = opt + (magic == 0x20B ? 112 : 96);
    uint32_t expRva = r.u32(dirs);
    std::vector<Section> sects;
    size_t sh = opt + optSize;
    for (uint16_t i = 0; i < nsect; ++i, sh += 40)
        sects.push_back({r.u32(sh + 12), r.u32(sh + 8), r.u32(sh + 20), r.u32(sh + 16)});
    if (!r.ok) { *error = "truncated headers"; return false; }
    if (expRva == 0) return true;   // no exports at all
    auto toOff = [&](uint32_t rva, bool* found) -> size_t {
        for (const Section& s : sects) {
            // The larger size counts as the section's extent. With va 0x1000 and raw 0x400, RVA
            // 0x1234 gives offset 0x634.
            uint32_t span = s.vsize > s.rawsize ? s.vsize : s.rawsize;
            if (rva >= s.va && rva < s.va + span) { *found = true; return s.raw + (rva - s.va); }
        }
        *found = false;
        return 0;
    };
    bool f = false;
    size_t ed = toOff(expRva, &f);
    if (!f) { *error = "export directory outside sections"; return false; }
    uint32_t base = r.u32(ed + 16), nfunc = r.u32(ed + 20), nnames = r.u32(ed + 24);
    size_t funcs = toOff(r.u32(ed + 28), &f);
    size_t names = toOff(r.u32(ed + 32), &f);
    size_t ords = toOff(r.u32(ed + 36), &f);
    // Bounds nfunc before it sizes the vector below.
    if (!r.ok || nfunc > 65536 || nnames > nfunc) { *error = "bad export directory"; return false; }
    std::vector<std::string> byIndex(nfunc);
    for (uint32_t i = 0; i < nnames; ++i) {
        size_t nameOff = toOff(r.u32(names + 4 * i), &f);
        // The ordinal table holds zero-based slot indexes, without the base added.
        uint16_t idx = r.u16(ords + 2 * i);
        if (!r.ok || !f || idx >= nfunc) { *error = "bad name table"; return false; }
        std::string n;
        while (nameOff < image.size() && image[nameOff]) n += (char)image[nameOff++];
        byIndex[idx] = n;
    }
    for (uint32_t i = 0; i < nfunc; ++i) {
        // An empty slot is skipped but still uses up its number: with base 1, slot 2 is ordinal 3
        // even if slot 1 is empty.
        if (r.u32(funcs + 4 * i) == 0) continue;   // unused slot
        out->push_back({byIndex[i], base + i});
    }
    if (!r.ok) { *error = "truncated export table"; return false; }
    return true;
}

bool ReadPeExports(const std::wstring& path, std::vector<PeExport>* out, uint16_t* machine,
                   std::string* error)
{
    FILE* fp = _wfopen(path.c_str(), L"rb");
    if (!fp) { *error = "cannot open file"; return false; }
    std::vector<uint8_t> bytes;
    uint8_t buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, fp)) > 0) bytes.insert(bytes.end(), buf, buf + n);
    fclose(fp);
    return ParsePeExports(bytes, out, machine, error);
}
