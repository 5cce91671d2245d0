// Payloads of the server link's login, heartbeat and download commands as
// plain C++ over bytes: builders for what the client sends and checked
// decoders for what the server sends. The session wires them into its
// receive and connection threads; the native fuzz build compiles them
// unchanged. Every decoder checks each field it reads against the payload
// length it is given and refuses (false) rather than read past it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fleet/FleetRecords.h"
#include "transport/TransportDef.h"

namespace linkwire {

// ---- command table ----
enum
{
    CMD_VERSION = 1,
    CMD_HEARTBEAT = 5,
    CMD_TERMINAL_DATA = 6,
    CMD_TERMINAL_COMMAND = 7,
    CMD_CHANGE_PASSWORD = 15,
    CMD_DETAIL_INFO = 21,
    CMD_UDP_INFO = 22,
    CMD_NOTICE_TEXT = 23,
    CMD_ONLINE_HISTORY = 26,
    CMD_ONLINE_WARN = 31,
    CMD_RFC_REQUEST = 32,
    CMD_RFC_ANSWER = 33,
    CMD_LOGIN_SECOND_FORM = 50,
    CMD_DEPARTMENT = 51,
    CMD_VEHICLE = 52,
    CMD_LOGIN = 53,
    CMD_MENU = 54,
    CMD_MENU_REREQUEST = 55,
    CMD_COUNTS = 56,
    CMD_GPS_SUBSCRIBE = 224,
    CMD_GPS_VERSION = 237,
    CMD_OTHER_INFO = 241,
};

// The commands whose payload holds a password (the login, the password
// change): a buffer that held one of their frames is zeroed before it is freed.
inline bool CommandCarriesSecret(int command) { return command == CMD_LOGIN || command == CMD_CHANGE_PASSWORD; }

// Commands that arrive and are ignored without a callback.
CORBISK_API bool IsDroppedCommand(int command);

// ---- version packet (command 1, out) ----
const int VERSION_PACKET_BYTES = 98;
const unsigned char VERSION_MARK = 5;         // bytes 0 and 1
const int VERSION_OFF_COMPUTER = 2;
const int VERSION_COMPUTER_FIELD = 20;
const int VERSION_COMPUTER_MAX = 15;
const int VERSION_OFF_TIME = 22;
const int VERSION_OFF_TOKEN = 38;
const int VERSION_OFF_MAC = 58;
const int VERSION_OFF_CLIENT = 78;
const int VERSION_TEXT_FIELD = 20;
const int CLIENT_TOKEN_DIGITS = 16;
const char NO_MAC_TEXT[] = "Ambrith";
const int SYSTEMTIME_BYTES = 16;

// localTime: eight little-endian uint16 as a SYSTEMTIME holds them.
CORBISK_API void BuildVersionPacket(unsigned char out[VERSION_PACKET_BYTES], const char* computerName,
                        const unsigned char localTime[SYSTEMTIME_BYTES], const char* clientToken,
                        const char* macText, const char* clientVersion);

// ---- version answer (command 1, in) ----
const int VERSION_ANSWER_OFF_ECHO = 19;
const int VERSION_ANSWER_ECHO_BYTES = 16;
const int VERSION_ANSWER_OFF_UPDATE = 35;
const int UPDATE_TYPE_MUST_UPDATE = 3;

struct tagVersionAnswer
{
    unsigned char byValue0;
    unsigned char byValue1;
    unsigned char byEcho[VERSION_ANSWER_ECHO_BYTES];
    int nUpdateType;                 // 0 when the answer carries none
};
CORBISK_API bool DecodeVersionAnswer(const unsigned char* payload, int length, tagVersionAnswer* out);

// ---- login request (command 53, out) ----
const int CLIENT_GUID_BYTES = 36;
const int LOGIN_TEXT_MAX = 49;       // logon name and password fields of the user record
CORBISK_API void BuildLoginRequest(std::vector<unsigned char>& out, const char* clientGuid, const char* logonName,
                       const char* password, const unsigned char echo[VERSION_ANSWER_ECHO_BYTES]);

// ---- login answers (command 53 and the second form, command 50, in) ----
const int LOGIN53_ACCEPTED_MIN = 314;   // bytes 0-313
const int LOGIN53_OFF_UPDATE = 314;
const int LOGIN50_ACCEPTED_MIN = 317;   // bytes 0-316
const int LOGIN50_OFF_UPDATE = 317;
const int RIGHTS_LENGTH = 300;

struct tagLoginAnswer
{
    bool bAccepted;
    bool bHasUpdateType;
    int nUpdateType;
    unsigned int nUserID;
    int nValue1, nValue2, nValue3;     // further values (the second form carries only the first)
    int nDepartmentCount;              // second form only
    int nVehicleCount;
    char szRights[RIGHTS_LENGTH + 1];
    std::string strReason;             // refused: the text, ended inside the payload
};
// secondForm: the command 50 layout. False when a field lies outside the payload.
CORBISK_API bool DecodeLoginAnswer(const unsigned char* payload, int length, bool secondForm, tagLoginAnswer* out);

// ---- counts (command 56) ----
const int COUNTS_SUBCODE_FAILED = 1;
const int COUNTS_ANSWER_BYTES = 8;
CORBISK_API bool DecodeCounts(const unsigned char* payload, int length, int* departments, int* vehicles);

// ---- department and vehicle requests (commands 51 and 52, out) ----
enum
{
    DOWN_REQUEST_ALL = 1,
    DOWN_REQUEST_FROM = 2,
    DOWN_REQUEST_LIST = 3,
    DOWN_REQUEST_FINISHED = 4,
};
const int DOWN_REQUEST_BUFFER = 5000;
const int DOWN_REQUEST_LIST_MAX = 1248;     // keeps a type-3 request within the buffer
const int DOWN_MISSING_COLLECT_MAX = 2001;
CORBISK_API void BuildDownloadRequest(std::vector<unsigned char>& out, int type, const int* numbers, int count);

// ---- department record (command 51, in) ----
const int DEP_OFF_NAME_LENGTH = 21;
const int DEP_OFF_NAME = 22;
const int DEP_TAIL_BYTES = 25;              // byte, int, 20-byte text after the name
const int DEP_TAIL_TEXT = 20;
const int DEP_NAME_STORED_MAX = 99;
CORBISK_API bool DecodeDepartmentHead(const unsigned char* payload, int length, int* recordNo, int* depID);
// Fills the record's downloaded fields (the id included); false when the
// record runs past the payload. maskName: right 83, the stored name becomes
// as many '*' as it has characters, capped at the field.
CORBISK_API bool DecodeDepartmentRecord(const unsigned char* payload, int length, bool maskName, tagDepartmentInfo* rec);

// ---- vehicle record (command 52, in) ----
const int BUS_RECORD_BYTES = 212;
const int BUS_OFF_ID = 4;
const int BUS_OFF_DEPARTMENT = 114;
const int BUS_OFF_PACK = 212;
const int BUS_PACK_PRESENT_ABOVE = 254;     // a pack is present when the payload is longer
const int BUS_OFF_EXTENSION = 255;
const int BUS_EXTENSION_KEPT_MAX = 1023;
const int BUS_TEXT_FIELD = 20;
const int BUS_MASKED_MAX = 19;

struct tagVehicleWireTimes
{
    int32_t nServerDate;    // seconds since 1970, or 0 or less
    int32_t nACCChange;
};
// Masks the vehicle number and plate ('*' per character, at most 19, zero
// padded) and clears the third vehicle text, in a record of at least 212 bytes.
CORBISK_API void MaskVehicleTexts(unsigned char* payload);
// Copies the first 212 bytes into the record's downloaded fields; the times
// come back as seconds for the caller to convert. Fields the download does not
// carry are left as they are. False when the payload is shorter than 212.
CORBISK_API bool DecodeVehicleFields(const unsigned char* payload, int length, tagBusBasicInfo* rec,
                         tagVehicleWireTimes* times);

// ---- heartbeat (command 5), password change (command 15) ----
const int HEARTBEAT_BYTES = 16;
const int HEARTBEAT_SUBCODE_OWN = 0;
const int HEARTBEAT_SUBCODE_ANSWER = 1;
const int PASSWORD_CHANGE_BYTES = 64;
const int PASSWORD_FIELD = 20;
const int PASSWORD_ANSWER_OFF_NEW = 24;
CORBISK_API void BuildPasswordChange(unsigned char out[PASSWORD_CHANGE_BYTES], unsigned int userID, const char* logonName,
                         const char* newPassword, const char* currentPassword);

// ---- online alarm notice (command 31, in) ----
struct tagOnlineNotifyWire
{
    unsigned char byValue;
    unsigned long long nNumber;
    std::string strText;
    unsigned char byValue1[4], byValue2[4];
    unsigned char bySix[6];
    unsigned char byValue3[4], byValue4[4], byValue5[4], byValue6[4];
    unsigned char byValue7;
    std::string strText2, strText3, strText4;
    int nLast;
};
const int NOTICE_TEXT_BYTES = 36;
const int NOTICE_NUMBER_BYTES = 8;
const int NOTICE_TEXT_LENGTH_MAX = 32767;
const int NOTICE_LAST_DEFAULT = 2;
// 1 complete, 0 cut short (no field is read past the payload).
CORBISK_API int DecodeOnlineNotify(const unsigned char* payload, int length, tagOnlineNotifyWire* out);

// ---- received record numbers of a download ----
// One bit per record number 1..count; the number of set entries is kept as
// they are marked, so a download of n records costs O(n) in all. Bounded: an
// announced count above MAX_ANNOUNCED_RECORDS is refused before anything is
// allocated.
const int MAX_ANNOUNCED_RECORDS = 10000000;

class CORBISK_API CRecvIndexSet
{
public:
    CRecvIndexSet() : m_nCount(0), m_nSet(0) {}
    // Keeps the marks when count + 1 < old count + 10 (the same download
    // announced again), else starts empty. False (and nothing changed) for a
    // count below 1 or above the bound.
    bool Reset(int count);
    void Free();
    bool Exists() const { return m_nCount > 0; }
    int Count() const { return m_nCount; }
    // Marks a record number of 1..count; false when outside.
    bool Mark(int number);
    bool IsSet(int number) const;
    int SetCount() const { return m_nSet; }   // set entries of 1..count
    // The highest set number of 1..count, or 0 when none is set.
    int HighestSet() const;
    // The unset numbers of 1..count in order, at most maxCollect.
    std::vector<int> Missing(int maxCollect) const;

private:
    std::vector<uint32_t> m_bits;
    int m_nCount;
    int m_nSet;
};

// ---- receive-side decoding of one frame, without a session ----
// Runs the decoder of the frame's command over its payload the way the
// dispatch does (the fuzz target drives this); returns true when the command's
// decoder accepted the payload.
CORBISK_API bool DecodeForCommand(int command, int subCode, const unsigned char* payload, int length);

}  // namespace linkwire
