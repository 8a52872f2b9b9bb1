/*
 * Builds circuits in code, compiles them and exposes the results for assertions. A studio that
 * reads its component table from disk is shared by a suite, while each test gets a new document,
 * output pane and compiler. The fixture installs the studio globally, places symbols and links on
 * sheets that appear on demand, then hands the document and pane to the compiler. Tests read the
 * outcome from the pane's recorded lines or the compiler's problem list.
 */
#pragma once
// Circuits built in code from the staged component set, a document that holds their sheets,
// and a build output pane that keeps every line.
#include <gmock/gmock.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "vld/circuit/compiler.h"
#include "vld/circuit/ktmodel.h"
#include "vld/circuit/ktstudio.h"
#include "vld/circuit/ktsymbol.h"
#include "vld/circuit/spectable.h"
#include "vld/diagram/link.h"
#include "vld/diagram/propsets.h"

namespace compiler_test {

// The staged specification table as the studio offers it.
class StagedStudio : public IKTStudio {
public:
    virtual ~StagedStudio() = default;
    StagedStudio() {
        std::vector<CString> messages;
        // VLD_STAGE must be set before the suite starts, because its value goes straight into the
        // path constructor.
        const std::filesystem::path folder = std::filesystem::path(std::getenv("VLD_STAGE")) / "CmpSym";
        EXPECT_TRUE(table.LoadComponentSpecs(folder, messages));
        // Indexes the occupied slots both ways, so a test can go from a type name to a code and
        // from there to a symbol file. If two slots carried the same name, the higher code would
        // win.
        for (int code = 0; code < CCmpSpecTable::kSlots; ++code)
            if (table.Has(code)) {
                const CmpSpec* s = table.GetCmpSpec(code);
                codes[s->m_name] = code;
                tokens[code] = s->m_token;
            }
        symbols = folder;
    }
    const CmpSpec* GetCmpSpec(int code) const override {
        // An extra hides a table entry with the same low twelve bits. The table itself gets the
        // code unmasked.
        auto it = extra.find(code & 0xFFF);
        return it != extra.end() ? &it->second : table.GetCmpSpec(code);
    }
    // A component the shipped set does not have, drawn with the symbol of one it has.
    void AddExtra(int code, const char* like, const std::string& record) {
        CmpSpec spec;
        CmpSpecTextSource source(record);
        EXPECT_NE(spec.ReadRecord(source), 0) << record;
        extra[code] = spec;
        codes[spec.m_name] = code;
        tokens[code] = tokens.at(codes.at(like));
    }
    std::map<int, CmpSpec> extra;
    int GetDeviceFamily() const override { return family; }
    bool IsMacroDesign() const override { return false; }

    CCmpSpecTable table;
    std::map<std::string, int> codes;   // by component type name
    std::map<int, std::string> tokens;  // symbol file names
    std::filesystem::path symbols;
    int family = 0;
};

class RecordingPane : public IKTBuildOutput {
public:
    // Splits the text at CRLF and repeats the flag for each piece, so `lines` and `flagged` keep
    // equal lengths. "a\r\nb" gives two lines, "a\r\n" gives "a" and an empty line, and empty text
    // gives one empty line.
    void AppendOutput(const CString& cp1252, bool flag) override {
        const std::string& text = cp1252.str();
        std::size_t from = 0;
        for (;;) {
            const std::size_t end = text.find("\r\n", from);
            lines.push_back(text.substr(from, end == std::string::npos ? std::string::npos : end - from));
            flagged.push_back(flag);
            if (end == std::string::npos) break;
            from = end + 2;
        }
    }
    void ShowPage(int page, bool) override { pages.push_back(page); }
    void RenumberErrorLines() override { ++renumbered; }
    void ClearResults() override {}
    void SetDocument(CKTDoc*) override {}

    std::vector<std::string> lines;
    std::vector<bool> flagged;
    std::vector<int> pages;
    int renumbered = 0;
};

class TestDocument : public ICompileDocument {
public:
    int GetSheetCount() const override { return static_cast<int>(sheets.size()); }
    CKTModel* GetSheet(int i) const override { return i >= 0 && i < GetSheetCount() ? sheets[i].get() : nullptr; }
    // Unlike GetSheet, which returns null for a bad index, this and GetSheetName throw.
    int GetSheetProcessorMask(int i) const override { return masks.at(static_cast<std::size_t>(i)); }
    CString GetSheetName(int i) const override { return sheets.at(static_cast<std::size_t>(i))->GetSheetName(); }
    CString GetPathName() const override { return "/tmp/test.khx"; }
    bool IsMacroDesign() const override { return macroDesign; }
    int GetDeviceFamily() const override { return family; }
    int GetTimeSlices() const override { return timeSlices; }
    // With family 0 the answer is 1 whatever enableMask holds, so a test of the mask must also set
    // a positive family.
    int GetProcessorEnableMask() const override { return family > 0 ? enableMask : 1; }

    // Grows both vectors together, because `masks` is read by sheet index.
    CKTModel* AddSheet(int mask = 0x10001) {
        sheets.emplace_back(new CKTModel);
        sheets.back()->Reset();
        masks.push_back(mask);
        return sheets.back().get();
    }

    std::vector<SmartPtr<CKTModel>> sheets;
    std::vector<int> masks;
    bool macroDesign = false;
    // Separate from the studio's family; setting one leaves the other unchanged.
    int family = 0;
    int timeSlices = 10;
    int enableMask = 0xFF;
};

// One studio for a whole suite: reading the staged component folder is the costly part.
class SuiteStudioTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { studio = new StagedStudio; }
    static void TearDownTestSuite() {
        delete studio;
        studio = nullptr;
    }
    // Derived fixtures share this one pointer, which is filled and cleared around each suite.
    static inline StagedStudio* studio = nullptr;
};

// A fixture with one studio for the suite, a document and a compiler per test.
class CircuitTest : public SuiteStudioTest {
protected:
    void SetUp() override {
        studio->family = 0;
        KTSetStudio(studio);
    }
    void TearDown() override {
        // Runs while the studio is still installed; the document outlives this call, as it is a
        // member of the fixture.
        compiler.Destroy();
        KTSetStudio(nullptr);
    }

public:
    // Creates the missing sheets up to the index, with the default mask: Sheet(2) on an empty
    // document adds three.
    CKTModel* Sheet(int i = 0) {
        while (static_cast<int>(doc.sheets.size()) <= i) doc.AddSheet();
        return doc.sheets[static_cast<std::size_t>(i)].get();
    }

    // A symbol of the named component type, its top-left corner at (x, y).
    KTSymbol* Add(const char* type, int x, int y, int sheet = 0) {
        const int code = studio->codes.at(type);
        auto* s = new KTSymbol;
        EXPECT_TRUE(s->BuildFromSpec(studio->symbols / (studio->tokens.at(code) + ".sym"), code, studio->GetCmpSpec(code)))
            << type;
        const CRect b = s->GetBounds();
        // Moves by the difference from the current corner: a symbol whose left edge is at 10,
        // wanted at 40, shifts by 30.
        s->Translate(x - b.left, y - b.top);
        Sheet(sheet)->AppendChild(s);
        return s;
    }
    // A component placed on a grid cell of 300 by 300.
    KTSymbol* At(const char* type, int column, int row = 0, int sheet = 0) { return Add(type, 40 + column * 300, 40 + row * 300, sheet); }

    // A processor assignment box for the processor, grown to 900 by 600.
    KTSymbol* Box(int processor, int x, int y, int sheet = 0) {
        KTSymbol* box = Add("DSPBox", x, y, sheet);
        box->SetParameter(1, static_cast<float>(processor));
        const CRect r = box->GetBounds();
        // The factors come from the current size, which must not be zero: a box 300 by 200 gets 3
        // and 3.
        box->Scale(900.0f / static_cast<float>(r.Width()), 600.0f / static_cast<float>(r.Height()), static_cast<float>(r.left),
                   static_cast<float>(r.top));
        return box;
    }
    static bool Inside(const CRect& outer, const CRect& inner) {
        // Strict on all four sides, so a shared edge does not count as inside.
        return inner.left > outer.left && inner.top > outer.top && inner.right < outer.right && inner.bottom < outer.bottom;
    }

    static CODPortComponent* Port(CODSymbolComponent* s, const char* name) {
        for (int i = 0; i < s->GetPortCount(); ++i)
            if (s->GetPort(i)->GetName() == name) return s->GetPort(i);
        // Records the failure without ending the test, so the caller receives null.
        ADD_FAILURE() << "no port " << name;
        return nullptr;
    }

    CODLinkComponent* Link(CODSymbolComponent* a, const char* from, CODSymbolComponent* b, const char* to, int sheet = 0) {
        auto* l = new CODLinkComponent;
        l->CreateBetweenPorts(Port(a, from), Port(b, to));
        l->SetProperty(CODLineProperties(OD_PROP_LINE));  // as the link tool gives it
        Sheet(sheet)->AppendChild(l);
        return l;
    }

    // The pane is not emptied between calls, so a second compile appends its lines and Tail still
    // drops only the first two overall.
    int Compile() { return compiler.Compile(doc, &pane); }

    // The lines of the output after the two that open every compile.
    std::vector<std::string> Tail() const {
        return std::vector<std::string>(pane.lines.begin() + std::min<std::size_t>(2, pane.lines.size()), pane.lines.end());
    }
    std::vector<std::string> Messages() const {
        std::vector<std::string> out;
        for (const auto& p : compiler.Problems()) out.push_back((p->isError ? "E:" : "W:") + p->message.str());
        return out;
    }

    static COLORREF LineColour(CODLinkComponent* l) {
        auto* lp = dynamic_cast<CODLineProperties*>(l->FindPropertyById(OD_PROP_LINE));
        // The fallback has a nonzero top byte, so it cannot equal a colour made with RGB().
        return lp ? lp->GetColor() : 0xDEADBEEF;
    }

    TestDocument doc;
    RecordingPane pane;
    CCircuitCompiler compiler;
};

}  // namespace compiler_test
