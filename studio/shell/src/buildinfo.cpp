/*
 * Keeps the build output as lines of text and, beside it, a task list with a row for a reported
 * compile problem. KTDocProblemSource reads problems, components and sheet names from the open
 * document, and CBuildInfoModel does the rest through that interface. Append and AppendAbout both
 * end in the private append, which splits the text, adds the row and notes in m_lineMap which row
 * belongs to which line. A selected output line leads through RowOfLine to a row, and ShowRow
 * takes the user to its component. Without a source the model still collects text but adds no
 * rows.
 */
#include "vld/shell/buildinfo.h"

#include "vld/circuit/compiler.h"
#include "vld/circuit/ktdoc.h"

namespace vld::shell {

// The pointer is borrowed from the compiler's list, so use it before that list changes.
const CompileProblem* KTDocProblemSource::NewestProblem() const {
    const auto& problems = m_doc.GetCompiler().Problems();
    return problems.empty() ? nullptr : problems.back().get();
}

CODComponent* KTDocProblemSource::ComponentOf(const CompileProblem& problem) const {
    // The owner is compared by address and not dereferenced, so a component that has left its
    // sheet simply gives null.
    if (!problem.owner) return nullptr;
    for (int p = 0; p < m_doc.GetPageCount(); ++p) {
        const CKTModel& sheet = *m_doc.GetPage(p)->model;
        for (int i = 0; i < sheet.GetChildCount(); ++i)
            if (CODComponent* c = sheet.GetChild(i); static_cast<const CObject*>(c) == problem.owner) return c;
    }
    return nullptr;
}

CString KTDocProblemSource::SheetName(int sheet) const {
    if (sheet < 0 || sheet >= m_doc.GetPageCount()) return CString();
    return m_doc.GetPageName(sheet);
}

void KTDocProblemSource::ShowProblem(int sheet, CODComponent* component) {
    m_doc.ActivatePage({sheet, component});
}

CBuildInfoModel::CBuildInfoModel() { m_lineMap.fill(-1); }

int CBuildInfoModel::Append(std::string_view text, bool flagged) {
    return append(text, flagged && m_source ? m_source->NewestProblem() : nullptr);
}

int CBuildInfoModel::AppendAbout(std::string_view text, const CompileProblem& row) {
    return append(text, m_source ? &row : nullptr);
}

// Returns the number of lines added. "a\r\nb\n" adds "a" and "b" and returns 2, because the empty
// piece after the last break is dropped.
int CBuildInfoModel::append(std::string_view text, const CompileProblem* problem) {
    int added = 0;
    std::size_t start = 0;
    for (;;) {
        // Lines end at CR LF, and at a bare LF or CR too: device error texts carry those, and a
        // row holding one would draw several lines tall (and every row with it).
        const std::size_t end = text.find_first_of("\r\n", start);
        const std::size_t breakLength = end != std::string_view::npos && text[end] == '\r' &&
                                                end + 1 < text.size() && text[end + 1] == '\n'
                                            ? 2
                                            : 1;
        const std::string_view piece = text.substr(start, end == std::string_view::npos ? end : end - start);
        // A text ended by a line break has no empty last piece; an empty text is one empty line.
        if (end == std::string_view::npos && start > 0 && piece.empty()) break;
        const int line = static_cast<int>(m_lines.size());
        m_lines.emplace_back(piece);
        ++added;
        // One row per flagged text, against its first line.
        if (added == 1) {
            if (problem) {
                Row row;
                row.type = problem->isError ? "Error" : "Warning";
                row.image = problem->isError ? kErrorImage : kWarningImage;
                row.sheet = m_source->SheetName(problem->sheet).str();
                row.symbol = problem->name.str();
                row.message = problem->message.str();
                row.sheetIndex = problem->sheet;
                row.component = m_source->ComponentOf(*problem);
                // Lines from kMappedLines on still get a row, but no entry that leads to it.
                if (line < kMappedLines) m_lineMap[static_cast<std::size_t>(line)] = static_cast<int>(m_rows.size());
                m_rows.push_back(std::move(row));
            }
        }
        if (end == std::string_view::npos) break;
        start = end + breakLength;
    }
    return added;
}

int CBuildInfoModel::RenumberErrorLines() {
    // Used entries are numbered afresh in line order: -1, 3, -1, 5 becomes -1, 0, -1, 1, and the
    // result is 2.
    int next = 0;
    for (int& entry : m_lineMap)
        if (entry != -1) entry = next++;
    return next;
}

void CBuildInfoModel::Clear() {
    m_lines.clear();
    m_rows.clear();
    m_lineMap.fill(-1);
}

std::optional<int> CBuildInfoModel::RowOfLine(int line) const {
    const int entry = LineMapEntry(line);
    // The entry is checked against the rows as well, since the map and the row list are separate.
    if (entry < 0 || entry >= static_cast<int>(m_rows.size())) return std::nullopt;
    return entry;
}

void CBuildInfoModel::ShowRow(int row) {
    if (!m_source || row < 0 || row >= static_cast<int>(m_rows.size())) return;
    const Row& r = m_rows[static_cast<std::size_t>(row)];
    m_source->ShowProblem(r.sheetIndex, r.component);
}

std::string CBuildInfoModel::CopyText(int page) const {
    std::string out;
    if (page == kOutputPage) {
        for (const std::string& line : m_lines) out += line + "\n";
    } else if (page == kTaskListPage) {
        for (const Row& r : m_rows) out += r.type + "\t" + r.sheet + "\t" + r.symbol + "\t" + r.message + "\n";
    } else {
        out = "OnCopyCompileResults() Error.";
    }
    return out;
}

}  // namespace vld::shell
