/*
 * Holds two dialogs about processors. The first edits the processor word of a sheet: its controls
 * pass each change to a state object that decides which boxes are visible, checked and enabled,
 * sync() copies that back to the controls, and the word is replaced only on OK. The second is a
 * read-only table for one symbol, with a tab for each processor it can show; changing tabs
 * rebuilds the table from the symbol and its spec.
 */
#include "vld/shell/dspdlgs.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include "vld/circuit/ktsymbol.h"
#include "vld/shell/qtshell.h"
#include "vld/shell/tables.h"

using vld::shell::CApplyDspState;

namespace {

// Tabs of at most a given width.
class FixedWidthTabBar : public QTabBar {
public:
    using QTabBar::QTabBar;
    // 0 means no limit, which is how the tabs are first measured.
    int widthLimit = 0;

protected:
    // Caps the natural width and never stretches a tab: with a limit of 40, a tab of 55 becomes 40
    // and one of 30 stays 30.
    QSize tabSizeHint(int index) const override {
        QSize s = QTabBar::tabSizeHint(index);
        if (widthLimit > 0) s.setWidth(std::min(s.width(), widthLimit));
        return s;
    }
};

}  // namespace

// The controls get their first values before their signals are connected, so filling the dialog
// does not count as a change to the state. The closing sync() then brings the boxes in line with
// it.
CApplyDspDlg::CApplyDspDlg(std::uint32_t word, bool eightProcessors, QWidget* parent)
    : QDialog(parent), m_word(word), m_state(word, eightProcessors) {
    setWindowTitle(QStringLiteral("Assign DSP"));
    auto* layout = new QVBoxLayout(this);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    auto* top = new QHBoxLayout;
    top->addWidget(new QLabel(QStringLiteral("Assign DSP:"), this));
    m_primary = new QComboBox(this);
    const auto names = vld::shell::ProcessorNames(eightProcessors);
    for (const char* n : names) m_primary->addItem(QString::fromLatin1(n));
    m_primary->setCurrentIndex(m_state.Primary());
    top->addWidget(m_primary, 1);
    layout->addLayout(top);
    m_replicate = new QCheckBox(QStringLiteral("Replicate Circuit"), this);
    m_replicate->setChecked(m_state.Replicate());
    layout->addWidget(m_replicate);
    m_group = new QGroupBox(this);
    auto* grid = new QGridLayout(m_group);
    const char* labels[] = {"Main", "Aux-1", "Aux-2", "Aux-3", "Aux-4", "Aux-5", "Aux-6", "Aux-7"};
    for (int i = 0; i < CApplyDspState::kBoxes; ++i) {
        const auto u = static_cast<std::size_t>(i);
        // The device's own names label the first NameCount boxes; the fixed labels cover the rest,
        // so names is not read past the count the state gives.
        m_boxes[u] = new QCheckBox(QString::fromLatin1(i < m_state.NameCount() ? names[u] : labels[i]), m_group);
        // The boxes run down the first column and then the second: box 1 is at row 1, column 0 and
        // box 5 at row 1, column 1.
        grid->addWidget(m_boxes[u], i % 4, i / 4);
        connect(m_boxes[u], &QCheckBox::toggled, this, [this, i](bool on) { m_state.SetBoxChecked(i, on); });
    }
    layout->addWidget(m_group);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    ok->setDefault(true);
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    layout->addLayout(buttons);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    // Choosing another primary processor may change what the boxes should show, hence the sync
    // after the state has taken it.
    connect(m_primary, &QComboBox::currentIndexChanged, this, [this](int b) {
        m_state.SelectPrimary(b);
        sync();
    });
    // clicked is sent for the user's action and not for setChecked, so code may set this box
    // without altering the state. The processor boxes use toggled, which does react to setChecked.
    connect(m_replicate, &QCheckBox::clicked, this, [this](bool on) {
        m_state.SetReplicate(on);
        sync();
    });
    sync();
}

void CApplyDspDlg::sync() {
    for (int i = 0; i < CApplyDspState::kBoxes; ++i) {
        QCheckBox* box = m_boxes[static_cast<std::size_t>(i)];
        // Without the blocker, setChecked would send toggled and write the value back through
        // SetBoxChecked as if the user had ticked the box.
        const QSignalBlocker block(box);
        box->setVisible(m_state.BoxVisible(i));
        box->setChecked(m_state.BoxChecked(i));
        box->setEnabled(m_state.BoxEnabled(i));
    }
    // The dialog is as tall as what it shows: shorter while the group is hidden.
    m_group->setVisible(m_state.GroupVisible());
}

void CApplyDspDlg::accept() {
    // The only place where the word changes after construction, so Cancel leaves the one passed
    // in.
    m_word = m_state.Result();
    QDialog::accept();
}

CIteratorInfoDlg::CIteratorInfoDlg(const KTSymbol& symbol, const CmpSpec* spec, bool multiProcessor, int processor,
                                   QWidget* parent)
    : QDialog(parent), m_symbol(symbol), m_spec(spec) {
    setWindowTitle(QStringLiteral("Duplication Information"));
    auto* layout = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    auto* label = new QLabel(QStringLiteral("DSP:"), this);
    auto* tabs = new FixedWidthTabBar(this);
    m_tabs = tabs;
    m_tabs->setFixedWidth(kTabControlWidth);
    m_tabs->setExpanding(false);
    m_tabs->setUsesScrollButtons(false);
    top->addWidget(label);
    top->addWidget(m_tabs);
    top->addStretch();
    layout->addLayout(top);
    m_list = new QTreeWidget(this);
    m_list->setRootIsDecorated(false);
    m_list->setUniformRowHeights(true);
    layout->addWidget(m_list, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setDefault(true);
    buttons->addWidget(ok);
    layout->addLayout(buttons);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);

    const auto names = vld::shell::ProcessorNames(true);
    m_tabProcessors = vld::shell::IteratorInfoTabs(symbol.m_nProcMask, multiProcessor);
    // The caller counts processors from 1 and the tabs from 0; out-of-range values go to the
    // nearest end: 0 gives 0, 3 gives 2 and 9 gives 7.
    m_shown = std::clamp(processor, 1, 8) - 1;
    // Stays -1 when the requested processor has no tab; the first tab's processor is then shown in
    // its place.
    int selected = -1;
    for (std::size_t t = 0; t < m_tabProcessors.size(); ++t) {
        m_tabs->addTab(QString::fromLatin1(names[static_cast<std::size_t>(m_tabProcessors[t])]));
        if (m_tabProcessors[t] == m_shown) selected = static_cast<int>(t);
    }
    label->setVisible(!m_tabProcessors.empty());
    m_tabs->setVisible(!m_tabProcessors.empty());
    if (!m_tabProcessors.empty()) {
        int natural = 0;
        // Measured while widthLimit is still 0, so natural is the widest uncapped tab. Setting the
        // limit earlier would feed the cap back into its own calculation.
        for (int t = 0; t < m_tabs->count(); ++t) natural = std::max(natural, m_tabs->tabRect(t).width());
        m_tabWidth = vld::shell::IteratorTabWidth(kTabControlWidth, m_tabs->count(), natural);
        tabs->widthLimit = m_tabWidth;
        m_tabs->adjustSize();
        if (selected >= 0) m_tabs->setCurrentIndex(selected);
        else m_shown = m_tabProcessors.front();
    }
    // Connected after the tab is selected, so the set-up does not fill the table; the call below
    // does that once, also when there are no tabs.
    connect(m_tabs, &QTabBar::currentChanged, this, [this](int t) {
        if (t >= 0 && t < static_cast<int>(m_tabProcessors.size())) fill(m_tabProcessors[static_cast<std::size_t>(t)]);
    });
    fill(m_shown);
    resize(560, 320);
}

// The first column sets the number of rows, and a shorter column leaves its remaining cells blank.
// No columns means an empty table.
void CIteratorInfoDlg::fill(int processor) {
    m_shown = processor;
    m_list->clear();
    const auto columns = vld::shell::IteratorInfoTable(m_symbol, m_spec, processor);
    QStringList titles;
    for (const auto& c : columns) titles << vld::shell::ToQt(c.title);
    m_list->setColumnCount(static_cast<int>(columns.size()));
    m_list->setHeaderLabels(titles);
    const std::size_t rows = columns.empty() ? 0 : columns[0].cells.size();
    QList<QTreeWidgetItem*> items;
    for (std::size_t r = 0; r < rows; ++r) {
        auto* item = new QTreeWidgetItem;
        for (std::size_t c = 0; c < columns.size(); ++c) {
            if (r < columns[c].cells.size()) item->setText(static_cast<int>(c), vld::shell::ToQt(columns[c].cells[r]));
            if (columns[c].centred) item->setTextAlignment(static_cast<int>(c), Qt::AlignCenter);
        }
        items << item;
    }
    m_list->addTopLevelItems(items);
    // Widths come last because setColumnCount has to have made the columns first.
    for (std::size_t c = 0; c < columns.size(); ++c) m_list->setColumnWidth(static_cast<int>(c), columns[c].width);
}
