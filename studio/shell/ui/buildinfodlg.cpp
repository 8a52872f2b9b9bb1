/*
 * Shows a compile's output lines and its problems as two pages, a list and a table, switched by
 * tabs along the bottom edge. Appended text goes into the model first; a timer or a page change
 * then copies into the widgets whatever they do not hold yet, counted by m_shownLines and
 * m_shownRows. Those counts, the model and the widgets have to be cleared together. Activating a
 * line or a row asks the model to show the problem through its current source, which may be one
 * this pane owns for a document, so a document must be forgotten here before it goes away.
 */
#include "vld/shell/buildinfodlg.h"

#include <algorithm>

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QMenu>
#include <QResizeEvent>
#include <QStyle>

#include "vld/circuit/ktdoc.h"
#include "vld/shell/qtshell.h"

using vld::shell::CBuildInfoModel;
using vld::shell::NameToQt;
using vld::shell::ToQt;

CBuildInfoDlg::CBuildInfoDlg(QWidget* parent) : QWidget(parent) {
    m_list = new QListWidget(this);
    m_list->setUniformItemSizes(true);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_table = new QTreeWidget(this);
    m_table->setRootIsDecorated(false);
    m_table->setUniformRowHeights(true);
    m_table->setColumnCount(4);
    m_table->header()->setStretchLastSection(false);
    m_table->setHeaderLabels({QStringLiteral("Type"), QStringLiteral("Sheet"), QStringLiteral("Symbol"),
                              QStringLiteral("Error")});
    int widths[] = {80, 50, 100, 300};
    // No column narrower than its heading, and the sheet's wide enough for the sheet its rows
    // name ("Sheet 12"): in the toolkit's fonts neither fits in 50 pixels.
    const int cellMargins =
        2 * (m_table->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, m_table) + 2);
    widths[1] = std::max(widths[1],
                         m_table->fontMetrics().horizontalAdvance(QStringLiteral("Sheet 00")) + cellMargins);
    for (int c = 0; c < 4; ++c)
        m_table->setColumnWidth(c, std::max(widths[c], m_table->header()->sectionSizeHint(c)));
    m_table->setIconSize(QSize(16, 16));
    m_table->hide();
    m_tabs = new QTabBar(this);
    m_tabs->setShape(QTabBar::RoundedSouth);
    m_tabs->setDrawBase(false);
    m_tabs->setExpanding(false);
    m_tabs->addTab(vld::shell::OutputTabImage(), QStringLiteral("Output"));
    m_tabs->addTab(vld::shell::TaskListTabImage(), QStringLiteral("Task List"));
    m_tabs->setIconSize(QSize(20, 16));
    // Clicking a tab has already moved the tab bar, so ShowPage is told not to select again. Index
    // -1, which Qt sends when no tab is current, is ignored.
    connect(m_tabs, &QTabBar::currentChanged, this, [this](int index) {
        if (index >= 0 && index != m_page) ShowPage(index, false);
    });
    connect(m_list, &QListWidget::itemDoubleClicked, this,
            [this](QListWidgetItem* item) { OnLineActivated(m_list->row(item)); });
    // The item's position in the table serves as the model's row number. That holds because
    // FlushPending adds rows at the end, in model order, and the table must not be sorted or
    // filtered without another mapping.
    connect(m_table, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* item, int) {
        m_model.ShowRow(m_table->indexOfTopLevelItem(item));
    });
    // Large compiles append thousands of lines one call at a time: the list takes them, and
    // scrolls, once per event-loop turn.
    m_flush.setSingleShot(true);
    m_flush.setInterval(0);
    connect(&m_flush, &QTimer::timeout, this, [this] { FlushPending(); });
    resize(600, 200);
}

CBuildInfoDlg::~CBuildInfoDlg() = default;

// The timer is started once for a burst: a thousand calls in one event-loop turn lead to one flush
// that adds a thousand lines.
void CBuildInfoDlg::AppendOutput(const CString& text, bool withError) {
    m_model.Append(text.str(), withError);
    if (!m_flush.isActive()) m_flush.start();
}

void CBuildInfoDlg::AppendOutputAbout(const CString& text, const CompileProblem& row, const CKTDoc* doc) {
    // The rows of the pane's document alone: their sheets and components are looked up there.
    if (m_docSource && &m_docSource->Document() == doc && m_model.Source() == m_docSource.get())
        m_model.AppendAbout(text.str(), row);
    else
        m_model.Append(text.str(), false);
    if (!m_flush.isActive()) m_flush.start();
}

void CBuildInfoDlg::FlushPending() {
    m_flush.stop();
    const auto& lines = m_model.Lines();
    const int total = static_cast<int>(lines.size());
    if (total > m_shownLines) {
        QStringList batch;
        batch.reserve(total - m_shownLines);
        // A line may carry a path as the file system has it ("Compile Started", the rack file)
        // beside the compiler's 8-bit text.
        for (int i = m_shownLines; i < total; ++i) batch << NameToQt(lines[static_cast<std::size_t>(i)]);
        m_list->addItems(batch);
        m_shownLines = total;
        // The newest line shows as the third visible one.
        if (QListWidgetItem* top = m_list->item(CBuildInfoModel::TopIndexFor(total - 1)))
            m_list->scrollToItem(top, QAbstractItemView::PositionAtTop);
    }
    const auto& rows = m_model.Rows();
    const int rowCount = static_cast<int>(rows.size());
    if (rowCount > m_shownRows) {
        QList<QTreeWidgetItem*> items;
        for (int i = m_shownRows; i < rowCount; ++i) {
            const CBuildInfoModel::Row& r = rows[static_cast<std::size_t>(i)];
            auto* item = new QTreeWidgetItem({ToQt(r.type), ToQt(r.sheet), ToQt(r.symbol), ToQt(r.message)});
            // An image other than the warning one gets the error icon.
            item->setIcon(0, r.image == CBuildInfoModel::kWarningImage ? vld::shell::WarningImage()
                                                                       : vld::shell::ErrorImage());
            items << item;
        }
        m_table->addTopLevelItems(items);
        m_shownRows = rowCount;
    }
}

// Page numbers other than the two known ones are ignored. The flush comes first so that the page
// appears with its newest content; select is true when the caller, and not the tab bar, chose the
// page.
void CBuildInfoDlg::ShowPage(int page, bool select) {
    if (page != CBuildInfoModel::kOutputPage && page != CBuildInfoModel::kTaskListPage) return;
    FlushPending();
    m_page = page;
    m_list->setVisible(page == CBuildInfoModel::kOutputPage);
    m_table->setVisible(page == CBuildInfoModel::kTaskListPage);
    if (select) {
        // Without the blocker the tab bar would report this change back to the handler that calls
        // ShowPage.
        const QSignalBlocker block(m_tabs);
        m_tabs->setCurrentIndex(page);
    }
    layoutPages();
}

void CBuildInfoDlg::RenumberErrorLines() { m_model.RenumberErrorLines(); }

// The shown counts must return to 0 with the lists. If 40 lines had been shown and the count
// stayed, a new compile's first 5 lines would look already shown and never reach the list.
void CBuildInfoDlg::ClearResults() {
    m_flush.stop();
    m_model.Clear();
    m_list->clear();
    m_table->clear();
    m_shownLines = 0;
    m_shownRows = 0;
    ShowPage(CBuildInfoModel::kOutputPage, true);
}

void CBuildInfoDlg::SetDocument(CKTDoc* doc) {
    if (!doc) return;
    // Replacing the source destroys the old one while the model may still point at it, so
    // SetSource has to follow at once. The same document keeps its existing source.
    if (!m_docSource || &m_docSource->Document() != doc) m_docSource = std::make_unique<vld::shell::KTDocProblemSource>(*doc);
    m_model.SetSource(m_docSource.get());
}

void CBuildInfoDlg::ForgetDocument(CKTDoc* doc) {
    if (!m_docSource || &m_docSource->Document() != doc) return;
    // The model lets go of the source before it is destroyed. A source set from elsewhere is left
    // in place.
    if (m_model.Source() == m_docSource.get()) m_model.DropSource();
    m_docSource.reset();
    // Its lines and problems name its sheets and symbols: they go with it, and are never read
    // as those of the document shown next.
    ClearResults();
}

void CBuildInfoDlg::OnLineActivated(int line) {
    // A line that belongs to no problem gives no row, and the double click does nothing.
    if (const auto row = m_model.RowOfLine(line)) m_model.ShowRow(*row);
}

void CBuildInfoDlg::CopyResults() {
    // Copies from the model, for the page now showing.
    QApplication::clipboard()->setText(NameToQt(m_model.CopyText(m_page)));
}

void CBuildInfoDlg::contextMenuEvent(QContextMenuEvent* event) {
    QMenu menu(this);
    menu.addAction(QStringLiteral("Copy"), this, [this] { CopyResults(); });
    menu.exec(event->globalPos());
}

void CBuildInfoDlg::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    layoutPages();
}

void CBuildInfoDlg::layoutPages() {
    // Both pages share one rectangle, since one of them is hidden at a time. In a pane shorter
    // than the tab bar they get height 0 and the tabs start at the top.
    const QRect page(0, 0, width(), std::max(height() - kTabHeight, 0));
    m_list->setGeometry(page);
    m_table->setGeometry(page);
    m_tabs->setGeometry(0, page.height(), width(), kTabHeight);
}

CMyBuildInfoBar::CMyBuildInfoBar(QWidget* parent) : QWidget(parent) {
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Button);
    m_dialog = new CBuildInfoDlg(this);
    setMinimumHeight(CKTDoc::kMinOutputPaneHeight);
}

void CMyBuildInfoBar::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    m_dialog->setGeometry(rect());
}
