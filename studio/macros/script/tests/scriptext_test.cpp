/*
 * Exercises the objects a macro script talks to, mostly by looking a member up by name and
 * invoking it the way a script engine does. The early tests set fields on a bare object and read
 * the answers and the log text back. The filter tests turn returned coefficients into a frequency
 * response or check their stability numerically. The fixture then saves a small circuit, loads it
 * on a simulated device and compares what the script object did with what the device itself
 * reports. The tests that use the host run macro source, so an engine must be created and the
 * objects added before a script runs.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <complex>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include "KTco.h"
#include "vld/macros/nuvext.h"
#include "vld/macros/saxnouiwrap.h"
#include "vld/macros/scriptext.h"
#include "vld/sim/simulator.h"
#include "vld/testing.h"

namespace {

namespace fs = std::filesystem;
using vld::script::Array;
using vld::script::CallError;
using vld::script::CallKind;
using vld::script::Type;
using vld::script::Variant;

// The element type matters as much as the values: ArrayOut takes Single arrays and refuses Long
// ones, and WriteTag sends Single values as floats.
Variant Floats(std::vector<float> values) {
    auto a = Array::make(Type::Single, values.size());
    for (std::size_t i = 0; i < values.size(); ++i) a->items[i] = Variant(values[i]);
    return Variant(std::move(a));
}

// The Long counterpart of Floats. WriteTag passes such values on as raw 32-bit words, and
// DevCfgCode takes them unconverted.
Variant Longs(std::vector<int32_t> values) {
    auto a = Array::make(Type::Long, values.size());
    for (std::size_t i = 0; i < values.size(); ++i) a->items[i] = Variant(values[i]);
    return Variant(std::move(a));
}

// Calls a member by name as a script would.
Variant Call(vld::script::Object& o, const char* member, std::vector<Variant> args = {},
             CallKind kind = CallKind::Method, bool* ok = nullptr) {
    Variant result;
    CallError error;
    const int32_t id = o.findMember(member);
    EXPECT_GE(id, 0) << member;
    const bool done = o.invoke(id, kind, args, result, error);
    // A caller that passes ok judges the outcome itself, so a refused call can be the expected
    // result. Without it a refused call fails the test and prints the error number.
    if (ok) *ok = done;
    else EXPECT_TRUE(done) << member << ": " << error.number;
    return result;
}

Variant Get(vld::script::Object& o, const char* property) { return Call(o, property, {}, CallKind::PropertyGet); }
// The new value travels as the sole argument. Since no ok is passed, the call must succeed even
// for a read-only property; the refusal then shows in the log and not as a call error.
void Let(vld::script::Object& o, const char* property, Variant v) { Call(o, property, {std::move(v)}, CallKind::PropertyLet); }

// Members of the base class answer with 65536 added to their own number: GetMacVar is 65536 + 1
// and DevCfgCode 65536 + 9, so they cannot collide with the small numbers of the derived class.
// Lookup ignores case, as "filtgen" shows, and an unknown name gives -1.
TEST(ScriptExtBase, DispatchIdentifiersFollowTheMaps) {
    CMacTagScriptExt tag;
    EXPECT_EQ(tag.findMember("SetTagVal"), 1);
    EXPECT_EQ(tag.findMember("filtgen"), 16);
    EXPECT_EQ(tag.findMember("GetTagSize"), 27);
    EXPECT_EQ(tag.findMember("GetMacVar"), 65537);
    EXPECT_EQ(tag.findMember("DevCfgCode"), 65545);
    EXPECT_EQ(tag.findMember("Nothing"), -1);
}

TEST(ScriptExtBase, SampleFrequencyOfTheRateCode) {
    struct Case { int code; double hertz; };
    // The rate is 6103.515625 Hz times two to the power of the code: code 2 gives 24414.0625 and
    // code 13 gives 50 MHz, while -2 divides by four. Codes run from -6 to 13; the neighbours 14
    // and -7 pin both ends and read 0.
    const Case cases[] = {{0, 6103.515625}, {2, 24414.0625}, {13, 50000000.0}, {14, 0.0},
                          {-2, 1525.87890625}, {-6, 6103.515625 / 64}, {-7, 0.0}, {99, 0.0}};
    CScriptExtBase base;
    for (const auto& c : cases) {
        base.m_sRateCode = c.code;
        EXPECT_DOUBLE_EQ(Get(base, "SampFreq").dbl(), c.hertz) << c.code;
    }
    // The rate code is still 99 here, which reads 0 by itself, so the 48000 can come from
    // m_sampFreq alone. The period has its own source and stays 0.
    base.m_sampFreq = 48000.0f;
    EXPECT_DOUBLE_EQ(Get(base, "SampFreq").dbl(), 48000.0);
    EXPECT_DOUBLE_EQ(Get(base, "SampPeriod").dbl(), 0.0);
}

// Scripts read model names up to KQ7 (12); the codes after it read empty.
TEST(ScriptExtBase, DevNameOfEveryTypeCode) {
    // The position in the table is the type code: KJ1 is 5, KQ5 is 10 and KQ7 is 12. Empty entries
    // are codes that must read as no name, both the gaps such as 4 and 7 to 9 and the codes 13 to
    // 21 at the end.
    const char* const names[] = {"KT2", "KY2", "KE16", "KD8", "", "KJ1", "KJ2", "", "", "", "KQ5",
                                 "KQ6", "KQ7", "",     "",    "", "",    "",    "", "", "", ""};
    CScriptExtBase base;
    for (int type = 0; type < static_cast<int>(std::size(names)); ++type) {
        // The type code sits in the upper 16 bits and the device index in the lower 16, so type 12
        // with index 1 is 786433.
        base.m_devWord = type << 16 | 1;
        EXPECT_EQ(Get(base, "DevName").str(), names[type]) << type;
    }
}

TEST(ScriptExtBase, DevicePropertiesAndReadOnlyWrites) {
    CScriptExtBase base;
    base.m_devWord = 12 << 16 | 3;
    EXPECT_TRUE(Get(base, "ExtDev").boolean());
    EXPECT_EQ(Get(base, "DevName").str(), "KQ7");
    EXPECT_EQ(Get(base, "DevIdx").long32(), 3);
    EXPECT_EQ(Get(base, "DevID").long32(), 12 << 16 | 3);
    base.m_devWord = 15 << 16 | 1;
    EXPECT_EQ(Get(base, "DevName").str(), "");
    base.m_devWord = 1 << 16;
    EXPECT_FALSE(Get(base, "ExtDev").boolean());
    // A write to a read-only property counts as a successful call: it adds one line to the log, in
    // call order, and leaves the value as it was, which the DevID read below confirms.
    Let(base, "DevID", Variant(int32_t(5)));
    Let(base, "ExtDev", Variant(true));
    EXPECT_EQ(base.GetLog(), "Setting readonly property: (DevID)\r\nSetting readonly property: (ExtDev)\r\n");
    EXPECT_EQ(Get(base, "DevID").long32(), 1 << 16);

    // Configuration words: integers as they are, floats truncated; other values refused.
    base.ClearLog();
    Let(base, "DevCfgCode", Longs({7, -8}));
    // Conversion goes towards zero, so 2.9 becomes 2 and -3.7 becomes -3, while 1e12 does not fit
    // 32 bits and becomes 0. The array is handed over by reference, as a script variable would be,
    // and replaces the 7 and -8 written just before.
    Variant one = Floats({2.9f, -3.7f, 1e12f});
    Let(base, "DevCfgCode", Variant::byRef(&one));
    Let(base, "DevCfgCode", Variant("text"));
    EXPECT_EQ(base.GetLog(), "Error when calling Set_DevCfgCode().\r\n Wrong parameter type, expecting float or integer array.\r\n");
    // However few words were written, the property reads back as 25 Longs. The first three are
    // those of the float array, which shows that the refused text changed nothing.
    const Variant words = Get(base, "DevCfgCode");
    ASSERT_EQ(words.array().items.size(), 25u);
    EXPECT_EQ(words.array().elemType, Type::Long);
    EXPECT_EQ(words.array().items[0].long32(), 2);
    EXPECT_EQ(words.array().items[1].long32(), -3);
    EXPECT_EQ(words.array().items[2].long32(), 0);
}

TEST(ScriptExtBase, MacroVariablesByTypeLetter) {
    CScriptExtBase base;
    // Variables come one to a line, and the last line needs no line end. TYPE picks the type a
    // script gets: B turns T into True, and O yields its VALUE as a number beside the option list.
    // The second line for l has no TYPE and still replaces 16 by 17.
    base.SetMacVars("NAME=b;TYPE=B;VALUE=T;\r\nNAME=l;TYPE=L;VALUE=16;\r\nNAME=o;TYPE=O;OPLIST=(a,b);VALUE=1;\r\n"
                    "NAME=d;TYPE=D;VALUE=2.5;\r\nNAME=t;TYPE=T;VALUE=text;\r\nNAME=x;TYPE=X;VALUE=1;\r\nNAME=l;VALUE=17;");
    const Variant b = Call(base, "GetMacVar", {Variant("b")});
    EXPECT_EQ(b.type(), Type::Boolean);
    EXPECT_TRUE(b.boolean());
    EXPECT_EQ(Call(base, "GetMacVar", {Variant("l")}).long32(), 17);  // a known name takes the line
    EXPECT_EQ(Call(base, "GetMacVar", {Variant("o")}).long32(), 1);
    EXPECT_DOUBLE_EQ(Call(base, "GetMacVar", {Variant("d")}).dbl(), 2.5);
    EXPECT_EQ(Call(base, "GetMacVar", {Variant("t")}).str(), "text");
    EXPECT_TRUE(Call(base, "GetMacVar", {Variant("x")}).isEmpty());
    // The variable x exists but has a type letter that is not known, so it reads empty without a
    // log entry. A name that does not exist also reads empty but is logged, which is how the two
    // cases differ.
    EXPECT_EQ(base.GetLog(), "");
    EXPECT_TRUE(Call(base, "GetMacVar", {Variant("missing")}).isEmpty());
    EXPECT_EQ(base.GetLog(), "Warning!\r\n Specified smart value (\"missing\") not found\r\n");
}

TEST(ScriptExtBase, TheLogKeepsItsNewestPart) {
    CScriptExtBase base;
    // The lines add up to 108890 bytes with their line ends, well over the 64 KB limit, so the log
    // has to drop its oldest text several times or at least once.
    for (int i = 0; i < 10000; ++i) Call(base, "LogError", {Variant("line " + std::to_string(i))});
    const std::string& log = base.GetLog().str();
    EXPECT_LE(log.size(), 64u * 1024);
    EXPECT_GT(log.size(), 60u * 1024);
    EXPECT_EQ(log.substr(log.size() - 11), "line 9999\r\n");
    EXPECT_EQ(log.rfind("line ", 0), 0u);  // the oldest kept line is whole
}

// No SetDevice call is made, so the device members have nothing to talk to. They must answer with
// a zero of their usual type and log nothing, so that a macro can run without hardware; ReadTag
// still returns an array of the requested length.
TEST(MacTagScriptExt, WithoutDeviceEveryDeviceMemberGivesZero) {
    CMacTagScriptExt tag;
    tag.SetDecoration("_2");
    EXPECT_EQ(Call(tag, "SetTagVal", {Variant("%Gain"), Variant(2.5)}).long32(), 0);
    EXPECT_EQ(Call(tag, "GetTagVal", {Variant("Gain")}).single(), 0.0f);
    const Variant read = Call(tag, "ReadTag", {Variant("Buf"), Variant(int32_t(0)), Variant(int32_t(4))});
    ASSERT_EQ(read.array().items.size(), 4u);
    EXPECT_EQ(read.array().elemType, Type::Single);
    EXPECT_EQ(Call(tag, "WriteTag", {Variant("Buf"), Variant(int32_t(0)), Variant(int32_t(0)), Floats({1, 2})}).long32(), 0);
    for (const char* m : {"Run", "Halt", "GetStatus", "GetCycUse"}) EXPECT_EQ(Call(tag, m).long32(), 0) << m;
    for (const char* m : {"SoftTrg", "JTrgOn", "JTrgOff", "JTrgPulse"})
        EXPECT_EQ(Call(tag, m, {Variant(int32_t(1))}).long32(), 0) << m;
    for (const char* m : {"ZeroTag", "GetTagType", "GetTagSize"}) EXPECT_EQ(Call(tag, m, {Variant("Gain")}).long32(), 0) << m;
    EXPECT_DOUBLE_EQ(Get(tag, "SampFreq").dbl(), 0.0);
    EXPECT_DOUBLE_EQ(Get(tag, "SampPeriod").dbl(), 0.0);
    EXPECT_EQ(Get(tag, "DevID").long32(), 0);
    EXPECT_FALSE(Get(tag, "ExtDev").boolean());
    EXPECT_EQ(Get(tag, "DevCfgCode").array().items.size(), 25u);
    EXPECT_EQ(tag.GetLog(), "");

    // A negative count is refused as a failed call, unlike the missing device above, so ok takes
    // the outcome and keeps Call from failing the test.
    bool ok = true;
    Call(tag, "ReadTag", {Variant("Buf"), Variant(int32_t(0)), Variant(int32_t(-1))}, CallKind::Method, &ok);
    EXPECT_FALSE(ok);
}

TEST(MacTagScriptExt, CallFieldsAndValueArrays) {
    CMacTagScriptExt tag;
    // The kind of call follows from the read flag and m_nWords. A fresh object answers True to
    // both IsSetCall and IsWriteCall; once the read flag is set, a word count of 4 turns IsGetCall
    // off and IsReadCall on.
    EXPECT_TRUE(Get(tag, "IsSetCall").boolean());
    EXPECT_TRUE(Get(tag, "IsWriteCall").boolean());
    tag.SetReadFlag(1);
    EXPECT_TRUE(Get(tag, "IsGetCall").boolean());
    tag.m_nWords = 4;
    EXPECT_FALSE(Get(tag, "IsGetCall").boolean());
    EXPECT_TRUE(Get(tag, "IsReadCall").boolean());
    Let(tag, "IsReadCall", Variant(false));  // accepted and ignored at run time
    EXPECT_TRUE(Get(tag, "IsReadCall").boolean());
    Let(tag, "ReturnValue", Variant(int32_t(9)));
    EXPECT_EQ(tag.m_returnValue, 9);

    // ArrayOut and ArrayIn are two names for the one array m_values, so three values written
    // through the first are counted through the second. Writing ArrayOut also copies its first
    // element, 1.5, to m_valueOut.
    Let(tag, "ArrayOut", Floats({1.5f, 2.5f, 3.5f}));
    EXPECT_EQ(tag.m_valueOut, 1.5f);
    EXPECT_EQ(Get(tag, "ArrayIn").array().items.size(), 3u);
    // A refused array must change neither m_values nor m_valueOut; the checks below find the
    // earlier 1.5 and the Single type still in place.
    Let(tag, "ArrayOut", Longs({7, 8}));
    EXPECT_EQ(tag.GetLog(), "Error setting VLD.ArrayOut.\r\n Wrong parameter type, expecting float array\r\n");
    EXPECT_EQ(tag.m_valueOut, 1.5f);
    EXPECT_EQ(tag.m_values.array().elemType, Type::Single);
    // What a script is given is its own: changing it leaves the object's array alone.
    Variant copy = Get(tag, "ArrayOut");
    copy.array().items[0] = Variant(9.0f);
    EXPECT_EQ(tag.m_values.array().items[0].single(), 1.5f);
    // ArrayIn takes any value.
    Let(tag, "ArrayIn", Longs({4}));
    EXPECT_EQ(tag.m_values.array().elemType, Type::Long);
}

TEST(MacTagScriptExt, MacroVariablesCarryTheInstanceSuffix) {
    CMacTagScriptExt tag;
    // A name that starts with a percent sign gets the decoration appended before the lookup, so
    // %Gain finds %Gain_Q7. %Mode finds Mode_Q7, stored without the sign, and Plain is looked up
    // as it stands. The warning quotes the decorated name, not the one the script asked for.
    tag.SetDecoration("_Q7");
    tag.SetMacVars("NAME=%Gain_Q7;TYPE=D;VALUE=1.5;\r\nNAME=Mode_Q7;TYPE=L;VALUE=3;\r\nNAME=Plain;TYPE=L;VALUE=4;\r\n");
    EXPECT_DOUBLE_EQ(Call(tag, "GetMacVar", {Variant("%Gain")}).dbl(), 1.5);
    EXPECT_EQ(Call(tag, "GetMacVar", {Variant("%Mode")}).long32(), 3);
    EXPECT_EQ(Call(tag, "GetMacVar", {Variant("Plain")}).long32(), 4);
    EXPECT_TRUE(Call(tag, "GetMacVar", {Variant("%None")}).isEmpty());
    EXPECT_EQ(tag.GetLog(), "Warning!\r\n Specified smart value (\"%None_Q7\") not found\r\n");
}

// ---- filter design -------------------------------------------------------------------------

std::complex<double> Response(const std::vector<float>& c, double w) {
    // Evaluates a cascade of second-order sections at the angle w in radians per sample, where pi
    // is half the sample rate. Five values make a section, in the order b0, b1, b2, a1, a2 with a
    // leading denominator term of 1. The section 1, 0, 0, 0, 0 therefore has gain 1 at any angle.
    // The sums run in double, so the error measured comes from the 32-bit coefficients and not
    // from the check.
    const std::complex<double> z1 = std::polar(1.0, -w), z2 = z1 * z1;
    std::complex<double> h = 1.0;
    for (std::size_t s = 0; s + 4 < c.size(); s += 5)
        h *= (double(c[s]) + double(c[s + 1]) * z1 + double(c[s + 2]) * z2) / (1.0 + double(c[s + 3]) * z1 + double(c[s + 4]) * z2);
    return h;
}

std::vector<float> Coefficients(const Variant& v) {
    std::vector<float> out;
    for (const auto& item : v.array().items) out.push_back(item.single());
    return out;
}

TEST(FiltGen, ButterworthMagnitudes) {
    CMacTagScriptExt tag;
    for (int type : {1, 2}) {
        for (int n = 1; n <= 4; ++n) {
            const double F = 0.3;
            Variant c;
            // The return value is the number of coefficients, five per section, so four sections
            // give 20.
            ASSERT_EQ(tag.FiltGen(type, n, F, 0, 1, c), 5 * n);
            const auto coefficients = Coefficients(c);
            // The sweep ends at 3.05 and begins at 0.05, keeping clear of 0 and pi, where the
            // tangent vanishes or grows without bound and the ratio could not be formed.
            for (double w = 0.05; w < 3.1; w += 0.1) {
                // The tangents account for the frequency warping of the bilinear transform. F is a
                // fraction of half the sample rate, so at w = pi * F the ratio is 1 and the
                // expected gain is 0.7071 for any n. With n sections the order is 2n, hence the
                // exponent 4n on the squared magnitude; the high-pass uses the inverse ratio.
                double ratio = std::tan(w / 2) / std::tan(M_PI * F / 2);
                if (type == 2) ratio = 1 / ratio;
                EXPECT_NEAR(std::abs(Response(coefficients, w)), 1 / std::sqrt(1 + std::pow(ratio, 4 * n)), 1e-5)
                    << type << " " << n << " " << w;
            }
        }
    }
    // Band types: gain 1 at their reference angle (centre for bandpass, 0 for bandstop).
    Variant bp, bs;
    ASSERT_EQ(tag.FiltGen(3, 2, 0.25, 1.0, 1, bp), 10);
    EXPECT_NEAR(std::abs(Response(Coefficients(bp), M_PI * 0.25)), 1.0, 1e-5);
    ASSERT_EQ(tag.FiltGen(4, 3, 0.25, 1.0, 1, bs), 15);
    EXPECT_NEAR(std::abs(Response(Coefficients(bs), 0.0)), 1.0, 1e-5);
    // The gain factor makes the cascade's gain its square root.
    Variant g;
    // Gain 4 must give 2 for the two sections together, not 2 for each of them.
    ASSERT_EQ(tag.FiltGen(1, 2, 0.25, 0, 4, g), 10);
    EXPECT_NEAR(std::abs(Response(Coefficients(g), 0.0)), 2.0, 1e-5);
}

TEST(FiltGen, OutOfRangeDesignsAndParameterErrors) {
    CMacTagScriptExt tag;
    Variant c;
    // This close to half the sample rate no filter is computed. The low-pass becomes sections that
    // pass the signal unchanged and the high-pass becomes zeros, which mute it. Both count as
    // designs and return the full number of coefficients.
    ASSERT_EQ(tag.FiltGen(1, 3, 0.9995, 0, 1, c), 15);
    EXPECT_EQ(Coefficients(c), (std::vector<float>{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0}));
    ASSERT_EQ(tag.FiltGen(2, 1, 0.9995, 0, 1, c), 5);
    EXPECT_EQ(Coefficients(c), (std::vector<float>(5, 0.0f)));

    // The 42 marks the output argument: a refused design returns 0 and must not touch it. Section
    // counts 0 and 17 lie just outside the range, and type 5 just past the last type.
    Variant untouched(int32_t(42));
    EXPECT_EQ(tag.FiltGen(1, 17, 0.3, 0, 1, untouched), 0);
    EXPECT_EQ(tag.FiltGen(1, 0, 0.3, 0, 1, untouched), 0);
    EXPECT_EQ(tag.FiltGen(5, 2, 0.3, 0, 1, untouched), 0);
    EXPECT_EQ(untouched.long32(), 42);
    EXPECT_EQ(tag.GetLog(), "Parameter error.\r\n Abnormal # of Biquad.\r\nParameter error.\r\n Abnormal # of Biquad.\r\n"
                            "Parameter error.\r\n Abnormal Filter Type.\r\n");
}

// Every design FiltGen accepts is stable: each section's denominator 1 + a1 z^-1 + a2 z^-2
// lies inside the stability triangle (|a2| < 1, |a1| < 1 + a2). A band whose upper edge
// reaches half the sample rate, or a band of no width, is refused as a parameter error; the
// next design works.
TEST(FiltGen, AcceptedDesignsAreStableAndBandsPastNyquistAreRefused) {
    CMacTagScriptExt tag;
    const char* edge = "Parameter error.\r\n Abnormal Bandwidth: the band's upper edge reaches half the sample rate.\r\n";
    const char* width = "Parameter error.\r\n Abnormal Bandwidth.\r\n";
    // The bandwidth is in octaves around F, so the upper edge lies at F times two to the power of
    // half the bandwidth. For 0.5 and 2.0 that is exactly 1.0, which is refused; 1.9 gives 0.966,
    // which is designed. For 0.9 and 0.5 it is 1.07. A zero, negative or NaN width gets the other
    // message.
    const struct {
        int type, sections;
        double F, bandwidth;
        const char* log;  // null: designed
    } cases[] = {
        {3, 3, 0.5, 2.0, edge},                         // upper edge exactly at Nyquist
        {3, 2, 10000 * 2 / 24414.0625, 1.0, edge},      // one octave at 10 kHz on a 24414 Hz device
        {3, 4, 0.9, 0.5, edge},
        {3, 3, 0.5, 1.9, nullptr},                      // upper edge at 0.966
        {3, 2, 0.3, 0.0, width},
        {4, 2, 0.3, -1.0, width},
        {3, 2, 0.3, std::nan(""), width},
        {4, 2, 0.3, 1.0, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.type) + " " + std::to_string(c.F) + " " + std::to_string(c.bandwidth));
        tag.ClearLog();
        Variant out(int32_t(42));
        EXPECT_EQ(tag.FiltGen(c.type, c.sections, c.F, c.bandwidth, 1, out), c.log ? 0 : 5 * c.sections);
        EXPECT_EQ(tag.GetLog(), c.log ? c.log : "");
        if (c.log) EXPECT_EQ(out.long32(), 42);
    }
    // A bandpass still has gain 1/sqrt(2) at its edges when its upper edge is just inside.
    Variant bp;
    ASSERT_EQ(tag.FiltGen(3, 3, 0.5, 1.9, 1, bp), 15);
    // The probe sits at the lower edge, 0.5 / 1.932 = 0.259 of half the sample rate. The upper
    // edge being almost at the limit must not distort this one.
    EXPECT_NEAR(std::abs(Response(Coefficients(bp), M_PI * 0.5 / std::exp2(0.95))), M_SQRT1_2, 5e-3);

    int designed = 0;
    for (int type = 1; type <= 4; ++type)
        for (int n : {1, 2, 4, 8, 16})
            for (double F : {0.001, 0.01, 0.1, 0.3, 0.5, 0.7, 0.9, 0.998})
                for (double bw : {0.1, 0.5, 1.0, 2.0, 3.0}) {
                    Variant c;
                    // A refusal is allowed for the bandpass alone; any other type that returns 0
                    // fails the test.
                    if (tag.FiltGen(type, n, F, bw, 1, c) == 0) {
                        EXPECT_EQ(type, 3) << n << " " << F << " " << bw;
                        continue;
                    }
                    ++designed;
                    const auto k = Coefficients(c);
                    for (std::size_t s = 0; s + 4 < k.size(); s += 5)
                        EXPECT_TRUE(std::abs(double(k[s + 4])) < 1 && std::abs(double(k[s + 3])) < 1 + double(k[s + 4]))
                            << "type " << type << " n " << n << " F " << F << " bw " << bw << " section " << s / 5
                            << ": a1 " << k[s + 3] << " a2 " << k[s + 4];
                }
    // The loops try 800 designs. The edge rule refuses 13 bandpass combinations of F and width for
    // each of the five section counts, 65 in all, which leaves 735. The lower bound keeps the test
    // from passing because most designs were refused.
    EXPECT_GT(designed, 700);
}

// ---- on the simulated rack -----------------------------------------------------------------

char* C(const char* s) { return const_cast<char*>(s); }
int Word(float f) { return std::bit_cast<int>(f); }

// Gives each test its own saved circuit, connected device and script object. The member order
// matters: destruction runs backwards, so the script object goes before the device it points to,
// and the temporary directory goes last.
class OnTheRack : public ::testing::Test {
protected:
    void SetUp() override {
        const char* stage = std::getenv("VLD_STAGE");
        ::setenv("VLD_HKLM_FILE", (fs::path(stage ? stage : ".") / "etc" / "HKLM.reg").c_str(), 1);
        vld::sim::instance().configure(vld::sim::defaultConfig());
        // An oscillator, an amplifier fed by it and a buffer of 64 words; the gain has the
        // tag of the instance (%Gain_2) and one without a decoration (Gain).
        std::string path = (dir.path() / "circuit.kho").string();
        {
            // The object that builds the circuit lives in this inner block, so it is gone before
            // the device connects and loads the saved file.
            CKTco made;
            int osc[16] = {Word(440.0f), Word(0.5f)};
            int amp[16] = {Word(1.0f)};
            int buf[16] = {64};
            made.NewCmp(C("Osc"), 1)->Set(0, 10, osc, 2, 0, 0);
            made.NewCmp(C("Amp"), 2)->Set(0, 11, amp, 1, 1, 0);
            made.NewCmp(C("Buf"), 3)->Set(0, 0x4000 | 12, buf, 1, 0, 0);
            // The first argument of Add is the number given to NewCmp: 2 is the amplifier, 1 the
            // oscillator and 3 the buffer. The two gain tags thus reach different components, and
            // a mix-up of decorated and plain names shows as a wrong value.
            made.NewTag(C("%Gain_2"), 4)->m_target.Add(2, 8, 'A');
            made.NewTag(C("Gain"), 5)->m_target.Add(1, 8, 'A');
            made.NewTag(C("Buffer"), 6)->m_target.Add(3, 0, 'D');
            // Rate code 2 is 24414.0625 Hz, the frequency the tests below expect of the device.
            made.SetSRate(2);
            ASSERT_EQ(made.SaveFile(path.data()), 1);
        }
        // The device must be connected before the circuit is loaded. An assertion that fails in
        // SetUp also keeps the test body from running, so no test works on a half-prepared device.
        ASSERT_EQ(co.ConnectKY2(C("USB"), 1), 1) << co.GetError();
        ASSERT_EQ(co.LoadCOF(path.data()), 1) << co.GetError();
        tag.SetDevice(&co);
        tag.SetDecoration("_2");
    }
    // The simulator is shared by the whole process, so its default configuration is put back for
    // whatever test runs next.
    void TearDown() override { vld::sim::instance().configure(vld::sim::defaultConfig()); }

    vld::testing::TempDir dir{"macro-script"};
    CKTco co;
    CMacTagScriptExt tag;
};

TEST_F(OnTheRack, TagsOfTheInstanceAndTheDevice) {
    // The script says %Gain and the decoration makes it %Gain_2; the device is then asked by the
    // full name, so the check does not rely on the same name handling.
    EXPECT_EQ(Call(tag, "SetTagVal", {Variant("%Gain"), Variant(2.5)}).long32(), 1);
    EXPECT_EQ(co.GetTagVal(C("%Gain_2")), 2.5f);
    EXPECT_EQ(Call(tag, "SetTagVal", {Variant("Gain"), Variant(300.0)}).long32(), 1);
    EXPECT_EQ(co.GetTagVal(C("Gain")), 300.0f);
    EXPECT_EQ(Call(tag, "GetTagVal", {Variant("%Gain")}).single(), 2.5f);

    // Count 0 writes the whole array, count 4 four values; integers go as raw words.
    std::vector<float> ten;
    for (int i = 0; i < 10; ++i) ten.push_back(float(i + 1));
    EXPECT_EQ(Call(tag, "WriteTag", {Variant("Buffer"), Variant(int32_t(0)), Variant(int32_t(0)), Floats(ten)}).long32(), 1);
    std::vector<float> back(10);
    co.ReadTag(C("Buffer"), back.data(), 0, 10);
    EXPECT_EQ(back, ten);
    // Six values are offered but the count of 4 limits the write, so words 4 to 9 keep the 5 to 10
    // of the earlier write.
    Call(tag, "WriteTag", {Variant("Buffer"), Variant(int32_t(0)), Variant(int32_t(4)), Floats({-1, -2, -3, -4, -5, -6})});
    co.ReadTag(C("Buffer"), back.data(), 0, 10);
    EXPECT_EQ(back, (std::vector<float>{-1, -2, -3, -4, 5, 6, 7, 8, 9, 10}));
    Call(tag, "WriteTag", {Variant("Buffer"), Variant(int32_t(0)), Variant(int32_t(0)), Longs({7, -1})});
    co.ReadTag(C("Buffer"), back.data(), 0, 2);
    // The words have to be compared as bits: -1 has all bits set, which read as a float is NaN and
    // would compare unequal even to itself.
    EXPECT_EQ(std::bit_cast<int32_t>(back[0]), 7);
    EXPECT_EQ(std::bit_cast<int32_t>(back[1]), -1);
    // The offset counts words from zero, so offset 4 gives the fifth and sixth values, which
    // neither later write reached.
    const Variant read = Call(tag, "ReadTag", {Variant("Buffer"), Variant(int32_t(4)), Variant(int32_t(2))});
    EXPECT_EQ(read.array().items[0].single(), 5.0f);
    EXPECT_EQ(read.array().items[1].single(), 6.0f);

    EXPECT_EQ(Get(tag, "DevName").str(), "KY2");
    EXPECT_EQ(Get(tag, "DevID").long32(), co.GetTargetDev());
    EXPECT_FALSE(Get(tag, "ExtDev").boolean());
    EXPECT_NEAR(Get(tag, "SampFreq").dbl(), 24414.0625, 0.01);
    EXPECT_DOUBLE_EQ(Get(tag, "SampPeriod").dbl(), co.GetSampPeriod());

    // A design with the device: hertz are normalised by the device's rate.
    Variant byHertz, normalised;
    // With a device, F is in hertz: 2441.40625 over half of 24414.0625 is 0.2. The object without
    // a device takes such a fraction directly, and both must give identical coefficients.
    ASSERT_EQ(tag.FiltGen(1, 2, 2441.40625, 0, 1, byHertz), 10);
    CMacTagScriptExt alone;
    ASSERT_EQ(alone.FiltGen(1, 2, 2 * 2441.40625 / (1.0 / co.GetSampPeriod()), 0, 1, normalised), 10);
    EXPECT_EQ(Coefficients(byHertz), Coefficients(normalised));
    EXPECT_EQ(tag.GetLog(), "");
}

// A gain with no real root to spread, or a band too narrow or too wide for 32-bit
// coefficients, is refused with its reason and leaves the argument alone; what a script then
// designs works. Every design returned is finite and stable as stored.
TEST(FiltGen, GainsAndBandsWithoutAStableFiniteDesignAreRefused) {
    const char* gainText = "Parameter error.\r\n Abnormal Gain.\r\n";
    const char* unstable = "Filter design error.\r\n A pole lies on or outside the unit circle: the sections would be unstable.\r\n";
    const double inf = std::numeric_limits<double>::infinity();
    // The gain is checked before the design range: F = 0.9995 would otherwise yield plain
    // pass-through sections, yet a gain of -1 is still refused there. A band of 1e-9 octaves puts
    // the poles closer to the unit circle than a 32-bit coefficient can express, so a2 rounds to
    // 1. Gain 0 has a real root and is designed.
    const struct {
        int type, sections;
        double F, bandwidth, gain;
        const char* log;
    } cases[] = {
        {1, 5, 0.3, 0, -1, gainText},        {1, 5, 0.3, 0, -4, gainText},
        {3, 2, 0.3, 1, std::nan(""), gainText}, {2, 3, 0.3, 0, inf, gainText},
        {4, 2, 0.3, 1, -inf, gainText},      {1, 2, 0.9995, 0, -1, gainText},  // past the design range too
        {3, 2, 0.3, 1e-9, 1, unstable},      {4, 2, 0.3, 1e-9, 1, unstable},
        {3, 16, 0.3, 1e-9, 1, unstable},     {4, 2, 0.3, 40, 1, unstable},
        {4, 16, 0.01, 40, 1, unstable},      {4, 2, 0.3, 1, 0, nullptr},       // no gain mutes, stably
    };
    CMacTagScriptExt tag;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.type) + " bw " + std::to_string(c.bandwidth) + " gain " + std::to_string(c.gain));
        tag.ClearLog();
        Variant out(int32_t(42));
        EXPECT_EQ(tag.FiltGen(c.type, c.sections, c.F, c.bandwidth, c.gain, out), c.log ? 0 : 5 * c.sections);
        EXPECT_EQ(tag.GetLog(), c.log ? c.log : "");
        if (c.log) {
            EXPECT_EQ(out.long32(), 42);
            continue;
        }
        for (float k : Coefficients(out)) EXPECT_TRUE(std::isfinite(k));
    }

    // As a macro script calls it: the refusal is reported, and the next design is made.
    CSaxNoUiWrap host;
    ASSERT_TRUE(host.CreateEngine());
    // The prefix is the name under which the script reaches the object, so members are written as
    // VLD.FiltGen and so on.
    ASSERT_TRUE(host.AddExtension(&tag, "VLD."));
    tag.ClearLog();
    const char* script =
        "Function Main()\n"
        "  Dim c, n, m, k\n"
        "  c = 7\n"
        "  n = VLD.FiltGen(1, 5, 0.3, 0, -4, c)\n"
        "  m = VLD.FiltGen(3, 2, 0.25, 0.000000001, 1, c)\n"
        "  k = VLD.FiltGen(3, 2, 0.25, 1, 1, c)\n"
        "  VLD.ReturnValue = n * 10000 + m * 100 + k\n"
        "End Function\n";
    ASSERT_TRUE(host.RunScript("", script, 0)) << host.GetErrorText();
    // The three results are packed into one number: both refusals give 0 and the last design gives
    // 10, so 0 * 10000 + 0 * 100 + 10. A refusal that returned anything else would show in the
    // higher digits.
    EXPECT_EQ(tag.m_returnValue, 10);
    EXPECT_EQ(tag.GetLog(), std::string(gainText) + unstable);
}

TEST_F(OnTheRack, AScriptReachesTheTagsThroughTheHost) {
    CSaxNoUiWrap host;
    ASSERT_TRUE(host.CreateEngine());
    ASSERT_TRUE(host.AddExtension(&tag, "VLD."));
    const char* script =
        "Function Main()\n"
        "  Dim a() As Single, c, n\n"
        "  ReDim a(2)\n"
        "  a(0) = 1: a(1) = 2: a(2) = 3\n"
        "  VLD.WriteTag \"Buffer\", 0, 0, a\n"
        "  VLD.SetTagVal \"%Gain\", VLD.ValueIn + 1\n"
        "  n = VLD.FiltGen(1, 2, 0.25, 0, 1, c)\n"
        "  VLD.ArrayOut = c\n"
        "  VLD.ReturnValue = n\n"
        "End Function\n";
    // The script reads this through VLD.ValueIn, so it must be set before the run; 4 + 1 gives the
    // 5 expected at the tag.
    tag.m_valueIn = 4.0f;
    ASSERT_TRUE(host.RunScript("", script, 0)) << host.GetErrorText();
    EXPECT_EQ(co.GetTagVal(C("%Gain_2")), 5.0f);
    std::vector<float> back(3);
    co.ReadTag(C("Buffer"), back.data(), 0, 3);
    // ReDim a(2) makes the elements 0 to 2, and the count 0 in WriteTag sends all three.
    EXPECT_EQ(back, (std::vector<float>{1, 2, 3}));
    EXPECT_EQ(tag.m_returnValue, 10);
    // FiltGen fills the script's variable c with ten Singles, the one element type that ArrayOut
    // accepts.
    EXPECT_EQ(tag.m_values.array().items.size(), 10u);
}

TEST_F(OnTheRack, AScriptUsesBothObjects) {
    CSaxNoUiWrap host;
    CNuvScriptExt nuv;
    ASSERT_TRUE(host.CreateEngine());
    ASSERT_TRUE(host.AddExtension(&tag, "VLD."));
    ASSERT_TRUE(host.AddExtension(&nuv, "NUV."));
    const char* script =
        "Sub Main()\n"
        "  Dim i\n"
        "  NUV.Init\n"
        "  For i = 1 To 8\n"
        "    NUV.Push i\n"
        "  Next\n"
        "  NUV.Catn 8\n"
        "  VLD.SetTagVal \"%Gain\", NUV.Sum\n"
        "End Sub\n";
    ASSERT_TRUE(host.RunScript("", script, 0)) << host.GetErrorText();
    // The vector object is finished before its error text is read. The script pushes 1 to 8, joins
    // them with Catn and sums them, so the tag must hold 8 * 9 / 2 = 36.
    nuv.Finish();
    EXPECT_EQ(nuv.GetErrorText(), "");
    EXPECT_EQ(co.GetTagVal(C("%Gain_2")), 36.0f);
}

}  // namespace
