/*
 * Checks the shell's source view and printing, its small editing dialogs, the child frame's
 * visibility and the conversion between the program's text and Qt's. The print tests send text
 * through SrcView::PrintText to a PDF in a temporary folder, then read back the file, the recorded
 * message boxes or both. The editor tests drive real widgets with key events, pastes and signals,
 * and read a dialog's m_text after it closes, since accepting is what moves the edit's content
 * there. RecordingBoxes has to exist before the action whose messages it is to collect.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QPushButton>
#include <QFile>
#include <QKeyEvent>
#include <QMdiArea>
#include <QPlainTextEdit>
#include <QPrinter>
#include <QTest>

#include <cstdlib>

#include "vld/circuit/ktsymbol.h"
#include "vld/circuit/testing/doc_fakes.h"
#include "vld/paste_check.h"
#include "vld/shell/qtshell.h"
#include "vld/testing.h"

namespace {

using vld::circuit::testing::RecordingBoxes;
namespace fs = std::filesystem;

// Every line starts with a tab, holds a second one and ends in CR LF, so the print tests also
// exercise tab expansion and line-end handling. The number in each line tells where a page begins.
CString SourceText(int lines) {
    std::string text;
    for (int i = 0; i < lines; ++i) text += "\tkt_set(" + std::to_string(i) + ");\t/* step */\r\n";
    return CString(text);
}

// Counts page objects by searching the raw PDF bytes. The page tree's own "/Type /Pages" also
// matches the shorter search string, so the twelve-character comparison leaves it out: a file with
// one tree node and three pages gives 3, not 4.
int PdfPages(const std::string& pdf) {
    int pages = 0;
    for (std::size_t at = pdf.find("/Type /Page"); at != std::string::npos; at = pdf.find("/Type /Page", at + 1))
        if (pdf.compare(at, 12, "/Type /Pages") != 0) ++pages;
    return pages;
}

TEST(SrcViewPrint, PrintsEveryPageUnderTheJobName) {
    vld::testing::TempDir dir("shell-print");
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    const std::string file = (dir / "source.pdf").string();
    printer.setOutputFileName(QString::fromStdString(file));
    const CString text = SourceText(300);
    const std::vector<std::string> pages = SrcView::Paginate(printer, text);
    // More than one page is needed, or the sum below would not test a page break.
    ASSERT_GT(pages.size(), 1u);
    // The last page holds the remainder.
    const auto linesOf = [](const std::string& page) { return std::count(page.begin(), page.end(), '\n') + 1; };
    // Lines within a page are separated by '\n' with none at the end, hence the + 1 in linesOf.
    // The sum takes every page but the last to be as full as the first, and it must be exactly
    // 300, so the final CR LF of the text may not add an empty line.
    EXPECT_EQ(linesOf(pages.front()) * static_cast<long>(pages.size() - 1) + linesOf(pages.back()), 300);
    // The leading tab comes out as eight spaces, which with the eight characters of "kt_set(0"
    // makes the 16 compared here.
    EXPECT_EQ(pages.front().substr(0, 16), "        kt_set(0");
    RecordingBoxes boxes;
    ASSERT_TRUE(SrcView::PrintText(printer, text));
    EXPECT_TRUE(boxes.shown.empty());
    const std::string pdf = vld::testing::slurp(file);
    EXPECT_EQ(PdfPages(pdf), static_cast<int>(pages.size()));
    // The title is written as UTF-16.
    const QString title = QString::fromLatin1(SrcView::kJobName);
    // Starts with the big-endian byte order mark, then takes each character high byte first, so
    // 'A' becomes 00 41. The bytes are appended as a character list because a C string would end
    // at the first zero byte. A title stored as plain bytes is accepted too.
    std::string utf16 = "\xFE\xFF";
    for (QChar c : title) utf16 += {static_cast<char>(c.unicode() >> 8), static_cast<char>(c.unicode() & 0xFF)};
    EXPECT_TRUE(pdf.find(utf16) != std::string::npos || pdf.find(SrcView::kJobName) != std::string::npos);
}

// The generated source names a data file as the file system has it: the box shows the name's
// characters and the print holds them.
TEST(SrcViewPrint, AFilesNameShowsAndPrintsAsItsCharacters) {
    ASSERT_TRUE(fs::exists("/usr/bin/pdftotext")) << "poppler-utils";
    // The text mixes encodings: the file name holds UTF-8 pairs (c3 a5 and ce a9), while the
    // degree sign is the single Windows-1252 byte b0. Both must come out as the characters in
    // name.
    const CString text("/* source file \"/data/d\xc3\xa5ta_\xce\xa9.f32\" at 25\xb0 */\r\nint x;\r\n");
    const QString name = QStringLiteral("/data/d\u00e5ta_\u03a9.f32\" at 25\u00b0");
    SrcView view(text);
    view.show();
    const auto* edit = view.findChild<QPlainTextEdit*>();
    ASSERT_NE(edit, nullptr);
    EXPECT_TRUE(edit->toPlainText().contains(name)) << edit->toPlainText().toStdString();
    vld::testing::TempDir dir("srcview-name");
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(QString::fromStdString((dir / "source.pdf").string()));
    ASSERT_TRUE(SrcView::PrintText(printer, text));
    const std::string command = "/usr/bin/pdftotext -enc UTF-8 '" + (dir / "source.pdf").string() + "' '" +
                                (dir / "source.txt").string() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    EXPECT_TRUE(QString::fromStdString(vld::testing::slurp(dir / "source.txt")).contains(name));
}

TEST(SrcViewPrint, APrinterThatRefusesShowsTheFailure) {
    QPrinter printer;
    printer.setOutputFormat(QPrinter::PdfFormat);
    // The parent folder is missing, so the file cannot even be created; the box must carry the
    // system's reason after the general message.
    printer.setOutputFileName(QStringLiteral("/nonexistent-folder/x/source.pdf"));
    RecordingBoxes boxes;
    EXPECT_FALSE(SrcView::PrintText(printer, SourceText(5)));
    EXPECT_EQ(boxes.Texts(), (std::vector<std::string>{"Error printing text.\r\n Print aborted.\r\n"
                                                       "The file could not be created: No such file or directory."}));
}

// A print onto a full disk says so and leaves the old file with nothing beside it.
TEST(SrcViewPrint, AFullDiskShowsTheFailureAndKeepsTheOldFile) {
    vld::testing::TempDir dir("srcview-print");
    const fs::path file = dir / "source.pdf";
    vld::testing::writeFile(file, "last week's listing");
    QPrinter printer;
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(QString::fromStdString(file.string()));
    RecordingBoxes boxes;
    {
        // The inner block confines the size limit to the print, so it is gone before the checks
        // that follow.
        vld::testing::FileSizeLimit limit(16);
        EXPECT_FALSE(SrcView::PrintText(printer, SourceText(5)));
    }
    EXPECT_EQ(boxes.Texts(), (std::vector<std::string>{"Error printing text.\r\n Print aborted.\r\n"
                                                       "The file could not be written: File too large."}));
    EXPECT_EQ(vld::testing::slurp(file), "last week's listing");
    // One directory entry means that only the old PDF is there and no partial or temporary file
    // was left behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), {}), 1);
}

TEST(SmallEditors, TextEditorKeepsEqualMargins) {
    CTextEditorDlg dialog("one\r\ntwo");
    dialog.show();
    // One wide and one tall size show that the margins stay equal whichever side is longer. The
    // margin is read anew for each size.
    for (const QSize size : {QSize(500, 300), QSize(300, 500)}) {
        dialog.resize(size);
        // Lets pending resize and layout events run before the geometry is read.
        QApplication::processEvents();
        const QRect e = dialog.Edit()->geometry();
        const int m = e.left();
        EXPECT_GT(m, 0);
        EXPECT_EQ(e.top(), m);
        // Uses left plus width because QRect::right() is one less than that. With a margin of 10
        // in a 500 wide dialog, the edit would have to be 480 wide.
        EXPECT_EQ(dialog.width() - (e.left() + e.width()), m) << size.width();
        // The buttons' row lies one margin below the edit and one above the bottom.
        const auto buttons = dialog.findChildren<QPushButton*>();
        ASSERT_EQ(buttons.size(), 2);
        for (QPushButton* b : buttons) {
            EXPECT_EQ(b->geometry().top() - (e.top() + e.height()), m);
            EXPECT_EQ(dialog.height() - (b->geometry().top() + b->geometry().height()), m);
        }
    }
    dialog.Edit()->setPlainText("changed");
    dialog.accept();
    EXPECT_EQ(dialog.m_text, CString("changed"));
}

TEST(SmallEditors, TagNameTakesTheEditOrAPick) {
    {
        TagNameDlg dialog("Gain");
        // The dialog has not been shown, so isVisible() would be false in any case; isVisibleTo()
        // tells whether the list itself is hidden.
        EXPECT_FALSE(dialog.List()->isVisibleTo(&dialog));
        EXPECT_FALSE(dialog.List()->isEnabled());
        dialog.Edit()->setText(QStringLiteral("Gain2"));
        dialog.accept();
        EXPECT_EQ(dialog.m_text, CString("Gain2"));
    }
    {
        TagNameDlg dialog("Gain");
        dialog.ShowList({"Tag1", "Tag2", "Tag3"});
        dialog.show();
        EXPECT_TRUE(dialog.List()->isVisible());
        // The index counts from zero, so 2 picks "Tag3". The pick alone closes the dialog as
        // accepted, without a call to accept().
        emit dialog.List()->activated(2);
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
        EXPECT_EQ(dialog.m_text, CString("Tag3"));
    }
}

// Each character as a keyboard of its script delivers it: a key event with its text.
void SmallEditorsType(QWidget* edit, const QString& text) {
    for (const QChar ch : text)
        for (const QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease}) {
            // The key code is unknown on purpose, so the edit can only go by the event's text.
            // sendEvent() delivers before it returns, which lets the event live on the stack.
            QKeyEvent key(type, Qt::Key_unknown, Qt::NoModifier, QString(ch));
            QCoreApplication::sendEvent(edit, &key);
        }
}

// A tag or hop name typed with a character the circuit's text has no byte for is told, and
// the editor stays on it; Enter on a name that fits then takes it.
TEST(SmallEditors, TagNameWithCharactersTheCircuitCannotKeepIsTold) {
    RecordingBoxes boxes;
    TagNameDlg dialog("Gain");
    dialog.show();
    dialog.Edit()->selectAll();
    SmallEditorsType(dialog.Edit(), QStringLiteral("\u03a9\u03bc\u03ad\u03b3\u03b1"));
    QTest::keyClick(dialog.Edit(), Qt::Key_Return);
    EXPECT_EQ(boxes.Texts(), std::vector<std::string>{KTNameNotKeptMessage()});
    EXPECT_TRUE(dialog.isVisible());
    // The refused name must not reach m_text, which still holds the name the dialog was opened
    // with.
    EXPECT_EQ(dialog.m_text, CString("Gain"));
    dialog.Edit()->selectAll();
    SmallEditorsType(dialog.Edit(), QStringLiteral("G\u00e9ain"));
    QTest::keyClick(dialog.Edit(), Qt::Key_Return);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    // The literal is split because a hex escape takes every hex digit that follows, and the 'a' of
    // "ain" would be read as part of it.
    EXPECT_EQ(dialog.m_text, CString("G\xe9" "ain"));
    // Still the one box from the first attempt: the accepted name raised none.
    EXPECT_EQ(boxes.Texts().size(), 1u);
}

// "Edit Text" and the memo refuse a paste without text (what the X clipboard gives when nobody
// owns it) and take the next one.
TEST(SmallEditors, APasteWithoutTextIsRefusedAndTheNextOneTaken) {
    CTextEditorDlg dialog("one\r\ntwo");
    dialog.show();
    EXPECT_EQ(vld::testing::pasteFaults(dialog.Edit()), "");
    vld::shell::LimitedTextEdit memo(800);
    memo.show();
    EXPECT_EQ(vld::testing::pasteFaults(&memo), "");
}

TEST(SmallEditors, MemoEditHoldsEightHundred) {
    vld::shell::LimitedTextEdit edit(800);
    edit.show();
    QApplication::clipboard()->setText(QString(900, u'm'));
    edit.paste();
    // A paste that is too long is cut to the limit rather than refused: 800 of the 900 characters
    // stay.
    EXPECT_EQ(edit.toPlainText().size(), 800);
    QTest::keyClick(&edit, Qt::Key_A);
    EXPECT_EQ(edit.toPlainText().size(), 800);
    EXPECT_FALSE(edit.toPlainText().contains(u'a'));
    // Room made by a deletion takes one more.
    QTest::keyClick(&edit, Qt::Key_Backspace);
    // Backspace left 799 characters, so this key fits and brings the text back to 800. The cursor
    // is still at the end after the paste, which is why the text must end in 'a'.
    QTest::keyClick(&edit, Qt::Key_A);
    EXPECT_EQ(edit.toPlainText().size(), 800);
    EXPECT_TRUE(edit.toPlainText().endsWith(u'a'));
    // The limit also holds for text set by the program, not just for typing and pasting.
    edit.setPlainText(QString(801, u'x'));
    EXPECT_EQ(edit.toPlainText().size(), 800);
}

TEST(ChildFrame, AnswersItsVisibility) {
    QMdiArea area;
    auto* frame = new CChildFrame;
    // The area becomes the frame's owner through Qt's parent chain, so the test does not delete
    // it.
    area.addSubWindow(frame);
    area.show();
    frame->show();
    EXPECT_TRUE(frame->IsShownOnTabs());
    frame->hide();
    EXPECT_FALSE(frame->IsShownOnTabs());
}

TEST(ShellText, CrossesAsWindows1252) {
    // B5 and E9 are the single Windows-1252 bytes for the micro sign and e acute. The expected
    // text is given in UTF-8, where each takes two bytes, and the way back must restore the
    // original bytes.
    const CString text("\xB5s \xE9t\xE9");
    EXPECT_EQ(vld::shell::ToQt(text), QString::fromUtf8("µs été"));
    EXPECT_EQ(vld::shell::FromQt(vld::shell::ToQt(text)), text);
}

}  // namespace
