/*
 * Drives the design, configuration and test objects by member name, the way a script does, and
 * compares the exact text they produce. The helpers build arguments and run one call; the shared
 * fixture catches message boxes so that a test can count and read them. Refusals mostly appear as
 * a box, a log entry or a false result, while the call itself still succeeds. Several tests build
 * up text over many calls, so the order of their statements matters.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "vld/macros/designext.h"
#include "vld/msgbox.h"

namespace {

using vld::script::Array;
using vld::script::CallError;
using vld::script::CallKind;
using vld::script::Type;
using vld::script::Variant;

// Goes through findMember and invoke, so the name tables and argument checks are tested too. A
// failed invoke marks the test as failed but does not stop it, and the caller then gets whatever
// result holds.
Variant DesignCall(vld::script::Object& o, const char* member, std::vector<Variant> args = {},
             CallKind kind = CallKind::Method) {
    Variant result;
    CallError error;
    EXPECT_TRUE(o.invoke(o.findMember(member), kind, args, result, error)) << member << ": " << error.number;
    return result;
}

// Makes the Single array that the objects accept as a float array; the element type matters, since
// other types are refused.
Variant DesignFloats(std::vector<float> values) {
    auto a = Array::make(Type::Single, values.size());
    for (std::size_t i = 0; i < values.size(); ++i) a->items[i] = Variant(values[i]);
    return Variant(std::move(a));
}

// Message boxes are kept, not shown.
class Boxes : public ::testing::Test {
protected:
    // The presenter captures this fixture, and answering IDOK lets the calling code go on without
    // a user.
    void SetUp() override {
        vld::ui::setMessageBoxPresenter([this](const std::string& text, const std::string&, unsigned type) {
            boxes.push_back(text);
            types.push_back(type);
            return int(vld::ui::IDOK);
        });
    }
    // Must clear the presenter, or a later box would write into a fixture that no longer exists.
    void TearDown() override { vld::ui::setMessageBoxPresenter({}); }
    // Filled together with types, so the same index in both means the same box.
    std::vector<std::string> boxes;
    std::vector<unsigned> types;
};

using ComponentObject = Boxes;

// Runs each value once directly and once by reference, as scripts may pass either, and expects the
// same text both times.
TEST_F(ComponentObject, SetCmpParItemsByType) {
    // An empty item means that the value must be refused with a box and leave no setting behind.
    struct Case { const char* what; Variant value; const char* item; };
    // Text goes under .str and numbers under .val, with true as 1. Exponents have at least three
    // digits, so 1e20 reads 1e+020. The Single and Double rows for 10/15 differ because each type
    // needs its own number of digits.
    const Case cases[] = {
        {"Integer", Variant(int16_t(-7)), "C.val=-7;"},
        {"Long", Variant(int32_t(123456)), "C.val=123456;"},
        {"LongLong", Variant(int64_t(1) << 40), "C.val=1099511627776;"},
        {"Single", Variant(0.5f), "C.val=0.5;"},
        {"Double", Variant(1e20), "C.val=1e+020;"},
        {"small Double", Variant(2.5e-7), "C.val=2.5e-007;"},
        // As many digits as give the value back, no more.
        {"Double 2^20", Variant(1048576.0), "C.val=1048576;"},
        {"Double 123456.7", Variant(123456.7), "C.val=123456.7;"},
        {"Double 10/15", Variant(10.0 / 15.0), "C.val=0.6666666666666666;"},
        {"Single 123456.7", Variant(123456.7f), "C.val=123456.7;"},
        {"Single 10/15", Variant(10.0f / 15.0f), "C.val=0.6666667;"},
        {"Double 1e-300", Variant(1.2345678e-300), "C.val=1.2345678e-300;"},
        {"String", Variant("abc"), "C.str=abc;"},
        {"True", Variant(true), "C.val=1;"},
        {"False", Variant(false), "C.val=0;"},
        {"Byte", Variant::byte(3), ""},
        {"Empty", Variant(), ""},
        {"Array", DesignFloats({1}), ""},
    };
    for (const auto& c : cases) {
        for (const bool byRef : {false, true}) {
            // A new object per run, since settings pile up and the comparison expects a single
            // item.
            CKTScriptExt o("");
            // byRef needs the address of a changeable value that outlives the call, which the
            // const table cannot give.
            Variant value = c.value;
            boxes.clear();
            DesignCall(o, "SetCmpPar", {Variant("C"), byRef ? Variant::byRef(&value) : value});
            EXPECT_EQ(o.GetSettings(), c.item) << c.what << byRef;
            EXPECT_EQ(boxes.size(), *c.item ? 0u : 1u) << c.what;
            // EXPECT_EQ does not stop the test, so the emptiness check guards boxes[0] when the
            // count was wrong.
            if (!*c.item && !boxes.empty()) {
                EXPECT_EQ(boxes[0], "Unrecognized object type int VLD.SetCmpPar()");
            }
        }
    }
}

// Settings are expected in call order, one after another, so the second comparison contains the
// first.
TEST_F(ComponentObject, SettingsOfAMacroDesignScript) {
    CKTScriptExt o("NAME=Gain;TYPE=D;VALUE=0.25;\r\nNAME=Mode;TYPE=L;VALUE=3;\r\nNAME=Odd;TYPE=X;\r\n");
    DesignCall(o, "SetCmpPar", {Variant("Gain1"), Variant(0.5)});
    DesignCall(o, "DisableCmp", {Variant("Sw1")});
    // An empty name adds nothing: the text below holds Sw1 alone as a disabled component.
    DesignCall(o, "DisableCmp", {Variant("")});
    EXPECT_EQ(o.GetSettings(), "Gain1.val=0.5;Sw1.Disable.val=1;");
    // Takes the value from the variable instead of the script: Gain holds 0.25, which becomes
    // Amp.val=0.25.
    EXPECT_TRUE(DesignCall(o, "SetCmpParDirect", {Variant("Amp"), Variant("Gain")}).boolean());
    // With no component name the variable's own name is used, giving Mode.val=3.
    EXPECT_TRUE(DesignCall(o, "SetCmpParDirect", {Variant(""), Variant("Mode")}).boolean());
    // A variable of type X gives false, and the check for no boxes further down shows that it does
    // so silently.
    EXPECT_FALSE(DesignCall(o, "SetCmpParDirect", {Variant("X"), Variant("Odd")}).boolean());
    DesignCall(o, "SetMacDsp", {Variant(int32_t(2))});
    DesignCall(o, "SetCfgReg", {Variant(int32_t(5))});
    DesignCall(o, "ClearCfgReg", {Variant(int32_t(6))});
    Variant words = DesignFloats({9.0f, 1.0f});
    // Passed by reference to show that an assignment follows it. Of the words 9 and 1 the expected
    // text has SetCfgReg.0.val=9.
    DesignCall(o, "DevCfgCode", {Variant::byRef(&words)}, CallKind::PropertyLet);
    EXPECT_EQ(o.GetSettings(), "Gain1.val=0.5;Sw1.Disable.val=1;Amp.val=0.25;Mode.val=3;*.dsp.val=2;"
                               "SetCfgReg.0.val=5;ClearCfgReg.0.val=6;SetCfgReg.0.val=9;");
    EXPECT_TRUE(boxes.empty());

    // Errors show a box with the information icon and go to the log.
    EXPECT_FALSE(DesignCall(o, "SetCmpParDirect", {Variant("X"), Variant("Missing")}).boolean());
    DesignCall(o, "DevCfgCode", {Variant("no")}, CallKind::PropertyLet);
    // Stops the test here if a box is missing, because types[0] is read next.
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(types[0], vld::ui::MB_ICONINFORMATION);
    EXPECT_EQ(o.GetLog(), "Warning!\r\n Specified smart value (\"Missing\") not found\r\n"
                          "Error when calling Set_DevCfgCode().\r\n Wrong parameter type, expecting float or integer array.\r\n");
    DesignCall(o, "Dummy");
    EXPECT_EQ(boxes.back(), "Dummy called");
}

using ConfigObject = Boxes;

// The change list gets one line per successful SetMacVar, with name and value but without the
// type.
TEST_F(ConfigObject, SetMacVarWritesShortLines) {
    CConfigScriptExt o("NAME=Mode;TYPE=B;VALUE=F;\r\nNAME=Gain;TYPE=D;VALUE=1;\r\nNAME=Label;TYPE=T;VALUE=a;\r\n"
                       "NAME=Taps;TYPE=L;VALUE=1;\r\n");
    // A boolean is written as T, matching the F in the text the object was built from.
    EXPECT_TRUE(DesignCall(o, "SetMacVar", {Variant("Mode"), Variant(true)}).boolean());
    EXPECT_EQ(o.GetChanges(), "NAME=Mode;VALUE=T;\r\n");
    Variant gain(0.125);
    EXPECT_TRUE(DesignCall(o, "SetMacVar", {Variant("Gain"), Variant::byRef(&gain)}).boolean());
    EXPECT_TRUE(DesignCall(o, "SetMacVar", {Variant("Label"), Variant("text")}).boolean());
    // A 64-bit integer is accepted for a variable of type L.
    EXPECT_TRUE(DesignCall(o, "SetMacVar", {Variant("Taps"), Variant(int64_t(64))}).boolean());
    EXPECT_EQ(o.GetChanges(), "NAME=Mode;VALUE=T;\r\nNAME=Gain;VALUE=0.125;\r\nNAME=Label;VALUE=text;\r\nNAME=Taps;VALUE=64;\r\n");
    // Reads back through the same object, which shows that a change alters the variable as well as
    // the list.
    EXPECT_TRUE(DesignCall(o, "GetMacVar", {Variant("Mode")}).boolean());
    EXPECT_DOUBLE_EQ(DesignCall(o, "GetMacVar", {Variant("Gain")}).dbl(), 0.125);
    EXPECT_TRUE(boxes.empty());
    // Every digit the value needs: seven here.
    EXPECT_TRUE(DesignCall(o, "SetMacVar", {Variant("Gain"), Variant(1048577.0)}).boolean());
    // Gain was set before, so the new line is expected at the end. Six significant digits would
    // have turned 1048577 into 1.04858e+06.
    EXPECT_THAT(o.GetChanges().str(), ::testing::EndsWith("NAME=Gain;VALUE=1048577;\r\n"));

    // An array sets nothing and says so; a missing name too.
    const CString changes = o.GetChanges();
    EXPECT_FALSE(DesignCall(o, "SetMacVar", {Variant("Gain"), DesignFloats({1})}).boolean());
    EXPECT_FALSE(DesignCall(o, "SetMacVar", {Variant("Nope"), Variant(1.0)}).boolean());
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0], "Unrecognized object type int VLD.SetMacVar()");
    EXPECT_EQ(boxes[1], "Error in SetMacVar()\r\nSpecified MacVar (\"Nope\") not found");
    EXPECT_EQ(types[1], vld::ui::MB_ICONINFORMATION);
    // Compared with the copy taken before the two refused calls, so neither may have left a
    // partial line.
    EXPECT_EQ(o.GetChanges(), changes);
}

using TestObject = Boxes;

// Checks the log of the test object, which records calls instead of needing a device.
TEST_F(TestObject, RecordsEveryDeviceCall) {
    CMacTagScriptDbgExt o;
    // Maps a tag name to its kind. "Lost" is left out on purpose to bring up the error line, and
    // the MacTag kind of "Inner" brings up the warning.
    o.m_tagMap = {{"Gain", "ParTag"}, {"Inner", "MacTag"}};
    // Pairs each call with the text it must add. Names stand in quotes for SetTagVal, GetTagVal,
    // WriteTag and ReadTag, but without them for ZeroTag, GetTagType and GetTagSize.
    const std::vector<std::pair<std::function<void()>, std::string>> calls = {
        {[&] { DesignCall(o, "SetTagVal", {Variant("Gain"), Variant(2.5)}); }, "\r\nVLD.SetTagVal(\"Gain\",2.5) called\r\n"},
        {[&] { DesignCall(o, "SetTagVal", {Variant("Lost"), Variant(1e-5)}); },
         "\r\nVLD.SetTagVal(\"Lost\",1e-005) called\r\n### Error:  Tag \"Lost\" Not found.\r\n"},
        {[&] { DesignCall(o, "GetTagVal", {Variant("Inner")}); },
         "\r\nVLD.GetTagVal(\"Inner\") called\r\n### Warnning:  Calling MacroTag inside a MacroTag may cause problem if "
         "the involved procedures form a itarative calling loop.\r\n"},
        {[&] { EXPECT_EQ(DesignCall(o, "WriteTag", {Variant("Gain"), Variant(int32_t(1)), Variant(int32_t(2)), DesignFloats({1, 2})}).long32(), 1); },
         "\r\nVLD.WriteTag(\"Gain\",1,2,...) called\r\n"},
        {[&] { EXPECT_EQ(DesignCall(o, "ReadTag", {Variant("Gain"), Variant(int32_t(0)), Variant(int32_t(3))}).array().items.size(), 3u); },
         "\r\nVLD.ReadTag(\"Gain\",0,3) called\r\n"},
        {[&] { DesignCall(o, "Run"); }, "\r\nVLD.Run() called\r\n"},
        {[&] { DesignCall(o, "Halt"); }, "\r\nVLD.Halt() called\r\n"},
        {[&] { DesignCall(o, "GetStatus"); }, "\r\nVLD.GetStatus() called\r\n"},
        {[&] { DesignCall(o, "GetCycUse"); }, "\r\nVLD.GetCycUse() called\r\n"},
        {[&] { DesignCall(o, "SoftTrg", {Variant(int32_t(1))}); }, "\r\nVLD.SoftTrg(1) called\r\n"},
        {[&] { DesignCall(o, "JTrgOn", {Variant(int32_t(2))}); }, "\r\nVLD.JTrgOn(2) called\r\n"},
        {[&] { DesignCall(o, "JTrgOff", {Variant(int32_t(3))}); }, "\r\nVLD.JTrgOff(3) called\r\n"},
        {[&] { DesignCall(o, "JTrgPulse", {Variant(int32_t(4))}); }, "\r\nVLD.JTrgPulse(4) called\r\n"},
        {[&] { DesignCall(o, "ZeroTag", {Variant("Lost")}); }, "\r\nVLD.ZeroTag(Lost) called\r\n"},
        {[&] { DesignCall(o, "GetTagType", {Variant("Gain")}); }, "\r\nVLD.GetTagType(Gain) called\r\n"},
        {[&] { DesignCall(o, "GetTagSize", {Variant("Gain")}); }, "\r\nVLD.GetTagSize(Gain) called\r\n"},
        {[&] { DesignCall(o, "SampPeriod", {}, CallKind::PropertyGet); },
         "\r\nVLD.SampPeriod called.\r\n Avialable only at runtime, returned 0.0\r\n"},
    };
    // Grows with each call, so the comparison also fails if a call changes or drops earlier
    // entries.
    std::string expected;
    for (const auto& [call, text] : calls) {
        call();
        expected += text;
        EXPECT_EQ(o.GetCallLog().str(), expected);
    }
    // A WriteTag of another type is refused before it is recorded.
    DesignCall(o, "WriteTag", {Variant("Gain"), Variant(int32_t(0)), Variant(int32_t(0)), Variant("x")});
    EXPECT_EQ(o.GetCallLog().str(), expected);
    ASSERT_EQ(boxes.size(), 1u);
    // This box has the plain MB_OK type, where the design and configuration objects use the
    // information icon.
    EXPECT_EQ(types[0], vld::ui::MB_OK);
    EXPECT_EQ(boxes[0], "Error when calling WriteTag(\"Gain\",0,0,...).\r\n Wrong parameter type, expecting float or integer array");
}

// In the test object these fields can be assigned to imitate a call, while the run-time setters
// for them do nothing.
TEST_F(TestObject, CallFieldsCanBeSet) {
    CMacTagScriptDbgExt o;
    DesignCall(o, "IsReadCall", {Variant(true)}, CallKind::PropertyLet);
    EXPECT_EQ(o.GetReadFlag(), 1);
    // From here on each assignment expects the opposite of the flag before it, so one without
    // effect would be noticed.
    DesignCall(o, "IsSetCall", {Variant(true)}, CallKind::PropertyLet);
    EXPECT_EQ(o.GetReadFlag(), 0);
    DesignCall(o, "IsGetCall", {Variant(true)}, CallKind::PropertyLet);
    EXPECT_EQ(o.GetReadFlag(), 1);
    DesignCall(o, "IsWriteCall", {Variant(true)}, CallKind::PropertyLet);
    EXPECT_EQ(o.GetReadFlag(), 0);
    DesignCall(o, "ValueIn", {Variant(1.5)}, CallKind::PropertyLet);
    EXPECT_EQ(o.m_valueIn, 1.5f);
    DesignCall(o, "ArrayIn", {DesignFloats({4, 5})}, CallKind::PropertyLet);
    // An assigned array also sets the single input value from its first element, so 1.5 gives way
    // to 4.
    EXPECT_EQ(o.m_valueIn, 4.0f);
    DesignCall(o, "ArrayIn", {Variant(int32_t(3))}, CallKind::PropertyLet);
    // The refused integer must leave the value from the earlier array in place.
    EXPECT_EQ(o.m_valueIn, 4.0f);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], "Error setting VLD.ArrayIn.\r\n Wrong parameter type, expecting float array");
    // The log has the same text as the box, plus a line end.
    EXPECT_EQ(o.GetLog(), "Error setting VLD.ArrayIn.\r\n Wrong parameter type, expecting float array\r\n");
}

}  // namespace
