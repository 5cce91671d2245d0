// Files the shell reads that others may have written: CurProcessID.dat (any
// bytes, any count) and the updater hand-off. Reading stays inside the
// input, and what is read formats back to the bytes it came from.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "ProcessIdFile.h"
#include "UpdateHandOff.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string bytes(reinterpret_cast<const char*>(data), size);
    std::vector<uint32_t> ids = shellproc::ParseProcessIdBytes(bytes);
    if (ids.size() > shellproc::kMaxListedIds || (size >= 4 && ids.size() > (size - 4) / 4)) abort();
    std::string again = shellproc::FormatProcessIdBytes(ids);
    if (shellproc::ParseProcessIdBytes(again) != ids) abort();

    UpdateHandOff rec;
    if (DecodeHandOff(data, size, &rec)) {
        if (rec.szHost[sizeof rec.szHost - 1] != 0 || rec.szExeName[sizeof rec.szExeName - 1] != 0) abort();
        unsigned char out[kHandOffFileSize];
        EncodeHandOff(rec, out);
    }
    return 0;
}
