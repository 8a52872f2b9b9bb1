// The older build: its identities and exports, DeviceSelect's rules and persistence.
#include <gtest/gtest.h>
#include <dlfcn.h>

#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QCheckBox>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTest>
#include <QToolButton>

#include "KTSetupCtrl/KHOSelect.h"
#include "KTSetupCtrl/KTSetupCtrl.h"
#include "KTSetupCtrl/RegControl.h"
#include "KTSetupCtrl/SampleSelect.h"
#include "VLDKTSetupCtrl/ControlRegistry.h"
#include "VLDKTSetupCtrl/Widgets.h"
#include "qt_helpers.h"
#include "vld/msgbox.h"

namespace vld::setup::kt {
namespace {

using setup::testing::Child;

// The VARIANT holds a plain 32-bit integer and owns no memory, so callers can pass it to Invoke
// and drop it without VariantClear, unlike the BSTR variants built further down.
VARIANT Long(LONG v) {
    VARIANT x;
    VariantInit(&x);
    x.vt = VT_I4;
    x.lVal = v;
    return x;
}

// Answering false for user mode puts a control in design mode once it is handed to SetControlSite.
// The tests use it to show which error number a refused write leaves, and that the form is still
// built.
class DesignSite : public ControlSite {
public:
    bool AmbientUserMode() const override { return false; }
};

// This library's own exports, through its handle (the newer build exports the same names).
template <class F>
F* Export(const char* name) {
    // RTLD_NOLOAD gives a handle only if the library is already in the process, so the lookup
    // cannot bring in a second copy with its own state. Searching through this handle matters
    // because a global lookup by name could find the same export in the other library.
    void* handle = dlopen("KTSetupCtrl.so", RTLD_NOW | RTLD_NOLOAD);
    EXPECT_NE(handle, nullptr);
    auto* f = handle ? reinterpret_cast<F*>(dlsym(handle, name)) : nullptr;
    // This gives back only the reference taken by dlopen above. The library was loaded before the
    // call, so the function pointer stays usable after the handle is closed.
    if (handle) dlclose(handle);
    return f;
}

TEST(KTIdentities, CreationByItsOwnIdentifiers) {
    auto& reg = ControlRegistry::Instance();
    // The first id is in lower case while the tests below create the same control as
    // "KTSetupCtrl.DeviceSelect", so the lookup must ignore case. Either GUID string must lead to
    // the same class too.
    for (const char* id : {"ktsetupctrl.deviceselect", "{089BCDF5-3E5D-4720-9F26-E7F288D6E19E}",
                           "{5b975f2c-26be-47f4-8b24-9b117dc0948c}"}) {
        // CreateControl returns a raw pointer that the caller has to delete, so each result goes
        // straight into a unique_ptr.
        std::unique_ptr<SetupControl> c(reg.CreateControl(id));
        ASSERT_NE(c, nullptr) << id;
        EXPECT_NE(dynamic_cast<DeviceSelect*>(c.get()), nullptr) << id;
    }
    EXPECT_EQ(kKTSetupCtrlLib.major, 4);
    EXPECT_EQ(kKTSetupCtrlLib.minor, 7);
    EXPECT_EQ(kDeviceSelectInfo.page, nullptr);

    DeviceSelect c;
    VARIANT v = Long(2);
    // With the id spelled as a number, the check does not depend on the dispid constants: if the
    // member were renumbered, a container that stored this id would miss it, and so would this
    // call. The put has to end up in GetDevType.
    EXPECT_EQ(c.Invoke(0x68030005, DISPATCH_PROPERTYPUT, {&v, 1}, nullptr), S_OK);
    EXPECT_EQ(c.GetDevType(), 2);
    EXPECT_EQ(c.Invoke(DISPID_ABOUTBOX, DISPATCH_METHOD, {}, nullptr), DISP_E_MEMBERNOTFOUND);
}

TEST(KTIdentities, ExportsOfThisLibrary) {
    auto* reg = Export<HRESULT()>("DllRegisterServer");
    auto* unreg = Export<HRESULT()>("DllUnregisterServer");
    auto* get = Export<HRESULT(REFCLSID, REFIID, void**)>("DllGetClassObject");
    // A missing export gives a null pointer, and the calls below would crash on it, so the test
    // stops here.
    ASSERT_TRUE(reg && unreg && get);
    void* factory = nullptr;
    EXPECT_EQ(get(kDeviceSelectInfo.clsid, IID_IClassFactory, &factory), S_OK);
    // The newer build's class is not this library's.
    EXPECT_EQ(get(setup::kDeviceSelectInfo.clsid, IID_IClassFactory, &factory), CLASS_E_CLASSNOTAVAILABLE);
    // Unregistering has to take away this library's control and leave the other library's in the
    // same registry. CreateControl then returns null for the removed name, which is a plain
    // failure and not an exception.
    EXPECT_EQ(unreg(), S_OK);
    EXPECT_EQ(ControlRegistry::Instance().CreateControl("KTSetupCtrl.DeviceSelect"), nullptr);
    EXPECT_NE(std::unique_ptr<SetupControl>(ControlRegistry::Instance().CreateControl(setup::kDeviceSelectInfo.progId)),
              nullptr);
    // The registry is shared by the whole process, so the class must be put back. Without this, a
    // later test that creates the control by name would fail, depending on the order the tests run
    // in.
    EXPECT_EQ(reg(), S_OK);
    EXPECT_NE(std::unique_ptr<SetupControl>(ControlRegistry::Instance().CreateControl("KTSetupCtrl.DeviceSelect")),
              nullptr);
}

TEST(KTDeviceSelect, NamesFollowTheSelectionAndAreReadOnly) {
    DeviceSelect c;
    // A fresh control starts at type 10 and index 1. The extended name is the device name followed
    // by the index in brackets, so it reads "KQ5(1)" here and "KE16(1)" after type 2 is selected,
    // with no separate write.
    EXPECT_EQ(c.GetDevType(), 10);
    EXPECT_EQ(c.GetExDevName(), "KQ5(1)");
    c.SetDevType(2);
    EXPECT_EQ(c.GetDevName(), "KE16");
    EXPECT_EQ(c.GetExDevName(), "KE16(1)");

    VARIANT name;
    VariantInit(&name);
    name.vt = VT_BSTR;
    name.bstrVal = vld::com::BstrFromAnsi("KQ5");
    // A refused put reports DISP_E_EXCEPTION to the caller and leaves its own number in LastError.
    // The direct setter SetExDevName reports the same refusal by returning false.
    EXPECT_EQ(c.Invoke(dispid::DevName, DISPATCH_PROPERTYPUT, {&name, 1}, nullptr), DISP_E_EXCEPTION);
    EXPECT_EQ(c.LastError(), kErrReadOnlyAtRunTime);
    EXPECT_FALSE(c.SetExDevName("x"));
    EXPECT_EQ(c.LastError(), kErrReadOnlyAtRunTime);
    EXPECT_EQ(c.GetDevName(), "KE16");
    DesignSite site;
    // With a design-mode site the write is still refused, but the number changes from
    // kErrReadOnlyAtRunTime to kErrReadOnlyInDesign.
    c.SetControlSite(&site);
    EXPECT_EQ(c.Invoke(dispid::ExDevName, DISPATCH_PROPERTYPUT, {&name, 1}, nullptr), DISP_E_EXCEPTION);
    EXPECT_EQ(c.LastError(), kErrReadOnlyInDesign);
    // The test owns the BSTR and passes it to two puts, so it is freed only after the second one.
    VariantClear(&name);
    // A successful call clears the number.
    VARIANT out;
    VariantInit(&out);
    EXPECT_EQ(c.Invoke(dispid::DevType, DISPATCH_PROPERTYGET, {}, &out), S_OK);
    EXPECT_EQ(c.LastError(), 0);
}

TEST(KTDeviceSelect, VE5EntryAndEvents) {
    DeviceSelect c;
    // Showing VE5 adds one entry at the end of the list, 17 instead of 16, and type 4 can then be
    // selected. Hiding it removes the entry again.
    c.SetShowVE5(VARIANT_TRUE);
    ASSERT_EQ(c.Rules().ListTexts().size(), 17u);
    EXPECT_EQ(c.Rules().ListTexts().back(), "VE5  Prog Atten");
    c.SetDevType(4);
    EXPECT_EQ(c.GetDevType(), 4);
    EXPECT_EQ(c.GetDevName(), "VE5");
    c.SetShowVE5(VARIANT_FALSE);
    EXPECT_EQ(c.Rules().ListTexts().size(), 16u);

    // Type and index are set before the spies are attached, so these two writes are not counted
    // and the counts below start from a known state of type 10 and index 5.
    c.SetDevType(10);
    c.SetDevIndex(5);
    QSignalSpy typeChange(&c, &DeviceSelect::DevTypeChange);
    QSignalSpy indexChange(&c, &DeviceSelect::DevIndexChange);
    // Writing the value already held emits nothing. The index write of 5 further down follows the
    // same rule, so a handler that writes the value back does not start a loop of events.
    c.SetDevType(10);
    EXPECT_EQ(typeChange.count(), 0);
    c.SetDevType(7);  // no entry: nothing changes
    EXPECT_EQ(c.GetDevType(), 10);
    EXPECT_EQ(typeChange.count(), 0);
    c.SetDevType(18);
    ASSERT_EQ(typeChange.count(), 1);
    EXPECT_EQ(typeChange[0][0].toInt(), 18);
    EXPECT_EQ(c.GetDevIndex(), 5);  // the type write only selects
    c.SetDevIndex(5);
    EXPECT_EQ(indexChange.count(), 0);

    // The checks from here on read and click child widgets, so the form is shown and its pending
    // events are handled first.
    c.show();
    QApplication::processEvents();
    EXPECT_EQ(Child<QLabel>(&c, "IndexSel")->text(), "5");
    EXPECT_EQ(Child<QComboBox>(&c, "idc_201")->currentText(), "KW5  Bioamp Processor");
    // A click on the up button must take the same path as a property write: index 5 becomes 6, one
    // DevIndexChange carries 6, and both the label and the extended name "KW5(6)" follow.
    QTest::mouseClick(Child<UpDown>(&c, "idc_204")->UpButton(), Qt::LeftButton);
    ASSERT_EQ(indexChange.count(), 1);
    EXPECT_EQ(indexChange[0][0].toInt(), 6);
    EXPECT_EQ(Child<QLabel>(&c, "IndexSel")->text(), "6");
    EXPECT_EQ(c.GetExDevName(), "KW5(6)");
}

TEST(KTDeviceSelect, FormExistsInDesignModeToo) {
    DesignSite site;
    DeviceSelect c;
    c.SetControlSite(&site);
    c.show();
    EXPECT_NE(c.InnerDialog(), nullptr);
    // No resize was made, so this is the size the control gives itself.
    EXPECT_EQ(c.size(), QSize(219, 98));
}

TEST(KTDeviceSelect, PersistenceRoundTrips) {
    PropertyBag fresh;
    {
        DeviceSelect c;
        ASSERT_EQ(c.Save(fresh), S_OK);
    }
    // Only what differs from the defaults: the derived names.
    EXPECT_EQ(fresh.Read("DevType"), nullptr);
    EXPECT_EQ(fresh.Read("DevIndex"), nullptr);
    EXPECT_EQ(fresh.Read("ShowVE5"), nullptr);

    PropertyBag bag;
    {
        DeviceSelect c;
        c.SetShowVE5(VARIANT_TRUE);
        c.SetDevType(18);
        c.SetDevIndex(3);
        ASSERT_EQ(c.Save(bag), S_OK);
    }
    ASSERT_NE(bag.Read("DevIndex"), nullptr);
    // The index was written as a number but is stored as text, so Load has to convert it back.
    // That is where a bad saved value can fail, as the KTPersistence test shows.
    EXPECT_EQ(bag.Read("DevIndex")->vt, VT_BSTR);
    DeviceSelect loaded;
    EXPECT_EQ(loaded.Load(bag), S_OK);
    EXPECT_EQ(loaded.LastError(), 0);
    EXPECT_EQ(loaded.GetDevType(), 18);
    EXPECT_EQ(loaded.GetDevIndex(), 3);
    EXPECT_EQ(loaded.GetShowVE5(), VARIANT_TRUE);
    // The extended name must fit the loaded type and index: KW5 for type 18, and 3 for the index.
    EXPECT_EQ(loaded.GetExDevName(), "KW5(3)");

    // A saved VE5 type finds its entry.
    PropertyBag ve5;
    {
        DeviceSelect c;
        c.SetShowVE5(VARIANT_TRUE);
        c.SetDevType(4);
        ASSERT_EQ(c.Save(ve5), S_OK);
    }
    DeviceSelect again;
    // A type without a list entry is ignored when written, and the VE5 entry is in the list only
    // while ShowVE5 is on. Load must therefore have the flag in effect before it selects type 4,
    // or the control would stay at its default of 10.
    EXPECT_EQ(again.Load(ve5), S_OK);
    EXPECT_EQ(again.GetDevType(), 4);
}

// ---- SampleSelect -------------------------------------------------------------------------

struct RateCase {
    // This becomes the last part of the test's name, so it must be unique in the suite and hold
    // only letters, digits and underscores.
    const char* what;
    LONG type;
    double write;
    // The expected rate as decimal text. It is compared both with what the dialog would show and
    // with the stored number after formatting, so the two cannot drift apart.
    const char* text;
};

class KTSampleRates : public ::testing::TestWithParam<RateCase> {};

TEST_P(KTSampleRates, MoveAtEveryWriteWithoutAWindow) {
    const RateCase& c = GetParam();
    SampleSelect s;
    // The type comes first because the rate is fitted to it at the moment of the write: 24500 and
    // 2e6 land on different grids for types 3 and 11, and type 13 has a lower ceiling.
    s.SetDevType(c.type);
    s.SetArbSampleRate(c.write);
    EXPECT_EQ(s.Rules().Dialog()->arbText, c.text);
    EXPECT_EQ(RunTimeDecimalText(s.GetArbSampleRate()), c.text);
    // The list of standard rates can be used only while the arbitrary rate is below 1. In these
    // cases that holds for "zero" alone.
    EXPECT_EQ(s.Rules().Dialog()->listEnabled, s.GetArbSampleRate() < 1.0);
}

// The type 3 results are 50,000,000 divided by a whole number. 24500 gives 2040.8, rounded to
// 2041, hence 24497.795. 20e6 gives 2.5, which rounds to the even 2, hence 25000000. 120e6 gives
// 0.42, where the divisor cannot go below 1, hence 50000000. Zero is kept as it is and not
// divided.
INSTANTIATE_TEST_SUITE_P(Rates, KTSampleRates,
                         ::testing::Values(RateCase{"type3_24500", 3, 24500, "24497.7951984321"},
                                           RateCase{"halfToEven", 3, 20e6, "25000000"},
                                           RateCase{"aboveTheClock", 3, 120e6, "50000000"},
                                           RateCase{"type11Nearest", 11, 2e6, "390625"},
                                           RateCase{"type13Cap", 13, 200000, "130208.333333333"},
                                           RateCase{"zero", 3, 0, "0"},
                                           // Not reset for types without arbitrary rates.
                                           RateCase{"type0Kept", 0, 24500, "24497.7951984321"}),
                         [](const auto& info) { return std::string(info.param.what); });

TEST(KTSampleSelect, ListsLabelsAndErrors) {
    SampleSelect s;
    EXPECT_EQ(s.Rules().Dialog()->labels.size(), 6u);  // type 0
    s.SetStdSampleRate(3);
    EXPECT_EQ(s.Rules().Dialog()->rateText, "SR = 48828.125");
    for (LONG type : {5, 6, 7, 8, 9}) {
        s.SetDevType(type);
        EXPECT_EQ(s.Rules().Dialog()->labels.size(), 6u) << type;
        EXPECT_TRUE(s.Rules().Dialog()->frameVisible);
    }
    // Type 4 hides the frame but must not touch the standard rate index: 3 is still there now and
    // after the change to type 2.
    s.SetDevType(4);
    EXPECT_FALSE(s.Rules().Dialog()->frameVisible);
    EXPECT_EQ(s.GetStdSampleRate(), 3);
    s.SetDevType(2);
    EXPECT_EQ(s.GetStdSampleRate(), 3);
    VARIANT nine = Long(9);
    // An index outside the list is refused through Invoke and through the setter alike. Both leave
    // kErrSubscriptOutOfRange, and the index stays at 3.
    EXPECT_EQ(s.Invoke(dispid::StdSampleRate, DISPATCH_PROPERTYPUT, {&nine, 1}, nullptr), DISP_E_EXCEPTION);
    EXPECT_EQ(s.LastError(), kErrSubscriptOutOfRange);
    EXPECT_EQ(s.GetStdSampleRate(), 3);
    EXPECT_FALSE(s.SetStdSampleRate(-2));
    EXPECT_EQ(s.LastError(), kErrSubscriptOutOfRange);
    EXPECT_EQ(s.GetNumTimeSlices(), "10");
}

TEST(KTSampleSelect, FormUse) {
    SampleSelect s;
    s.SetDevType(3);
    s.resize(343, 135);
    s.show();
    QApplication::processEvents();
    EXPECT_EQ(Child<QLabel>(&s, "ActualRate")->text(), "SR = 24414.0625");
    auto* arb = Child<QLineEdit>(&s, "idc_209");
    arb->setText("24500.5");
    // The typed text takes effect on this click. 50,000,000 / 24500.5 is about 2040.8, so the
    // divisor is again 2041 and the field is rewritten with the rate really used.
    Child<QPushButton>(&s, "idc_210")->click();
    EXPECT_EQ(arb->text(), "24497.7951984321");
    EXPECT_FALSE(Child<QComboBox>(&s, "idc_208")->isEnabled());
    // A text that is not a plain number is refused with the reason; the rate kept stays shown.
    std::vector<std::string> boxes;
    // The replacement records the text and answers OK at once, so no real message box waits for a
    // user. It captures a local vector by reference and must be taken out again before the test
    // ends.
    vld::ui::setMessageBoxPresenter([&](const std::string& text, const std::string&, unsigned) {
        boxes.push_back(text);
        return static_cast<int>(vld::ui::IDOK);
    });
    // Group separators and exponents are refused here, although the register form tested below
    // accepts an exponent. Each of the three texts must raise exactly one message and put the
    // earlier rate back in the field.
    for (const char* typed : {"1,000", "1e6", "abc"}) {
        arb->setText(typed);
        Child<QPushButton>(&s, "idc_210")->click();
        EXPECT_EQ(arb->text(), "24497.7951984321") << typed;
    }
    vld::ui::setMessageBoxPresenter({});
    EXPECT_EQ(boxes.size(), 3u);
    // The comparison is exact, so the number kept must be the one rounded to 15 digits and not the
    // full quotient, which goes on as 24497.79519843214.
    EXPECT_EQ(s.GetArbSampleRate(), 24497.7951984321);
    s.SetShowTimeSlices(VARIANT_FALSE);
    EXPECT_FALSE(Child<QLineEdit>(&s, "idc_212")->isVisible());
    s.SetDevType(4);
    EXPECT_FALSE(Child<QWidget>(&s, "idc_218")->isVisible());
}

TEST(KTSampleSelect, PersistenceRoundTrips) {
    PropertyBag bag;
    {
        SampleSelect s;
        s.SetDevType(13);
        s.SetStdSampleRate(4);
        // 50,000,000 / 500 is exactly 100000 and lies under the type 13 ceiling of about 130208,
        // so the write is not adjusted and the value can be compared directly after loading.
        s.SetArbSampleRate(100000);
        s.SetNumTimeSlices("3");
        s.SetShowArbRates(VARIANT_FALSE);
        ASSERT_EQ(s.Save(bag), S_OK);
    }
    EXPECT_EQ(bag.Read("ShowTimeSlices"), nullptr);
    SampleSelect loaded;
    EXPECT_EQ(loaded.Load(bag), S_OK);
    EXPECT_EQ(loaded.GetDevType(), 13);
    EXPECT_EQ(loaded.GetStdSampleRate(), 4);
    EXPECT_EQ(loaded.GetArbSampleRate(), 100000);
    EXPECT_EQ(loaded.GetNumTimeSlices(), "3");
    EXPECT_EQ(loaded.GetShowArbRates(), VARIANT_FALSE);
    EXPECT_FALSE(loaded.Rules().Dialog()->arbVisible);
    PropertyBag empty;
    {
        SampleSelect s;
        ASSERT_EQ(s.Save(empty), S_OK);
    }
    // All properties at their defaults leave the bag empty. DeviceSelect differs, since it also
    // writes its derived names.
    EXPECT_EQ(empty.size(), 0u);
}

// A saved value that does not read as its property's type stops the load, which then changes
// nothing: the control saves what a fresh one saves.
TEST(KTPersistence, AValueThatDoesNotConvertStopsTheLoad) {
    // A factory is used because each case needs two controls of the same class: one that fails to
    // load and a fresh one to compare it with.
    struct Case {
        const char* name;
        std::function<std::unique_ptr<SetupControl>()> make;
    };
    const Case cases[] = {
        {"DevType", [] { return std::make_unique<DeviceSelect>(); }},
        {"DevIndex", [] { return std::make_unique<DeviceSelect>(); }},
        {"StdSampleRate", [] { return std::make_unique<SampleSelect>(); }},
        {"ArbSampleRate", [] { return std::make_unique<SampleSelect>(); }},
        {"Enabled", [] { return std::make_unique<RegControl>(); }},
        {"ShowStandardButton", [] { return std::make_unique<KHOSelect>(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PropertyBag bag;
        VARIANT text;
        VariantInit(&text);
        text.vt = VT_BSTR;
        text.bstrVal = vld::com::BstrFromAnsi("not a value");
        ASSERT_TRUE(bag.Write(c.name, text));
        VariantClear(&text);
        std::unique_ptr<SetupControl> control = c.make();
        EXPECT_EQ(control->Load(bag), DISP_E_TYPEMISMATCH);
        PropertyBag saved, fresh;
        ASSERT_EQ(control->Save(saved), S_OK);
        ASSERT_EQ(c.make()->Save(fresh), S_OK);
        // Save leaves out values equal to their defaults, so an extra entry would reveal a
        // property changed by the failed load. The count is taken against a fresh control and not
        // 0 because DeviceSelect saves its derived names even when untouched.
        EXPECT_EQ(saved.size(), fresh.size());
    }
}

// ---- RegControl and SRDlg -----------------------------------------------------------------

TEST(KTRegControl, RowsValuesAndErrors) {
    RegControl r;
    // A type without registers has no rows. Reading is still harmless: the value is 0 and the
    // address is -1.
    r.SetDevType(2);
    EXPECT_TRUE(r.Rules().Rows().empty());
    EXPECT_EQ(r.GetRegValue(1), 0);
    EXPECT_EQ(r.GetRegAddr(1), -1);
    r.SetDevType(3);
    ASSERT_EQ(r.Rules().Rows().size(), 5u);
    // Rows are numbered from 1 in the calls and from 0 in Rows(). Writing 0 makes the row
    // undefined, shown as "Und" and read back as 0.
    EXPECT_EQ(r.SetRegValue(1, 0), 0);
    EXPECT_EQ(r.Rules().Rows()[0].value, "Und");
    EXPECT_EQ(r.GetRegValue(1), 0);
    // 4660 is 0x1234. Bit 31 is added when it is read back, which lets a caller tell a defined
    // value from an undefined row.
    EXPECT_EQ(r.SetRegValue(2, 4660), 0);
    EXPECT_EQ(static_cast<ULONG>(r.GetRegValue(2)), 0x80001234u);
    EXPECT_EQ(r.GetRegAddr(5), 11);
    EXPECT_EQ(r.SetRegValue(9, 5), 0);  // past the rows: nothing
    // Row 0 is refused with 9 and changes nothing.
    VARIANT args[2] = {Long(0), Long(7)};
    VARIANT out;
    VariantInit(&out);
    // The arguments stand in declared order, row first. Taken the other way round, this would be a
    // write of 0 to row 7, which lies past the five rows and would be ignored without an error.
    EXPECT_EQ(r.Invoke(dispid::SetRegValue, DISPATCH_METHOD, args, &out), DISP_E_EXCEPTION);
    EXPECT_EQ(r.LastError(), kErrSubscriptOutOfRange);
    EXPECT_EQ(r.GetRegValue(0), 0);
    EXPECT_EQ(r.LastError(), kErrSubscriptOutOfRange);
    EXPECT_EQ(static_cast<ULONG>(r.GetRegValue(2)), 0x80001234u);
    // The valid read just before has cleared the number left by row 0.
    EXPECT_EQ(r.LastError(), 0);
}

TEST(KTRegControl, EnabledAndPersistence) {
    RegControl r;
    r.SetDevType(3);
    r.show();
    QApplication::processEvents();
    // A write to Enabled reaches the table and both buttons, while loading the same property does
    // not, as a later test shows.
    r.SetEnabled(VARIANT_FALSE);
    EXPECT_FALSE(Child<QTableWidget>(&r, "idc_214")->isEnabled());
    EXPECT_FALSE(Child<QPushButton>(&r, "idc_216")->isEnabled());
    EXPECT_FALSE(Child<QPushButton>(&r, "idc_215")->isEnabled());
    PropertyBag bag;
    ASSERT_EQ(r.Save(bag), S_OK);
    RegControl loaded;
    EXPECT_EQ(loaded.Load(bag), S_OK);
    EXPECT_EQ(loaded.GetDevType(), 3);
    EXPECT_EQ(loaded.GetEnabled(), VARIANT_FALSE);
    EXPECT_TRUE(loaded.Rules().Rows().empty());  // the list stays unfilled
}

// Resized, the list ends 200 twips before the right edge, the arrows 20 twips inside that
// margin and the index label right before them.
TEST(KTDeviceSelect, MarginsWhenResized) {
    // At 15 twips to a pixel, 200 twips come to 13 pixels and the further 20 to 1. At width 219
    // the list therefore ends at 206 and the arrows at 205. At width 400 they end at 387 and 386.
    for (int width : {219, 400}) {
        DeviceSelect c;
        c.resize(width, 98);
        c.show();
        QApplication::processEvents();
        // Gives the widget's right edge in the control's own coordinates, whatever containers lie
        // between them. The edge is x plus width, one past the last pixel.
        auto right = [&](QWidget* w) { return w->mapTo(&c, QPoint(w->width(), 0)).x(); };
        auto* list = Child<QComboBox>(&c, "idc_201");
        auto* arrows = Child<QWidget>(&c, "idc_204");
        auto* label = Child<QLabel>(&c, "IndexSel");
        EXPECT_EQ(right(list), width - 13) << width;
        EXPECT_EQ(right(arrows), width - 14) << width;
        EXPECT_EQ(right(label), arrows->mapTo(&c, QPoint(0, 0)).x()) << width;
    }
}

// Loading applies Enabled to the list alone: the buttons keep the state they had.
TEST(KTRegControl, LoadedEnabledReachesTheListAlone) {
    PropertyBag disabled;
    {
        RegControl r;
        r.SetEnabled(VARIANT_FALSE);
        ASSERT_EQ(r.Save(disabled), S_OK);
    }
    // The state written before the load, the bag to load, and whether the list and the buttons
    // should be enabled afterwards.
    struct Case {
        VARIANT_BOOL before;
        const PropertyBag* bag;
        bool list, buttons;
    };
    const PropertyBag defaults;
    // The two cases run in opposite directions, so that list and buttons must disagree each time.
    // The second bag is empty: a missing Enabled loads as the default, true, and does not keep the
    // false written before.
    for (const Case& c : {Case{VARIANT_TRUE, &disabled, false, true}, Case{VARIANT_FALSE, &defaults, true, false}}) {
        RegControl r;
        r.SetDevType(3);
        r.show();
        QApplication::processEvents();
        r.SetEnabled(c.before);
        ASSERT_EQ(r.Load(*c.bag), S_OK);
        EXPECT_EQ(IsTrue(r.GetEnabled()), c.list);
        EXPECT_EQ(Child<QTableWidget>(&r, "idc_214")->isEnabled(), c.list);
        EXPECT_EQ(Child<QPushButton>(&r, "idc_216")->isEnabled(), c.buttons);
        EXPECT_EQ(Child<QPushButton>(&r, "idc_215")->isEnabled(), c.buttons);
        // A write afterwards reaches all three again.
        r.SetEnabled(VARIANT_TRUE);
        EXPECT_TRUE(Child<QPushButton>(&r, "idc_216")->isEnabled());
        EXPECT_TRUE(Child<QTableWidget>(&r, "idc_214")->isEnabled());
    }
}

TEST(KTRegControl, ClearLeavesTheRowUndefined) {
    RegControl r;
    r.SetDevType(3);
    r.SetRegValue(1, 9);
    r.show();
    QApplication::processEvents();
    // The button acts on the selected row, so the selection must come first. Table row 0 is the
    // row that SetRegValue calls 1.
    Child<QTableWidget>(&r, "idc_214")->selectRow(0);
    Child<QPushButton>(&r, "idc_215")->click();
    EXPECT_EQ(r.Rules().Rows()[0].value, "Und");
}

TEST(KTSRDlg, Rules) {
    SRDlgLogic f("Und");
    EXPECT_FALSE(f.BoxesEnabled());
    // A number that is too large is shaded but stays in the text, and the bit boxes remain usable.
    // OK is the step that refuses it.
    f.OnTextChanged("70000");
    EXPECT_EQ(f.Shade(), 128);
    EXPECT_TRUE(f.BoxesEnabled());
    f.OnTextChanged("u");
    EXPECT_EQ(f.Text(), "Und");
    EXPECT_FALSE(f.BoxesEnabled());
    f.OnTextChanged("0");
    // Starting from 0, boxes 0 and 4 add 1 and 16, which gives 17.
    f.OnBoxClicked(0, true);
    f.OnBoxClicked(4, true);
    EXPECT_EQ(f.Text(), "17");
    f.OnTextChanged("-4");
    EXPECT_EQ(f.Text(), "Und");
    // A half rounds to the even number, so 12.5 becomes 12, binary 1100, which sets bits 2 and 3.
    f.OnTextChanged("12.5");
    EXPECT_TRUE(f.Bit(2) && f.Bit(3));  // rounded to 12
    EXPECT_TRUE(f.OnOk());
    EXPECT_EQ(f.Result(), "12");
}

// The form reads decimal numbers only; what it keeps is a value from 0 to 65535 or "Und".
TEST(KTSRDlg, OnlyDecimalNumbersBecomeValues) {
    std::vector<std::string> shown;
    vld::ui::setMessageBoxPresenter([&](const std::string& text, const std::string&, unsigned) {
        shown.push_back(text);
        return 1;
    });
    // Words for infinity or not-a-number and the hex prefix count as 0, and text after a number is
    // dropped. Rounding comes before the range check: 65535.4 becomes 65535 and passes, while
    // 65535.5 becomes 65536 and is refused. Anything that rounds below zero here turns into "Und".
    const struct Case {
        const char* typed;
        const char* result;  // nullptr: refused as out of range
    } cases[] = {
        {"nan", "0"},         {"NaN", "0"},          {"-nan", "0"},           {"inf", "0"},
        {"-inf", "0"},        {"infinity", "0"},     {"0x10", "0"},           {"  42abc", "42"},
        {"+7", "7"},          {".5e1", "5"},         {"65535", "65535"},      {"65535.4", "65535"},
        {"65535.5", nullptr}, {"2147483648", nullptr}, {"1e400", nullptr},    {"1e-400", "0"},
        {"-1", "Und"},        {"-1e400", "Und"},     {"-9223372036854775808", "Und"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        shown.clear();
        // Each case gets its own form logic, so no text or shading is carried over from the one
        // before.
        SRDlgLogic f("Und");
        f.OnTextChanged(c.typed);
        EXPECT_EQ(f.OnOk(), c.result != nullptr);
        if (c.result) {
            EXPECT_EQ(f.Result(), c.result);
            EXPECT_TRUE(shown.empty());
        } else {
            EXPECT_EQ(shown, std::vector<std::string>{"Value is out of range (Value < 65536)."});
        }
    }
    vld::ui::setMessageBoxPresenter({});
}

// A value written by the host keeps the register's 16 bits; read back it carries bit 31.
TEST(KTRegControl, WrittenValuesStayWithinSixteenBits) {
    RegControl r;
    r.SetDevType(3);
    // Only the low 16 bits are stored, so 70000 becomes 70000 - 65536 = 4464, or 0x1170. Only a
    // written 0 means undefined: 65536 also has low bits of 0, yet it is stored as a real "0" and
    // reads back with bit 31 set. The host's write is cut down where the form would refuse the
    // number.
    const struct Case {
        LONG written;
        const char* stored;
        ULONG read;
    } cases[] = {
        {0, "Und", 0u},
        {65535, "65535", 0x8000FFFFu},
        {65536, "0", 0x80000000u},
        {70000, "4464", 0x80001170u},
        {-1, "65535", 0x8000FFFFu},
        {static_cast<LONG>(0x80001234u), "4660", 0x80001234u},
        {std::numeric_limits<LONG>::min(), "0", 0x80000000u},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.written);
        EXPECT_EQ(r.SetRegValue(1, c.written), 0);
        EXPECT_EQ(r.Rules().Rows()[0].value, c.stored);
        EXPECT_EQ(static_cast<ULONG>(r.GetRegValue(1)), c.read);
    }
}

// The time-slice spinner stops at the largest value as it stops at 1.
TEST(KTSampleSelect, TimeSliceSpinnerStopsAtItsEnds) {
    SampleSelect s;
    s.show();
    QApplication::processEvents();
    auto* ts = Child<QLineEdit>(&s, "idc_212");
    auto* upDown = Child<UpDown>(&s, "idc_211");
    // The step up from 2147483647 must not overflow into a negative count. A typed number beyond
    // the 32-bit range ends at that same limit, and a step down from 1 stays at 1.
    const struct Case {
        const char* typed;
        bool up;
        const char* after;
    } cases[] = {
        {"2147483647", true, "2147483647"},
        {"2147483646", true, "2147483647"},
        {"99999999999", true, "2147483647"},
        {"1", false, "1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.typed) + (c.up ? " up" : " down"));
        ts->clear();
        // Real key events are sent, so the field's handling of user typing runs as well. Clearing
        // it first keeps the digits from being added to the previous case's text.
        QTest::keyClicks(ts, c.typed);
        QTest::mouseClick(c.up ? upDown->UpButton() : upDown->DownButton(), Qt::LeftButton);
        EXPECT_EQ(ts->text(), c.after);
        EXPECT_EQ(s.GetNumTimeSlices(), c.after);
    }
}

TEST(KTSRDlg, FormOnARow) {
    std::vector<std::string> shown;
    vld::ui::setMessageBoxPresenter([&](const std::string& text, const std::string&, unsigned) {
        shown.push_back(text);
        return 1;
    });
    RegControl r;
    r.SetDevType(3);
    r.SetRegValue(2, 5);
    r.show();
    QApplication::processEvents();
    auto* list = Child<QTableWidget>(&r, "idc_214");
    // Table row 1 is the row written as 2 above, so the form must open with 5.
    list->selectRow(1);
    // 70000: red background, OK shows the message and the form stays; then 3 and OK.
    EXPECT_TRUE(setup::testing::OnModal(
        [&](QWidget* modal) {
            EXPECT_EQ(modal->windowTitle(), "Edit Sample Counter (Low 16)");
            auto* edit = Child<QLineEdit>(modal, "DecVal");
            EXPECT_EQ(edit->text(), "5");
            edit->selectAll();
            QTest::keyClicks(edit, "70000");
            EXPECT_EQ(edit->palette().color(QPalette::Base), QColor(255, 128, 128));
            Child<QPushButton>(modal, "ok")->click();
            EXPECT_TRUE(modal->isVisible());
            // The next check reads the first message, so the count is asserted and not merely
            // expected.
            ASSERT_EQ(shown.size(), 1u);
            EXPECT_EQ(shown[0], "Value is out of range (Value < 65536).");
            edit->selectAll();
            QTest::keyClicks(edit, "u");
            EXPECT_EQ(edit->text(), "Und");
            EXPECT_FALSE(Child<QCheckBox>(modal, "VBits0")->isEnabled());
            edit->selectAll();
            // The boxes are disabled while the text is "Und", so a number has to be typed before
            // they can be clicked. Bits 1 and 0 then give 2 + 1 = 3.
            QTest::keyClicks(edit, "0");
            QTest::mouseClick(Child<QCheckBox>(modal, "VBits1"), Qt::LeftButton);
            QTest::mouseClick(Child<QCheckBox>(modal, "VBits0"), Qt::LeftButton);
            EXPECT_EQ(edit->text(), "3");
            Child<QPushButton>(modal, "ok")->click();
        },
        [&] { Child<QPushButton>(&r, "idc_216")->click(); }));
    EXPECT_EQ(r.Rules().Rows()[1].value, "3");
    // Cancel leaves the row.
    EXPECT_TRUE(setup::testing::OnModal(
        [&](QWidget* modal) {
            auto* edit = Child<QLineEdit>(modal, "DecVal");
            edit->selectAll();
            QTest::keyClicks(edit, "9");
            // The row changes only through OK, so the typed 9 is dropped and the row still holds
            // 3.
            Child<QPushButton>(modal, "cancel")->click();
        },
        [&] { Child<QPushButton>(&r, "idc_216")->click(); }));
    EXPECT_EQ(r.Rules().Rows()[1].value, "3");
    // The presenter refers to the local vector above, so it must not outlive this test.
    vld::ui::setMessageBoxPresenter({});
}

}  // namespace
}  // namespace vld::setup::kt
