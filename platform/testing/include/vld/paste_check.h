#pragma once
// A text box against the pastes that take Qt 6.4's text control down: data without text (what
// the X clipboard gives when nobody owns it) and no data at all, through Ctrl+V, Shift+Insert
// and the box's own insertion; after them a paste with text must still go in.
#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QTest>
#include <QTextEdit>

#include <string>

namespace vld::testing {

namespace detail {

template <class Box>
struct PasteAccess : Box {
    using Box::canInsertFromMimeData;
    using Box::insertFromMimeData;
};

template <class Box>
std::string pasteFaults(Box* box) {
    if (!box) return "no text box\n";
    std::string faults;
    const QString before = box->toPlainText();
    const auto can = &PasteAccess<Box>::canInsertFromMimeData;
    const auto insert = &PasteAccess<Box>::insertFromMimeData;
    const QMimeData empty;
    if ((box->*can)(&empty)) faults += "takes data without text\n";
    if ((box->*can)(nullptr)) faults += "takes no data\n";
    (box->*insert)(&empty);
    (box->*insert)(nullptr);
    QGuiApplication::clipboard()->setMimeData(new QMimeData);
    QTest::keyClick(box, Qt::Key_V, Qt::ControlModifier);
    QTest::keyClick(box, Qt::Key_Insert, Qt::ShiftModifier);
    if (box->toPlainText() != before) faults += "changed by a paste without text\n";
    QGuiApplication::clipboard()->setText(QStringLiteral("pasted"));
    QTest::keyClick(box, Qt::Key_V, Qt::ControlModifier);
    if (!box->toPlainText().contains(QStringLiteral("pasted")))
        faults += "refuses the next paste with text\n";
    QGuiApplication::clipboard()->clear();
    return faults;
}

}  // namespace detail

// The faults found, one a line; empty when there are none.
inline std::string pasteFaults(QTextEdit* box) { return detail::pasteFaults(box); }
inline std::string pasteFaults(QPlainTextEdit* box) { return detail::pasteFaults(box); }

}  // namespace vld::testing
