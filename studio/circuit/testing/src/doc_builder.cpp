/*
 * Builds circuit documents in code from a folder of component files. The constructor loads the
 * specification table; Make turns a code into a symbol using that table and the component's symbol
 * file, Place puts the symbol on a sheet, and Link joins two placed symbols by port name.
 * BuildLargeDocument repeats these steps to fill a document of a requested size. ProcessBuilder
 * shares one builder and makes its table the studio's.
 */
#include "vld/circuit/testing/doc_builder.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

namespace vld::circuit::testing {

namespace fs = std::filesystem;

// An empty VLD_STAGE counts as unset. Otherwise two levels are taken off the program's path:
// /stage/bench/prog gives /stage/CmpSym.
fs::path StagedComponentFolder() {
    if (const char* stage = std::getenv("VLD_STAGE"); stage && *stage) return fs::path(stage) / "CmpSym";
    std::error_code ec;
    // Tests and benches run from <stage>/tests or <stage>/bench.
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    return exe.parent_path().parent_path() / "CmpSym";
}

CircuitBuilder::CircuitBuilder(const fs::path& folder) : m_folder(folder) {
    std::vector<CString> messages;
    m_loaded = m_table.LoadComponentSpecs(folder, messages);
}

SmartPtr<KTSymbol> CircuitBuilder::Make(int code) {
    if (!m_table.Has(code)) return {};
    const CmpSpec* spec = m_table.GetCmpSpec(code);
    // Symbol files are read once per code and kept as bytes, so placing thousands of symbols does
    // not reread the disk. A failed read is kept as well, as empty bytes, and is not tried again.
    auto it = m_symbolFiles.find(code);
    if (it == m_symbolFiles.end()) {
        // strnlen stops at the field's size, so a token that fills it without a terminator is
        // still read correctly.
        const std::string token(spec->m_token, strnlen(spec->m_token, sizeof spec->m_token));
        std::ifstream in(CCmpSpecTable::Resolve(m_folder, token + ".sym"), std::ios::binary);
        std::vector<BYTE> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        it = m_symbolFiles.emplace(code, std::move(bytes)).first;
    }
    SmartPtr<KTSymbol> s(new KTSymbol);
    if (!s->BuildFromBytes(it->second, code, spec)) return {};
    return s;
}

KTSymbol* CircuitBuilder::Place(CKTModel& sheet, int code, int x, int y) {
    SmartPtr<KTSymbol> s = Make(code);
    if (!s) return nullptr;
    const CRect bounds = s->GetExtentRect();
    // Moves by the difference, since a new symbol need not start at the origin: with its left edge
    // at 5 and x = 20 it shifts by 15.
    s->Translate(x - bounds.left, y - bounds.top);
    sheet.AppendChild(s.get());
    return s.get();
}

namespace {
CODPortComponent* PortNamed(KTSymbol* s, const char* name) {
    for (int i = 0; i < s->GetPortCount(); ++i)
        if (CODPortComponent* p = s->GetPort(i); p && p->GetName() == name) return p;
    return nullptr;
}
}  // namespace

// Null symbols are accepted and give a null link, so the result of Place can be passed in
// unchecked.
CODLinkComponent* CircuitBuilder::Link(CKTModel& sheet, KTSymbol* from, const char* fromPort, KTSymbol* to,
                                       const char* toPort) {
    CODPortComponent* a = from ? PortNamed(from, fromPort) : nullptr;
    CODPortComponent* b = to ? PortNamed(to, toPort) : nullptr;
    if (!a || !b) return nullptr;
    SmartPtr<CODLinkComponent> link(new CODLinkComponent);
    if (!link->CreateFromPoints({a->GetLocation(), b->GetLocation()}, a, b)) return nullptr;
    sheet.AppendChild(link.get());
    return link.get();
}

void CircuitBuilder::BuildLargeDocument(CKTDoc& doc, int components, int sheets) {
    doc.SetDeviceWord(0xF0001);
    constexpr int kColumns = 20, kDx = 120, kDy = 50;
    for (int p = 0; p < sheets; ++p) {
        doc.AddPage();
        SheetPage* page = doc.GetPage(doc.GetPageCount() - 1);
        CKTModel& sheet = *page->model;
        sheet.SetSheetName(CString(("Sheet" + std::to_string(p + 1)).c_str()));
        // The sheet number goes in the upper half and one of eight bits in the lower. The ninth
        // sheet gets 0x90001, sharing its low bit with the first.
        page->processorMask = static_cast<DWORD>((p + 1) << 16 | 1 << (p % 8));
        // The remainder goes to the first sheets: 100 components on 3 sheets make 34, 33 and 33.
        const int count = components / sheets + (p < components % sheets ? 1 : 0);
        int placed = 0;
        auto place = [&](int code) {
            // Counts the attempt even when Place fails, so the loops below still end. Number 21
            // lands in column 1, row 1, at (140, 70).
            const int k = placed++;
            return Place(sheet, code, 20 + (k % kColumns) * kDx, 20 + (k / kColumns) * kDy);
        };
        // A block takes 16 places: nine processing components, four tags and three displays. A
        // sheet of 34 holds two blocks and a chain of two.
        while (count - placed >= 16) {
            KTSymbol* c = place(kConst);
            KTSymbol* g[7] = {};
            for (int i = 1; i <= 3; ++i) g[i] = place(kGain);
            KTSymbol* sum = place(kSum);
            for (int i = 4; i <= 6; ++i) g[i] = place(kGain);
            KTSymbol* sink = place(kSink);
            Link(sheet, c, "OUT1", g[1], "INP1");
            Link(sheet, g[1], "OUT1", g[2], "INP1");
            Link(sheet, g[2], "OUT1", g[3], "INP1");
            Link(sheet, g[3], "OUT1", sum, "INP1");
            Link(sheet, g[1], "OUT1", sum, "INP2");
            Link(sheet, sum, "OUT1", g[4], "INP1");
            Link(sheet, g[4], "OUT1", g[5], "INP1");
            Link(sheet, g[5], "OUT1", g[6], "INP1");
            Link(sheet, g[6], "OUT1", sink, "INP1");
            for (int i : {1, 2, 4, 5}) Link(sheet, place(kParTag), "OUT1", g[i], "PAR1");
            for (KTSymbol* shown : {g[3], sum, g[6]}) Link(sheet, shown, "OUT1", place(kValueDisplay), "INP1");
        }
        KTSymbol* previous = nullptr;
        while (placed < count) {
            // A chain opens with a constant; after a failed placement previous is null, so a new
            // chain begins.
            KTSymbol* s = place(previous ? kGain : kConst);
            if (previous) Link(sheet, previous, "OUT1", s, "INP1");
            previous = s;
        }
    }
    doc.SelectPage(0);
}

CircuitBuilder& ProcessBuilder(int family) {
    // The initializer runs once, so family has no effect on later calls. The studio holds a
    // reference to the builder's table, which stays valid because the builder is never deleted.
    static CircuitBuilder* builder = [family] {
        auto* made = new CircuitBuilder;
        static TableStudio studio(made->Table(), family);
        KTSetStudio(&studio);
        return made;
    }();
    return *builder;
}

}  // namespace vld::circuit::testing
