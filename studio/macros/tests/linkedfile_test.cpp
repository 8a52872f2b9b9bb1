#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "gain_macro.h"
#include "vld/circuit/ktmodel.h"
#include "vld/circuit/testing/doc_builder.h"
#include "vld/circuit/testing/doc_fakes.h"
#include "vld/diagram/link.h"
#include "vld/diagram/text.h"
#include "vld/macros/bigsymbol.h"
#include "vld/macros/support.h"
#include "vld/measuring_dc.h"
#include "vld/saver_cases.h"
#include "vld/testing.h"

using namespace vld::circuit::testing;
namespace fs = std::filesystem;

namespace {

// A frame whose save dialog answers as told.
class SavingFrame : public RecordingMainFrame {
public:
    std::optional<CString> PromptSaveFileName(const KTSaveFileDialog& dialog) override {
        asked.push_back(dialog);
        return saveAnswer;
    }
    std::vector<KTSaveFileDialog> asked;
    std::optional<CString> saveAnswer;
};

class LinkedFile : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_builder.Loaded());
        KTSetStudio(&m_studio);
    }
    void TearDown() override { KTSetStudio(nullptr); }

    // A macro file whose group inputs carry these names, each to a gain of its own.
    fs::path WriteMacro(const char* leaf, std::vector<const char*> inputs) {
        return WriteGainMacroFile(m_builder, m_dc, m_dir.path() / leaf, inputs);
    }
    SmartPtr<CDiagramSymbol> Made(const fs::path& file) {
        std::ifstream in(file, std::ios::binary);
        const std::vector<BYTE> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::unique_ptr<CBigSymbol> body = ReadMacroFile(CString(file.string()), bytes);
        EXPECT_NE(body, nullptr);
        SmartPtr<CDiagramSymbol> made(new CDiagramSymbol);
        if (body) EXPECT_TRUE(made->AttachBigSymbol(body.get(), &m_dc, 6, 6, CString(file.string())));
        return made;
    }
    CDiagramSymbol* Attach(const fs::path& file) {
        m_symbol = Made(file);
        return m_symbol.get();
    }
    static CODPortComponent* PortNamed(CDiagramSymbol* s, const char* name) {
        for (int i = 0; i < s->GetPortCount(); ++i) {
            CString n;
            if (s->GetPort(i)->GetValue(212, n) && n == name) return s->GetPort(i);
        }
        return nullptr;
    }
    std::vector<std::string> Labels() const {
        std::vector<std::string> out;
        for (int i = CDiagramSymbol::kFirstPort; i < m_symbol->GetChildCount(); i += 2)
            out.push_back(dynamic_cast<CODTextComponent*>(m_symbol->GetChild(i))->GetText().str());
        return out;
    }

    CircuitBuilder m_builder;
    TableStudio m_studio{m_builder.Table()};
    CMeasuringDC m_dc;
    RecordingBoxes m_boxes;
    vld::testing::TempDir m_dir{"macro-linked"};
    SmartPtr<CDiagramSymbol> m_symbol;
};

TEST_F(LinkedFile, NewerOnlyWhenTheFileIsLater) {
    const fs::path file = WriteMacro("Amp.khm", {"In1"});
    CDiagramSymbol* s = Attach(file);
    EXPECT_EQ(s->GetDisplayName(), "Amp");
    EXPECT_FALSE(s->IsLinkedFileNewer()) << "stamped when attached";
    const auto t = fs::last_write_time(file);
    fs::last_write_time(file, t + std::chrono::seconds(1));
    EXPECT_TRUE(s->IsLinkedFileNewer());
    s->m_linked = false;
    EXPECT_FALSE(s->IsLinkedFileNewer()) << "not linked";
    s->m_linked = true;
    EXPECT_TRUE(s->StampLinkedFileTime());
    EXPECT_FALSE(s->IsLinkedFileNewer());
    fs::remove(file);
    EXPECT_FALSE(s->IsLinkedFileNewer()) << "missing";
    EXPECT_FALSE(s->StampLinkedFileTime());
}

TEST_F(LinkedFile, ExportingWithoutALinkLinksTheFile) {
    SavingFrame frame;
    CDiagramSymbol* s = Attach(WriteMacro("Amp.khm", {"In1"}));
    s->m_linkedPath.Empty();
    const fs::path target = m_dir.path() / "Exported.khm";
    frame.saveAnswer = CString(target.string());
    s->SaveToLinkedFile();  // no linked path: it exports
    ASSERT_EQ(frame.asked.size(), 1u);
    EXPECT_EQ(frame.asked[0].defaultExtension, "khm");
    EXPECT_EQ(frame.asked[0].filter, "TAvix Macro Files (*.khm)|*.khm;|All Files (*.*) |*.*|");
    EXPECT_EQ(s->m_linkedPath, CString(target.string()));
    ASSERT_TRUE(fs::exists(target));
    EXPECT_FALSE(s->IsLinkedFileNewer());
    // The file holds the body: it reads back with the same ports.
    std::ifstream in(target, std::ios::binary);
    const std::vector<BYTE> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::unique_ptr<CBigSymbol> back = ReadMacroFile(CString(target.string()), bytes);
    ASSERT_NE(back, nullptr);
    ASSERT_EQ(back->Group(2).size(), 1u);
    EXPECT_EQ(back->Group(2)[0]->m_name, "In1");
    // Cancelled, nothing changes.
    frame.saveAnswer.reset();
    s->ExportMacroFile();
    EXPECT_EQ(s->m_linkedPath, CString(target.string()));
}

// Writing the body back to its file ("overwrite the macro's disk file") and Export onto a file:
// a link planted at the new file's name, a leftover of a crashed save, a full disk or a file that
// is a link lose nothing; a failed write is shown with its reason, leaves the old file as it was
// and is not stamped as the symbol's own.
TEST_F(LinkedFile, WritingTheBodyNeverLosesTheFileItReplaces) {
    SavingFrame frame;
    CDiagramSymbol* s = Attach(WriteMacro("Amp.khm", {"In1"}));
    for (const bool exporting : {false, true}) {
        SCOPED_TRACE(exporting ? "Export" : "write back");
        vld::testing::CheckSaverCases("Amp.khm", "last week's macro", [&](const fs::path& target) {
            m_boxes.shown.clear();
            s->m_linkedPath = CString(target.string());
            s->m_linkedTime = 0;
            if (exporting) {
                frame.saveAnswer = CString(target.string());
                s->ExportMacroFile();
            } else {
                s->SaveToLinkedFile();
            }
            const std::vector<std::string> told = m_boxes.Texts();
            if (!told.empty()) {
                EXPECT_EQ(told.size(), 1u);
                EXPECT_EQ(told[0], target.string() + "\nFailed to save document.\nThe file could not be written: File too large.");
                EXPECT_EQ(s->m_linkedTime, 0) << "a file not written is not stamped";
            } else if (!exporting) {
                EXPECT_NE(s->m_linkedTime, 0);
                EXPECT_FALSE(s->IsLinkedFileNewer());
            }
            return told.empty();
        });
    }
}

TEST_F(LinkedFile, ReloadingKeepsThePortsThatRemain) {
    const fs::path file = WriteMacro("Amp.khm", {"In1", "In2"});
    CDiagramSymbol* s = Attach(file);
    CKTModel sheet;
    sheet.AppendChild(s);
    KTSymbol* a = m_builder.Place(sheet, kConst, -300, 0);
    KTSymbol* b = m_builder.Place(sheet, kConst, -300, 100);
    for (auto [from, port] : {std::pair{a, "In1"}, std::pair{b, "In2"}}) {
        CODPortComponent* out = from->GetPort(0);
        CODPortComponent* in = PortNamed(s, port);
        ASSERT_TRUE(out && in);
        SmartPtr<CODLinkComponent> link(new CODLinkComponent);
        ASSERT_TRUE(link->CreateFromPoints({out->GetLocation(), in->GetLocation()}, out, in));
        sheet.AppendChild(link.get());
    }
    CODPortComponent* kept = PortNamed(s, "In1");
    ASSERT_EQ(s->GetConnectionCount(), 2);

    // In2 is renamed In3 in the file.
    WriteMacro("Amp.khm", {"In1", "In3"});
    ASSERT_TRUE(s->ReloadFromLinkedFile(&m_dc, nullptr));
    EXPECT_EQ(s->GetDisplayName(), "Amp");
    ASSERT_EQ(s->GetPortCount(), 2);
    EXPECT_EQ(PortNamed(s, "In1"), kept) << "the same port, with its link";
    EXPECT_EQ(PortNamed(s, "In2"), nullptr);
    EXPECT_NE(PortNamed(s, "In3"), nullptr);
    EXPECT_EQ(Labels(), (std::vector<std::string>{"In1", "In3"}));
    EXPECT_EQ(s->GetChildCount(), CDiagramSymbol::kFirstPort + 4);
    EXPECT_EQ(s->GetConnectionCount(), 1) << "the renamed port's link lost its end";
    CODConnectionSet connections;
    s->GetPortConnections(kept, connections);
    EXPECT_EQ(connections.GetSize(), 1);

    // A missing file: nothing changes once the user declines to look for it.
    fs::remove(file);
    m_boxes.answers = {vld::ui::IDNO};
    EXPECT_FALSE(s->ReloadFromLinkedFile(&m_dc, nullptr));
    ASSERT_EQ(m_boxes.shown.size(), 1u);
    EXPECT_NE(m_boxes.shown[0].text.find("does not exist."), std::string::npos);
    EXPECT_EQ(s->GetPortCount(), 2);
}

// A placed macro that was moved (the editor's moves go into the symbol's transform) reloads
// with its face whole and where it stood: every part, every port, and the links on its ports.
TEST_F(LinkedFile, ReloadingAMovedSymbolKeepsItsFaceInPlace) {
    const fs::path file = WriteMacro("Amp.khm", {"In1", "In2"});
    CDiagramSymbol* s = Attach(file);
    CKTModel sheet;
    sheet.AppendChild(s);
    CODComponentSet self;
    self.Add(s);
    sheet.MoveComponents(self, 150, 90);
    KTSymbol* source = m_builder.Place(sheet, kConst, -300, 0);
    CODPortComponent* out = source->GetPort(0);
    CODPortComponent* in = PortNamed(s, "In1");
    ASSERT_TRUE(out && in);
    SmartPtr<CODLinkComponent> link(new CODLinkComponent);
    ASSERT_TRUE(link->CreateFromPoints({out->GetLocation(), in->GetLocation()}, out, in));
    sheet.AppendChild(link.get());

    const auto face = [&] {
        std::vector<CRect> parts;
        for (int i = 0; i < s->GetChildCount(); ++i) parts.push_back(s->GetChild(i)->GetBounds());
        for (int i = 0; i < s->GetPortCount(); ++i) {
            const CPoint p = s->GetPort(i)->GetLocation();
            parts.push_back(CRect(p, p));
        }
        return parts;
    };
    const std::vector<CRect> before = face();
    const CRect bounds = s->GetBounds();
    ASSERT_TRUE(s->ReloadFromLinkedFile(&m_dc, nullptr));
    EXPECT_EQ(face(), before);
    EXPECT_EQ(s->GetBounds(), bounds);
    EXPECT_EQ(CPoint(link->GetVertexAt(link->GetVertexCount() - 1)), PortNamed(s, "In1")->GetLocation());
}

// A port the file gained comes onto a placed symbol that was moved as a symbol placed fresh from
// the file and moved alike has it: at its marker, every part where the fresh one has it, and a
// link is found and kept there.
TEST_F(LinkedFile, APortAReloadAddsToAMovedSymbolIsPlacedWithIt) {
    const fs::path file = WriteMacro("Amp.khm", {"In1"});
    CDiagramSymbol* s = Attach(file);
    CKTModel sheet;
    sheet.AppendChild(s);
    CODComponentSet self;
    self.Add(s);
    sheet.MoveComponents(self, 150, 90);

    WriteMacro("Amp.khm", {"In1", "In2"});
    ASSERT_TRUE(s->ReloadFromLinkedFile(&m_dc, nullptr));
    SmartPtr<CDiagramSymbol> fresh = Made(file);
    CKTModel other;
    other.AppendChild(fresh.get());
    CODComponentSet freshSet;
    freshSet.Add(fresh.get());
    other.MoveComponents(freshSet, 150, 90);

    ASSERT_EQ(s->GetPortCount(), fresh->GetPortCount());
    for (int i = 0; i < s->GetPortCount(); ++i) {
        EXPECT_EQ(s->GetPort(i)->GetLocation(), fresh->GetPort(i)->GetLocation()) << i;
        EXPECT_EQ(s->GetPort(i)->GetBounds(), fresh->GetPort(i)->GetBounds()) << i;
    }
    ASSERT_EQ(s->GetChildCount(), fresh->GetChildCount());
    for (int i = 0; i < s->GetChildCount(); ++i)
        EXPECT_EQ(s->GetChild(i)->GetBounds(), fresh->GetChild(i)->GetBounds()) << i;
    EXPECT_EQ(s->GetBounds(), fresh->GetBounds());

    // A link begun at the constant and ended where In2's marker shows it.
    CODPortComponent* in2 = PortNamed(s, "In2");
    ASSERT_NE(in2, nullptr);
    const CRect marker = s->GetChild(CDiagramSymbol::kFirstPort + 3)->GetBounds();
    const POINT tip{marker.left, (marker.top + marker.bottom) / 2};
    EXPECT_EQ(s->FindPortAt(tip, 2), in2);
    KTSymbol* source = m_builder.Place(sheet, kConst, -300, 0);
    CODPortComponent* out = source->GetPort(0);
    SmartPtr<CODLinkComponent> link(new CODLinkComponent);
    ASSERT_TRUE(link->CreateFromPoints({out->GetLocation(), tip}, out, in2));
    sheet.AppendChild(link.get());
    EXPECT_EQ(s->GetConnectionCount(), 1);
    EXPECT_EQ(CPoint(link->GetVertexAt(link->GetVertexCount() - 1)), in2->GetLocation());
}

}  // namespace
