// A sheet from untrusted bytes, compiled as a document of one sheet is: the first byte picks
// the device family (low two bits) and the sheet's processors (the rest), the remaining bytes
// are the sheet record. Whatever reads is compiled against the shipped component set; what
// compiles is emitted into a device control object and as C source. Every step must end in a
// result, never a crash, a hang or a leak.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <unistd.h>

#include "KTco.h"
#include "record_roundtrip.h"
#include "vld/circuit/compiler.h"
#include "vld/circuit/ktmodel.h"
#include "vld/circuit/ktstudio.h"
#include "vld/circuit/spectable.h"
#include "vld/clock.h"
#include "vld/msgbox.h"

namespace {

class Studio : public IKTStudio {
public:
    const CmpSpec* GetCmpSpec(int code) const override { return table.GetCmpSpec(code); }
    int GetDeviceFamily() const override { return 0; }
    bool IsMacroDesign() const override { return false; }
    CCmpSpecTable table;
};

class OneSheet : public ICompileDocument {
public:
    int GetSheetCount() const override { return 1; }
    CKTModel* GetSheet(int i) const override { return i == 0 ? sheet.get() : nullptr; }
    int GetSheetProcessorMask(int) const override { return mask; }
    CString GetSheetName(int) const override { return "Sheet1"; }
    CString GetPathName() const override { return "fuzz.khx"; }
    bool IsMacroDesign() const override { return false; }
    int GetDeviceFamily() const override { return family; }
    int GetTimeSlices() const override { return 10; }
    int GetProcessorEnableMask() const override { return family > 0 ? 0xFF : 1; }
    SmartPtr<CKTModel> sheet;
    int family = 0;
    int mask = 1;
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    static vld::time::FakeClock clock;
    vld::time::setClock(&clock);
    vld::ui::setMessageBoxPresenter([](const std::string&, const std::string&, unsigned) { return 1; });
    // The component set is staged beside the fuzz targets' folder.
    static Studio studio;
    std::vector<CString> messages;
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe");
    studio.table.LoadComponentSpecs(exe.parent_path().parent_path() / "CmpSym", messages);
    KTSetStudio(&studio);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    OneSheet doc;
    doc.family = data[0] & 3;
    doc.mask = (data[0] >> 2) | 1;
    if (!readRecord(std::span<const BYTE>(data + 1, size - 1), doc.sheet)) return 0;
    CCircuitCompiler compiler;
    if (compiler.Compile(doc, nullptr) != 1) return 0;
    CKTco object;
    compiler.SetControlObject(object);
    const int config[25] = {};
    if (compiler.Generate(1, 0, 2, 10, 0.0f, config, nullptr) == 1) compiler.BuildControlObjects();
    CString source;
    compiler.Generate(0, 0, 2, 10, 0.0f, config, &source);
    return 0;
}
