// Compile problems: one record per problem, the offending symbol or link marked in the
// problem's colour, counted against its processor, written to the build output; a problem
// without an object, or a seventh error, ends the compile.
#include "internal.h"
#include "vld/circuit/ktdoc.h"
#include "vld/circuit/ktshell.h"

using namespace vld::compiler;

// Without an output pane the text is dropped and the compile goes on.
void CCircuitCompiler::writeLine(const CString& text, bool flagged) {
    if (m_pane) m_pane->AppendOutput(text, flagged);
}

// Writes to the pane only: unlike ReportProblem it adds nothing to m_problems and does not touch
// the error and warning counts.
void CCircuitCompiler::tellAbout(const CODComponent* about, const CString& line, bool isError) {
    if (!m_pane) return;
    // Stays -1 for a null component, without a run document, or when no page's model is the
    // component's parent. The line is then written plain, with no component attached.
    int sheet = -1;
    for (int i = 0; about && m_runDocument && i < m_runDocument->GetPageCount(); ++i)
        if (m_runDocument->GetPage(i)->model.get() == about->GetParent()) sheet = i;
    if (sheet < 0) {
        m_pane->AppendOutput(line, false);
        return;
    }
    CompileProblem row;
    row.isError = isError;
    row.sheet = sheet;
    row.name = TypeName(SpecOf(about)).c_str();
    row.message = line;
    row.owner = const_cast<CODComponent*>(about);
    m_pane->AppendOutputAbout(line, row, m_runDocument);
}

// Without an object there is nothing to mark or count, so the message, cut to kMaxProblemText
// characters, is thrown and ends the compile at once.
void CCircuitCompiler::ReportProblem(const CString& message, CObject* object, bool isError) {
    if (!object) throw KTCompileError(message.str().substr(0, kMaxProblemText));

    CObject* owner = object;
    int processor = -1;
    // Leads from an object made during the compile to the one it stands for, such as the link that
    // distributeLink replaced. It is a single lookup; an object without an entry is its own owner.
    const auto ownerOf = [this](CObject* o) {
        auto it = m_owner.find(o);
        return it == m_owner.end() ? o : it->second;
    };
    auto* link = AsLink(object);
    if (link) {
        processor = ProcessorOf(link);
        owner = ownerOf(link);
    } else if (auto* symbol = dynamic_cast<CODSymbolComponent*>(object)) {
        owner = ownerOf(symbol);
        processor = ProcessorOf(symbol);
    } else if (auto* node = dynamic_cast<CKTSymbolNode*>(object)) {
        // A node carries its own processor, so a node without a symbol is still counted, though
        // nothing is marked and its sheet becomes -1.
        processor = node->processor;
        owner = node->symbol ? ownerOf(node->symbol) : nullptr;
    }

    const COLORREF colour = isError ? KTLinkType::kError : KTLinkType::kWarning;
    CString name;
    ICompileMacros* macros = m_document ? m_document->GetMacros() : nullptr;
    if (owner && IsMacroSymbol(owner)) {
        auto* macro = static_cast<CODSymbolComponent*>(owner);
        macros->SetProblemColor(macro, colour);
        name = macros->GetDisplayName(macro);
    } else if (link && AsLink(owner)) {
        MarkLink(AsLink(owner), colour, 0);
        name = "Linker";
    } else if (auto* s = AsSymbol(owner)) {
        s->m_highlight = colour;
        name = TypeName(SpecOf(s)).c_str();
    }

    // The processor is an index into the counters, so a problem whose processor is outside 0 to
    // kMaxProcessors - 1 is recorded but not counted.
    if (processor >= 0 && processor < kMaxProcessors) ++(isError ? m_errors : m_warnings)[static_cast<std::size_t>(processor)];

    auto record = std::make_unique<CompileProblem>();
    record->isError = isError;
    record->sheet = owner ? SheetOf(owner) : -1;
    record->name = name;
    record->message = message;
    record->owner = owner;
    // Stored before the limit test below, so the error that ends the compile is still among the
    // records.
    m_problems.push_back(std::move(record));

    if (isError && ErrorCount() > 6)
        throw KTCompileError("More than five errors found when compiling.  Compilation stopped, build failed.");
    writeLine((isError ? "Error: " : "Warning: ") + message, true);
}
