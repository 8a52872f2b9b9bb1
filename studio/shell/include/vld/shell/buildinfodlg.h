#pragma once
// The build output pane: the "Output" lines and the "Task List" table the compiler writes into,
// with tabs along the bottom.
#include <memory>

#include <QListWidget>
#include <QTabBar>
#include <QTimer>
#include <QTreeWidget>
#include <QWidget>

#include "vld/circuit/ktshell.h"
#include "vld/shell/buildinfo.h"

class CBuildInfoDlg : public QWidget, public IKTBuildOutput {
public:
    static constexpr int kTabHeight = 30;
    static constexpr unsigned kCopyCommand = 195;

    explicit CBuildInfoDlg(QWidget* parent = nullptr);
    ~CBuildInfoDlg() override;

    // IKTBuildOutput
    void AppendOutput(const CString& text, bool withError) override;
    void AppendOutputAbout(const CString& text, const CompileProblem& row, const CKTDoc* doc) override;
    // Page 0 the output lines, 1 the task list.
    void ShowPage(int page, bool select) override;
    void RenumberErrorLines() override;
    void ClearResults() override;
    void SetDocument(CKTDoc* doc) override;
    // The document goes: the pane forgets it, and the results of its last compile.
    void ForgetDocument(CKTDoc* doc);
    // Any other source of problem records (tests, other documents' kinds).
    void SetProblemSource(vld::shell::IBuildProblemSource* source) { m_model.SetSource(source); }

    // Appended lines reach the list once per event-loop turn; this puts them there now.
    void FlushPending();
    // What "Copy" puts on the clipboard.
    void CopyResults();

    int CurrentPage() const { return m_page; }
    const vld::shell::CBuildInfoModel& Model() const { return m_model; }
    QListWidget* OutputList() const { return m_list; }
    QTreeWidget* TaskTable() const { return m_table; }
    QTabBar* Tabs() const { return m_tabs; }
    // A double-click on an output line.
    void OnLineActivated(int line);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void layoutPages();
    vld::shell::CBuildInfoModel m_model;
    std::unique_ptr<vld::shell::KTDocProblemSource> m_docSource;
    QListWidget* m_list;
    QTreeWidget* m_table;
    QTabBar* m_tabs;
    QTimer m_flush;
    int m_shownLines = 0;  // lines of the model already in the list
    int m_shownRows = 0;
    int m_page = vld::shell::CBuildInfoModel::kOutputPage;
};

// The dockable pane's content: the dialog kept at the pane's size over the button face.
class CMyBuildInfoBar : public QWidget {
public:
    explicit CMyBuildInfoBar(QWidget* parent = nullptr);
    CBuildInfoDlg* Dialog() const { return m_dialog; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    CBuildInfoDlg* m_dialog;
};
