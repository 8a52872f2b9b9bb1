#pragma once
// Circuit documents built in code from the staged component folder: symbols placed and
// linked on sheets, and the large document that the document and compiler benches measure.
#include <filesystem>
#include <map>
#include <vector>

#include "vld/circuit/ktdoc.h"
#include "vld/circuit/ktstudio.h"
#include "vld/circuit/ktsymbol.h"
#include "vld/circuit/spectable.h"
#include "vld/diagram/link.h"

namespace vld::circuit::testing {

// $VLD_STAGE/CmpSym, else the CmpSym folder of the staging tree the program runs from.
std::filesystem::path StagedComponentFolder();

// Component codes of the staged set that the built documents use.
enum BuilderCode : int { kConst = 0x10, kGain = 0x11, kSum = 0x12, kSink = 0x13, kValueDisplay = 0x190, kParTag = 0x1A0 };

class CircuitBuilder {
public:
    explicit CircuitBuilder(const std::filesystem::path& folder = StagedComponentFolder());
    CircuitBuilder(const CircuitBuilder&) = delete;
    CircuitBuilder& operator=(const CircuitBuilder&) = delete;

    // False when the folder's specifications could not be loaded.
    bool Loaded() const { return m_loaded; }
    const CCmpSpecTable& Table() const { return m_table; }

    // A symbol of the component, built from its symbol file; null when that fails.
    SmartPtr<KTSymbol> Make(int code);
    // The same, placed on the sheet with its top left corner at (x, y).
    KTSymbol* Place(CKTModel& sheet, int code, int x, int y);
    // A link from the named port of one symbol to the named port of another, on the sheet.
    CODLinkComponent* Link(CKTModel& sheet, KTSymbol* from, const char* fromPort, KTSymbol* to, const char* toPort);

    // Fills an empty document: device word 0xF0001, the sheets each on its own processor
    // ("Sheet1", ... with masks 0x10001, 0x20002, ...), and the components shared out among
    // them: blocks of nine processing components in chains with a fan-out, four parameter tags
    // on their gains and three value displays on their outputs, then a short chain for the rest.
    void BuildLargeDocument(CKTDoc& doc, int components, int sheets);

private:
    CCmpSpecTable m_table;
    bool m_loaded = false;
    std::filesystem::path m_folder;
    std::map<int, std::vector<BYTE>> m_symbolFiles;
};

// The studio as the benches see it: the specifications of a table and a fixed device family.
class TableStudio : public IKTStudio {
public:
    explicit TableStudio(const CCmpSpecTable& table, int family = 0) : m_table(table), m_family(family) {}
    const CmpSpec* GetCmpSpec(int code) const override { return m_table.GetCmpSpec(code); }
    int GetDeviceFamily() const override { return m_family; }
    bool IsMacroDesign() const override { return false; }

private:
    const CCmpSpecTable& m_table;
    int m_family;
};

// One builder for the whole process, its table installed as the studio's with the device family
// of the first call; never destroyed, so documents may outlive any caller.
CircuitBuilder& ProcessBuilder(int family);

}  // namespace vld::circuit::testing
