#pragma once
// What the build output pane shows, without a window: the output lines, the task table fed
// from the compiler's newest problem record, the map from the first output lines to their
// rows, and the texts the Copy command puts on the clipboard.
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vld/cstring.h"

class CKTDoc;
class CODComponent;
struct CompileProblem;

namespace vld::shell {

// The document side the pane reads: its newest problem record, its sheets' names, and showing
// a problem's place.
class IBuildProblemSource {
public:
    virtual ~IBuildProblemSource() = default;
    // Null when the list is empty.
    virtual const CompileProblem* NewestProblem() const = 0;
    // The component of the document the problem was reported against, found among its sheets'
    // components by address alone: a component deleted since (with its sheet, say) is never
    // read. Null when it stands on none.
    virtual CODComponent* ComponentOf(const CompileProblem&) const { return nullptr; }
    virtual CString SheetName(int sheet) const = 0;
    virtual void ShowProblem(int sheet, CODComponent* component) = 0;
};

// A circuit document as a problem source.
class KTDocProblemSource final : public IBuildProblemSource {
public:
    explicit KTDocProblemSource(CKTDoc& doc) : m_doc(doc) {}
    const CompileProblem* NewestProblem() const override;
    CODComponent* ComponentOf(const CompileProblem& problem) const override;
    CString SheetName(int sheet) const override;
    void ShowProblem(int sheet, CODComponent* component) override;
    CKTDoc& Document() const { return m_doc; }

private:
    CKTDoc& m_doc;
};

class CBuildInfoModel {
public:
    static constexpr int kMappedLines = 1000;
    enum Page { kOutputPage = 0, kTaskListPage = 1 };
    enum Image { kErrorImage = 0, kWarningImage = 1 };

    struct Row {
        std::string type;  // "Error" or "Warning"
        int image = kErrorImage;
        std::string sheet;
        std::string symbol;
        std::string message;
        int sheetIndex = -1;
        // Where the problem was reported; checked against the sheet before it is used, as the
        // component may have been deleted since.
        CODComponent* component = nullptr;
    };

    CBuildInfoModel();

    // The problem source of the document being compiled; null leaves it as it is.
    void SetSource(IBuildProblemSource* source) {
        if (source) m_source = source;
    }
    IBuildProblemSource* Source() const { return m_source; }
    // Forgets the source (its document is going).
    void DropSource() { m_source = nullptr; }

    // Appends the text's CR LF separated pieces as lines and returns how many. A flagged text
    // adds a row for the newest problem record (none when there is no source or no record)
    // and marks its line in the map.
    int Append(std::string_view text, bool flagged);
    // The same for a line whose row is given: one about a component that is no compile problem.
    int AppendAbout(std::string_view text, const CompileProblem& row);
    // Consecutive row numbers for the marked lines in line order; the count.
    int RenumberErrorLines();
    void Clear();

    // The row that a double-click on the line shows; nothing beyond the map or for a plain line.
    std::optional<int> RowOfLine(int line) const;
    // Shows the row's problem through the source.
    void ShowRow(int row);

    // What Copy puts on the clipboard for a page.
    std::string CopyText(int page) const;
    // The list's top line after appending up to line: the new line is the third visible one.
    static int TopIndexFor(int line) { return line >= 2 ? line - 2 : 0; }

    const std::vector<std::string>& Lines() const { return m_lines; }
    const std::vector<Row>& Rows() const { return m_rows; }
    int LineMapEntry(int line) const { return line >= 0 && line < kMappedLines ? m_lineMap[line] : -1; }

private:
    int append(std::string_view text, const CompileProblem* row);
    IBuildProblemSource* m_source = nullptr;
    std::vector<std::string> m_lines;
    std::vector<Row> m_rows;
    std::array<int, kMappedLines> m_lineMap;
};

}  // namespace vld::shell
