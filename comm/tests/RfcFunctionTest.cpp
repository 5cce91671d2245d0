// Remote function headers byte by byte, the parameter lists, and the names
// the server link DLL exports for the remote-call classes.
#include <gtest/gtest.h>

#include "ExportTable.h"
#include "TestSupport.h"
#include "rfc/RFCFunction.h"
#include "rfc/RFCFunctionTable.h"

#include <set>
#include <string>
#include <vector>

namespace {

typedef std::vector<unsigned char> Bytes;

class NamedFunction : public CRFCFunction
{
public:
    // Code and name are set in the constructor, so an instance is ready to encode or decode at
    // once and the tests can use the same class for both ends.
    NamedFunction()
    {
        SetFuncCode(1022);
        SetFuncName("QueryAlarm");
    }
};

}  // namespace

TEST(RfcFunction, RequestBodyLayout)
{
    NamedFunction fn;
    fn.SetParamVer(2);
    // Appended parameters belong to the function object, which is why they are created with new
    // and never deleted here. They are encoded in the order they were appended.
    fn.AppendInParam(new CRFCBaseType<int>(0x01020304));
    fn.AppendInParam(new CRFCBaseType<std::string>(std::string("ab")));
    CRFCArchive ar;
    ASSERT_TRUE(fn.EncodeRequest(ar));
    // All numbers are little-endian: 1022 is 0x03FE, hence FE 03 0 0. The version is a single byte
    // between the name and the parameter count. The header takes 4 + 4 + 12 + 1 + 4 = 25 bytes and
    // the two parameters add four each.
    const Bytes expected = {
        0, 0, 0, 0,                                   // id
        0xFE, 0x03, 0, 0,                             // code 1022
        10, 0, 'Q', 'u', 'e', 'r', 'y', 'A', 'l', 'a', 'r', 'm',
        2,                                            // parameter version
        2, 0, 0, 0,                                   // in-parameter count
        0x04, 0x03, 0x02, 0x01,
        2, 0, 'a', 'b',
    };
    EXPECT_EQ(expected, Bytes(ar.GetBuffer(), ar.GetBuffer() + ar.GetWritePos()));
    // Encoding also notes the version in the archive itself, so code that holds just the archive
    // can ask for it.
    EXPECT_EQ(2u, ar.GetParamVer());

    // The server side reads the header back and stores its version in the archive.
    NamedFunction back;
    CRFCArchive in(ar.GetBuffer(), ar.GetWritePos(), false);
    ASSERT_TRUE(back.DecodeRequest(in));
    EXPECT_EQ(1022u, back.GetFuncCode());
    EXPECT_EQ("QueryAlarm", back.GetFuncName());
    // The receiver already starts with this code and name, so the version, set on the sender
    // alone, is what shows that the header was really read.
    EXPECT_EQ(2, back.GetParamVer());
    EXPECT_EQ(2u, in.GetParamVer());
}

TEST(RfcFunction, EncodeAndDecodeReportFailureInsteadOfThrowing)
{
    NamedFunction withNull;
    withNull.AppendInParam(nullptr);   // a count with nothing behind it is refused
    CRFCArchive ar;
    EXPECT_FALSE(withNull.EncodeRequest(ar));

    // Reset makes all four bytes available for writing. The id fills them, and the function code
    // after it would need a larger block, which a borrowing archive cannot get. The resulting
    // exception must come back as false.
    unsigned char raw[4] = {0, 0, 0, 0};
    CRFCArchive borrowed(raw, sizeof(raw), false);
    borrowed.Reset();
    NamedFunction fn;
    EXPECT_FALSE(fn.EncodeRequest(borrowed));   // cannot grow a borrowed buffer

    // Tries each length from 0 to 14 bytes, so the response breaks off inside different fields,
    // and each time the failure has to be a return value.
    for (size_t cut = 0; cut < 15; ++cut) {
        CRFCArchive full;
        NamedFunction source;
        source.AppendOutParam(new CRFCBaseType<int>(1));
        ASSERT_TRUE(source.EncodeResponse(full));
        // Borrows the first bytes of full, which is why both live in the same round of the loop.
        CRFCArchive shortAr(full.GetBuffer(), static_cast<unsigned>(cut), false);
        NamedFunction target;
        EXPECT_FALSE(target.DecodeResponse(shortAr)) << cut;
    }
}

TEST(RfcFunction, ParameterLists)
{
    NamedFunction fn;
    // The raw pointers are kept for comparing identity: GetOutParam must return the very object
    // that was appended, not a copy.
    CRFCBaseType<int>* a = new CRFCBaseType<int>(1);
    CRFCBaseType<int>* b = new CRFCBaseType<int>(2);
    fn.AppendOutParam(a);
    fn.AppendOutParam(b);
    fn.AppendInParam(new CRFCBaseType<int>(3));
    // The indexes -1 and 2 lie just outside the list of two and give null instead of reading past
    // it.
    struct Case { int index; CRFCSerializable* expected; } cases[] = {{-1, nullptr}, {0, a}, {1, b}, {2, nullptr}};
    for (const Case& c : cases)
        EXPECT_EQ(c.expected, fn.GetOutParam(c.index)) << c.index;
    EXPECT_EQ(nullptr, fn.RemoveOutParam(2));
    // Removal gives ownership back to the caller, hence the delete. The parameters behind it move
    // down, so b is now at index 0.
    CRFCSerializable* taken = fn.RemoveOutParam(0);
    EXPECT_EQ(a, taken);
    delete taken;
    EXPECT_EQ(1, fn.GetOutParamNum());
    EXPECT_EQ(b, fn.GetOutParam(0));
    // The two lists are cleared separately; the out-parameter has to survive this call.
    fn.ClearInParam();
    EXPECT_EQ(0, fn.GetInParamNum());
    EXPECT_EQ(1, fn.GetOutParamNum());
    // Clear empties what is left, including b, so that pointer must not be used from here on.
    fn.Clear();
    EXPECT_EQ(0, fn.GetOutParamNum());
}

TEST(RfcFunction, CodeTable)
{
    // Being listed and being dispatched are separate facts: 851 and 1202 have an entry with
    // bDispatched false. Codes such as 1203 and 0 have no entry at all, and the lookup returns
    // null for them.
    struct Case { int code; bool known; bool dispatched; bool notifyB; const char* name; } cases[] = {
        {801, true, true, false, "RFCSqlQuery"},
        {851, true, false, false, "RFCSqlExecute"},
        {901, true, true, true, "QueryOilBoxParam"},
        {1021, true, true, false, "UpdateCompanyAlarmSet"},
        {1022, true, true, true, "QueryAlarm"},
        {1202, true, false, false, "UpdateMyMapClassType"},
        {1303, true, true, true, "AddAlarmSupervisionAck"},
        {1203, false, false, false, ""},
        {0, false, false, false, ""},
    };
    for (const Case& c : cases) {
        const tagRFCFunctionEntry* e = RFCFindFunctionEntry(c.code);
        // This has to be an ASSERT, because the checks below dereference the entry. Rows for
        // unknown codes then leave the loop body early.
        ASSERT_EQ(c.known, e != nullptr) << c.code;
        if (!e)
            continue;
        EXPECT_EQ(c.dispatched, e->bDispatched) << c.code;
        EXPECT_EQ(c.notifyB, e->bNotifyB) << c.code;
        EXPECT_STREQ(c.name, e->pszName);
    }
}

TEST(RfcExports, RemoteCallClassesAreExported)
{
    // The mangled names include the parameter types, so a changed signature removes the old name
    // from the table even if the method keeps its name. For example, C1EPhjb is a constructor
    // taking unsigned char*, unsigned and bool. The x in CRFCBaseTypeIxE stands for long long, and
    // cxx11 marks the newer std::string layout of libstdc++.
    testsupport::ExpectExports(L"Corbisk.dll", {
        "_ZN13rfc_exceptionC1Ej",
        "_ZNK13rfc_exception7GetCodeEv",
        "_ZN16CRFCSerializableD1Ev",
        "_ZN11CRFCArchiveC1Ej",
        "_ZN11CRFCArchiveC1EPhjb",
        "_ZN11CRFCArchive9ReadBytesERPh",
        "_ZN11CRFCArchive10WriteBytesEPKhj",
        "_ZN11CRFCArchive10ReadStringERNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEEi",
        "_ZN11CRFCArchivelsERKSt6vectorIP16CRFCSerializableSaIS2_EE",
        "_ZN12CRFCBaseTypeIhEC1Ev",
        "_ZN12CRFCBaseTypeIsEC1Ev",
        "_ZN12CRFCBaseTypeIiEC1Ev",
        "_ZN12CRFCBaseTypeIxEC1Ev",
        "_ZN12CRFCBaseTypeIfEC1Ev",
        "_ZN12CRFCBaseTypeIdEC1Ev",
        "_ZN12CRFCBaseTypeINSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEEEC1Ev",
        "_ZN13CRFCBaseArrayIhEC1Ev",
        "_ZN13CRFCBaseArrayIiEC1Ev",
        "_ZN13CRFCBaseArrayIiE7SetSizeEj",
        "_ZN10CRFCVectorI12CRFCBaseTypeINSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEEEE10ReadObjectER11CRFCArchive",
        "_ZN12CRFCDateTimeC1Ev",
        "_ZNK12CRFCDateTime15IsValidDateTimeEv",
        "_Z18SystemTimeToTime64RK11_SYSTEMTIME",
        "_ZN12CRFCFunctionC1Ev",
        "_ZN12CRFCFunction13EncodeRequestER11CRFCArchive",
        "_ZN12CRFCFunction14DecodeResponseER11CRFCArchive",
        "_ZN24tagNotifyAppAdditionDataC1Ev",
        "_ZN14CRemoteFuncMgrC1Ev",
        "_ZN14CRemoteFuncMgr31GeneralPackAndQuestSendToServerEiP11CRFCArchiveP24tagNotifyAppAdditionData",
        "_ZN14CRemoteFuncMgr21AnalyseRemoteFunctionEtiPhi",
        "_ZN14CRemoteFuncMgr30GetLastRecvTickCount_ForPackIDEi",
        "_ZN14CRemoteFuncMgr30StopQuest_RemovePack_ForPackIDEi",
        "_ZN14CRemoteFuncMgr27CalSendPackNoAck_NoRecvDataEv",
    });
}
