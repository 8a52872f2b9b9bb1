#pragma once
// Fixtures of the document command tests: the simulated racks, the staged component set as the
// studio offers it, and a small circuit built in code.
#include <gmock/gmock.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "vld/circuit/ktdoc.h"
#include "vld/circuit/ktstudio.h"
#include "vld/circuit/testing/doc_builder.h"
#include "vld/circuit/testing/doc_fakes.h"
#include "vld/clock.h"
#include "vld/diagram/link.h"
#include "vld/diagram/propsets.h"
#include "vld/sim/simulator.h"

namespace ktdoc_commands_test {

using vld::circuit::testing::CircuitBuilder;
using vld::circuit::testing::RecordingBoxes;
using vld::circuit::testing::RecordingMainFrame;
using vld::circuit::testing::RecordingView;

// The built-in racks (a single-processor device 0x10001 and an eight-processor one 0xF0001),
// answering at once; the device libraries load from the staging tree. No process counts as the
// host program.
class RackTest : public ::testing::Test {
protected:
    void SetUp() override {
        const char* old = std::getenv("VLD_HKLM_FILE");
        m_previous = old ? old : "";
        m_hadPrevious = old != nullptr;
        const char* stage = std::getenv("VLD_STAGE");
        ::setenv("VLD_HKLM_FILE", (std::filesystem::path(stage ? stage : ".") / "etc" / "HKLM.reg").c_str(), 1);
        CKTDoc::SetProcessLister([] { return std::vector<std::string>{}; });
        vld::sim::instance().configure(vld::sim::defaultConfig());
        vld::sim::instance().clearTranscript();
    }
    void TearDown() override {
        vld::sim::instance().configure(vld::sim::defaultConfig());
        CKTDoc::SetProcessLister({});
        if (m_hadPrevious)
            ::setenv("VLD_HKLM_FILE", m_previous.c_str(), 1);
        else
            ::unsetenv("VLD_HKLM_FILE");
    }

private:
    std::string m_previous;
    bool m_hadPrevious = false;
    vld::time::NoWaitSleeper m_sleeper;
    vld::time::ScopedSleeper m_scoped{m_sleeper};
};

// The staged specifications, as the symbols and the compiler read them.
class BuilderStudio : public IKTStudio {
public:
    explicit BuilderStudio(const CircuitBuilder& b) : builder(b) { KTSetStudio(this); }
    ~BuilderStudio() { KTSetStudio(nullptr); }
    BuilderStudio(const BuilderStudio&) = delete;
    BuilderStudio& operator=(const BuilderStudio&) = delete;
    const CmpSpec* GetCmpSpec(int code) const override {
        return builder.Table().Has(code & 0xFFF) ? builder.Table().GetCmpSpec(code & 0xFFF) : nullptr;
    }
    int GetDeviceFamily() const override { return 0; }
    bool IsMacroDesign() const override { return false; }
    const CircuitBuilder& builder;
};

// Const -> Gain -> Sink on a sheet.
struct Chain {
    KTSymbol* source = nullptr;
    KTSymbol* gain = nullptr;
    KTSymbol* sink = nullptr;
    CODLinkComponent* link = nullptr;  // Const to Gain
};

class CircuitDocTest : public RackTest {
protected:
    void SetUp() override {
        RackTest::SetUp();
        ASSERT_TRUE(builder.Loaded());
    }

    // A new sheet holding the chain.
    Chain BuildChain(CKTDoc& doc, DWORD processorMask = 0x10001) {
        doc.AddPage();
        SheetPage* page = doc.GetPage(doc.GetPageCount() - 1);
        page->processorMask = processorMask;
        CKTModel& sheet = *page->model;
        Chain c;
        c.source = builder.Place(sheet, vld::circuit::testing::kConst, 20, 20);
        c.gain = builder.Place(sheet, vld::circuit::testing::kGain, 160, 20);
        c.sink = builder.Place(sheet, vld::circuit::testing::kSink, 300, 20);
        EXPECT_TRUE(c.source && c.gain && c.sink);
        c.link = builder.Link(sheet, c.source, "OUT1", c.gain, "INP1");
        EXPECT_NE(c.link, nullptr);
        EXPECT_NE(builder.Link(sheet, c.gain, "OUT1", c.sink, "INP1"), nullptr);
        return c;
    }

    RecordingMainFrame frame;
    CircuitBuilder builder;
    BuilderStudio studio{builder};
};

}  // namespace ktdoc_commands_test
