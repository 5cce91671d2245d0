// Terminal data (command 6) and terminal commands (commands 7 and 224) as
// plain C++ over bytes: the session wires these into its receive thread and
// its send path; the native fuzz build compiles them unchanged.
//
// Byte order: the server sends the multi-byte fields of terminal data
// big-endian and they are held in host order once decoded; the fields that
// the client writes into a command payload are little-endian (host order).
#pragma once

#include <cstddef>
#include <vector>

#include "fleet/FleetRecords.h"

#ifndef CORBISK_API
#include "CorbiskDef.h"
#endif

namespace terminal {

// ---- command 6 payload: terminal id, 4-byte block header, data ----
const int TERMINAL_ID_BYTES = 8;
const int TERMINAL_HEADER_OFFSET = 8;       // block length, type, header bytes 2 and 3
const int TERMINAL_HEADER_BYTES = 4;
const int TERMINAL_DATA_OFFSET = 12;

// Data types of a command 6 block.
const unsigned char TERMINAL_TYPE_GPS = 0x20;
const unsigned char TERMINAL_TYPE_DROP_23 = 0x23;   // dropped without a callback
const unsigned char TERMINAL_TYPE_DROP_25 = 0x25;
const unsigned char TERMINAL_TYPE_DROP_AA = 0xAA;

// ---- GPS record (data of type 0x20) ----
const int GPS_PACK_BYTES = 43;
const int GPS_EXT_LENGTH_OFFSET = 43;       // uint16 big-endian, when status bit 0 is set
const int GPS_EXT_ITEMS_OFFSET = 45;
const int GPS_EXT_KEPT_BYTES = EXTEND_DATA_SIZE;  // the length and items, zero-padded

// Extension item types and the sub-items of item 6.
enum
{
    EXT_ITEM_SUBITEMS = 6,
    EXT_ITEM_8 = 8,
    EXT_ITEM_WEIGHT = 9,
    EXT_ITEM_160 = 160,
    EXT_ITEM_161 = 161,
    EXT_ITEM_162 = 162,
    EXT_ITEM_TEMPERATURE = 163,
    EXT_ITEM_164 = 164,
    EXT_ITEM_TURN = 165,
    EXT_ITEM_MAP_POINT = 200,
    EXT_ITEM_TOTAL_DISTANCE = 201,
    EXT_ITEM_DAY_DISTANCE = 202,
    EXT_ITEM_LAST_STOP_TIME = 203,
    EXT_ITEM_ACC_TIME = 204,
    EXT_ITEM_205 = 205,

    EXT_SUB_DORMANCY = 42,
    EXT_SUB_3 = 3,
    EXT_SUB_37 = 37,
    EXT_SUB_48 = 48,
    EXT_SUB_49 = 49,
    EXT_SUB_176 = 176,
    EXT_SUB_177 = 177,
    EXT_SUB_232 = 232,
    EXT_SUB_179 = 179,
};

// One command 6 block as it lies in the received payload (pointers into it).
struct tagTerminalBlock
{
    const unsigned char* pTerminalId;   // 8 bytes
    const unsigned char* pHeader;       // the 4-byte header; the data follows it
    unsigned char byType;
    unsigned char byHeader2;
    unsigned char byHeader3;
    const unsigned char* pData;
    int nDataLength;
};

enum
{
    TERMINAL_BLOCK_OK = 0,
    TERMINAL_BLOCK_SHORT = -1,        // payload shorter than id and header
    TERMINAL_BLOCK_BAD_LENGTH = -2,   // block length below 4 or beyond the payload
};

// Splits a command 6 payload (the bytes after the sub-code). A block length
// of 0 means the block runs to the end of the payload.
CORBISK_API int ParseTerminalBlock(const unsigned char* payload, int length, tagTerminalBlock* block);

// Converts a 43-byte wire pack (big-endian fields) into a host-order pack.
CORBISK_API void GPSPackFromWire(const unsigned char* wire, tagGPSDataPack* pack);
// The reverse, for peers and tests that build packs.
CORBISK_API void GPSPackToWire(const tagGPSDataPack& pack, unsigned char* wire);

// What a GPS record carries besides its pack.
struct tagGPSExtensionView
{
    bool bHasExtension;                 // status bit 0 set and the block passed the checks
    unsigned char byProtocolFlag;       // type of the first item, 0 without an extension
    const unsigned char* pBlock;        // the uint16 length inside the received data, or null
    int nBlockLength;                   // L + 2, cut to the bytes received; 0 without
    unsigned char byKept[GPS_EXT_KEPT_BYTES];  // length and items, zero beyond what arrived
};

enum
{
    GPS_EXT_OK = 1,      // no extension, or an extension that passed the checks
    GPS_EXT_DROP = 0,    // the pack is kept but the record raises nothing
};

// Reads and checks the extension of a GPS record whose data (pack first) is
// data[0..length). pack is the record's pack in host order.
CORBISK_API int ReadGPSExtension(const unsigned char* data, int length, const tagGPSDataPack& pack,
                     tagGPSExtensionView* view);

// Writes the pack into the head of the extended record and zeroes its two
// reserved fields and its vehicle id.
CORBISK_API void CopyGPSPackToExtendGPSPack(tagIDL_ExtendGPSPack* record, const tagGPSDataPack& pack);

// Decodes the record's raw extension block into its item groups (setting each
// group's flag). 0 when the block's length is 0 or negative, else 1. No byte
// outside the 1024-byte block, and no item data outside its own item, is read.
CORBISK_API int AnalyseExternProtocol(tagIDL_ExtendGPSPack* record);

// ---- command 7 (terminal command) and command 224 (GPS subscription) ----
const unsigned short TERMINAL_CMD_MARK = 10;    // first uint16 of a command 7 payload
const unsigned char TERMINAL_CMD_DATA_MARK = 1; // byte between the ids and the data
const int TERMINAL_CMD_FIXED_BYTES = 5;         // mark, count, data mark
const int TERMINAL_CMD_PACKID_BYTES = 4;
const int TERMINAL_CMD_SUBCODE = 0;
const int TERMINAL_CMD_SUBCODE_PACKID = 1;
const int GPS_SUBSCRIBE_BYTES = 33;
const unsigned char GPS_SUBSCRIBE_KIND = 2;

enum
{
    TERMINAL_CMD_OK = 0,
    TERMINAL_CMD_BAD_ARGUMENT = -2,   // no data, no ids, a count below 1 or a negative length
    TERMINAL_CMD_TOO_LARGE = -3,      // the payload would not fit one frame
};

// Builds a command 7 payload: uint16 10, uint16 count, 8 bytes per terminal,
// byte 1, [int32 pack id], data. maxPayload is the largest payload a frame
// can carry. The result is one of TERMINAL_CMD_*.
CORBISK_API int BuildTerminalCommand(std::vector<unsigned char>& out, const unsigned char* terminalIds, int count,
                         const unsigned char* data, int length, const int* packId, int maxPayload);

// Builds the 33-byte command 224 payload: byte 2, uint32 0, 20 zero bytes,
// int32 -1, int32 -1.
CORBISK_API void BuildGPSSubscribe(unsigned char* out /* GPS_SUBSCRIBE_BYTES */);

}  // namespace terminal
