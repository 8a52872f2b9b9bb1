// "Customize": each tool bar's commands with a check that shows or hides its button. Qt has no
// customisation of its own tool bars, so this stands in for the kit's sheet.
#include <QDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "vld/shell/mainframe.h"

namespace {

// The categories in the order the sheet lists them.
constexpr int kCategories[] = {vld::shell::kFileBar,       vld::shell::kImplementBar, vld::shell::kTriggerBar,
                               vld::shell::kComponentsBar, vld::shell::kComCompBar,   vld::shell::kProcessorsBar};

}  // namespace

CCustomizeDlg::CCustomizeDlg(CMainFrame& frame) : QDialog(&frame), m_frame(frame) {
    setWindowTitle(QStringLiteral("Customize"));
    auto* layout = new QVBoxLayout(this);
    m_tree = new QTreeWidget(this);
    m_tree->setHeaderHidden(true);
    layout->addWidget(m_tree, 1);
    for (const int bar : kCategories) {
        const vld::shell::ToolBarTable* table = vld::shell::FindToolBar(bar);
        auto* category = new QTreeWidgetItem(m_tree, {QString::fromLatin1(table->title)});
        category->setData(0, Qt::UserRole, bar);
        for (const UINT id : table->buttons) {
            if (id == 0) continue;
            QAction* action = frame.Action(id);
            auto* item = new QTreeWidgetItem(category, {action ? action->text() : QString::number(id)});
            if (action) item->setIcon(0, action->icon());
            item->setData(0, Qt::UserRole, id);
            item->setCheckState(0, frame.IsButtonShown(bar, id) ? Qt::Checked : Qt::Unchecked);
        }
    }
    m_tree->expandAll();
    connect(m_tree, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* item, int) {
        QTreeWidgetItem* category = item->parent();
        if (!category) return;
        m_frame.SetButtonShown(category->data(0, Qt::UserRole).toInt(), item->data(0, Qt::UserRole).toUInt(),
                               item->checkState(0) == Qt::Checked);
    });
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    auto* close = new QPushButton(QStringLiteral("Close"), this);
    buttons->addWidget(close);
    layout->addLayout(buttons);
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    resize(340, 480);
}
