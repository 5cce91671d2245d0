// A command 6 payload as the server might send it: the decoder must stay
// inside the payload and the 1024-byte raw block whatever the lengths say.
// The raw block is also decoded as it stands (the vehicle download hands the
// decoder blocks of its own), and the bytes drive a terminal command build.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "terminal/TerminalData.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // An exact-size copy so that any read past the payload is caught.
    std::vector<unsigned char> payload(data, data + size);
    const int length = static_cast<int>(size);

    terminal::tagTerminalBlock block;
    if (terminal::ParseTerminalBlock(payload.data(), length, &block) == terminal::TERMINAL_BLOCK_OK)
    {
        if (block.pData < payload.data() || block.nDataLength < 0 ||
            block.pData + block.nDataLength > payload.data() + size)
            abort();
        if (block.byType == terminal::TERMINAL_TYPE_GPS && block.nDataLength >= terminal::GPS_PACK_BYTES)
        {
            tagGPSDataPack pack;
            terminal::GPSPackFromWire(block.pData, &pack);
            unsigned char wire[terminal::GPS_PACK_BYTES];
            terminal::GPSPackToWire(pack, wire);
            if (memcmp(wire, block.pData, sizeof wire) != 0) abort();

            terminal::tagGPSExtensionView view;
            if (terminal::ReadGPSExtension(block.pData, block.nDataLength, pack, &view) == terminal::GPS_EXT_OK)
            {
                if (view.pBlock && view.pBlock + view.nBlockLength > block.pData + block.nDataLength) abort();
                tagIDL_ExtendGPSPack record;
                memset(&record, 0, sizeof record);
                memcpy(record.byExtendData, view.byKept, sizeof record.byExtendData);
                terminal::CopyGPSPackToExtendGPSPack(&record, pack);
                terminal::AnalyseExternProtocol(&record);
                if (record.szLastLocation[0] != 0) abort();
            }
        }
    }

    // The raw block as given, the rest zero.
    tagIDL_ExtendGPSPack raw;
    memset(&raw, 0, sizeof raw);
    memcpy(raw.byExtendData, data, size < sizeof raw.byExtendData ? size : sizeof raw.byExtendData);
    terminal::AnalyseExternProtocol(&raw);
    if (raw.szLastLocation[0] != 0) abort();

    // Command 7 from the same bytes: ids, count and data length taken from them.
    if (size >= 2)
    {
        int count = data[0] % 8;
        int dataLength = static_cast<int>(size) - 2 - 8 * count;
        if (dataLength >= 0)
        {
            std::vector<unsigned char> out;
            int r = terminal::BuildTerminalCommand(out, data + 2, count, data + 2 + 8 * count, dataLength, nullptr,
                                                   65528);
            if (r == terminal::TERMINAL_CMD_OK &&
                out.size() != static_cast<size_t>(terminal::TERMINAL_CMD_FIXED_BYTES + 8 * count + dataLength))
                abort();
        }
    }
    return 0;
}
