// The demo's window as its user drives it: keys typed into the canvas, the Edit menu, and the
// files its drawings live in.
#include <gtest/gtest.h>

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QEventLoop>
#include <QFileDialog>
#include <QImage>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <algorithm>
#include <cstdlib>
#include <deque>
#include <functional>
#include <tuple>

#include "demo_window.h"
#include "vld/not_a_file.h"
#include "vld/quiet_icons_check.h"
#include "vld/saver_cases.h"
#include "vld/testing.h"

namespace {

class DemoWindowKeys : public ::testing::Test {
protected:
    static void SetUpTestSuite() { vld::qt::InstallQtScreenDC(); }
    void SetUp() override {
        buildSample(*model);
        window = std::make_unique<DemoWindow>(model, std::string());
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        ASSERT_NE(window->Controller(), nullptr);
        canvas = window->centralWidget();
        canvas->setFocus();
    }
    void TearDown() override { window.reset(); }

    void SelectFirst() {
        window->Controller()->ClearSelection();
        window->Controller()->Select(model->GetChild(0));
        window->UpdateCommands();
    }
    int Count() const { return model->GetChildCount(); }
    void Type(Qt::Key key, Qt::KeyboardModifiers modifiers) {
        QTest::keyClick(canvas, key, modifiers);
        QApplication::processEvents();
    }

    SmartPtr<CODModel> model{new CODModel};
    std::unique_ptr<DemoWindow> window;
    QWidget* canvas = nullptr;
};

// Both forms of each clipboard key reach its command.
TEST_F(DemoWindowKeys, ClipboardKeysCopyCutAndPaste) {
    const int before = Count();
    SelectFirst();
    Type(Qt::Key_C, Qt::ControlModifier);
    Type(Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(Count(), before + 1);
    Type(Qt::Key_Insert, Qt::ShiftModifier);
    EXPECT_EQ(Count(), before + 2);

    SelectFirst();
    Type(Qt::Key_Insert, Qt::ControlModifier);
    Type(Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(Count(), before + 3);

    SelectFirst();
    Type(Qt::Key_X, Qt::ControlModifier);
    EXPECT_EQ(Count(), before + 2);
    Type(Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(Count(), before + 3);
    SelectFirst();
    Type(Qt::Key_Delete, Qt::ShiftModifier);
    EXPECT_EQ(Count(), before + 2);
    Type(Qt::Key_Insert, Qt::ShiftModifier);
    EXPECT_EQ(Count(), before + 3);
}

// The Edit menu shows each command's key beside it.
TEST_F(DemoWindowKeys, TheEditMenuShowsTheKeys) {
    QMenu* edit = nullptr;
    for (QAction* a : window->menuBar()->actions())
        if (a->menu() && a->text().remove('&') == "Edit") edit = a->menu();
    ASSERT_NE(edit, nullptr);
    QStringList texts;
    for (QAction* a : edit->actions()) texts << a->text();
    for (const char* entry : {"&Undo\tCtrl+Z", "&Redo\tCtrl+Y", "Cu&t\tCtrl+X", "&Copy\tCtrl+C", "&Paste\tCtrl+V",
                              "&Delete\tDel"})
        EXPECT_TRUE(texts.contains(QString::fromUtf8(entry))) << entry << " in " << texts.join(" | ").toStdString();
}

// The editor's spacing and sizing commands sit on the Layout tool bar, on while the selection
// allows them; each acts on the chosen components (the last chosen gives the size) and Undo
// takes it back.
TEST_F(DemoWindowKeys, TheLayoutToolBarSpacesAndSizesTheSelection) {
    auto* bar = window->findChild<QToolBar*>(QStringLiteral("Layout"));
    ASSERT_NE(bar, nullptr);
    ASSERT_TRUE(bar->isVisible());
    QStringList texts;
    for (QAction* a : bar->actions()) texts << a->text();
    EXPECT_EQ(texts, (QStringList{"Space Across", "Space Down", "Same Width", "Same Height", "Same Size"}));
    const auto button = [&](const QString& text) -> QAction* {
        for (QAction* a : bar->actions())
            if (a->text() == text) return a;
        return nullptr;
    };
    const auto click = [&](const QString& text) {
        QWidget* widget = bar->widgetForAction(button(text));
        ASSERT_NE(widget, nullptr) << text.toStdString();
        QTest::mouseClick(widget, Qt::LeftButton);
        QApplication::processEvents();
    };
    const auto select = [&](std::initializer_list<int> children) {
        window->Controller()->ClearSelection();
        for (int i : children) window->Controller()->Select(model->GetChild(i));
        window->UpdateCommands();
    };
    const auto bounds = [&](int i) { return model->GetChild(i)->GetRegion().GetBounds(); };

    window->Controller()->ClearSelection();
    window->UpdateCommands();
    for (QAction* a : bar->actions()) EXPECT_FALSE(a->isEnabled()) << a->text().toStdString() << " with none chosen";

    // The rectangle (child 0) and the "Source" block (child 3), which gives the size.
    const CRect rect = bounds(0), source = bounds(3);
    ASSERT_NE(rect.Width(), source.Width());
    ASSERT_NE(rect.Height(), source.Height());
    const struct {
        const char* command;
        bool width, height;  // which of the source's sides the rectangle takes
    } sizes[] = {{"Same Width", true, false}, {"Same Height", false, true}, {"Same Size", true, true}};
    for (const auto& c : sizes) {
        SCOPED_TRACE(c.command);
        select({0, 3});
        ASSERT_TRUE(button(c.command)->isEnabled());
        click(c.command);
        EXPECT_EQ(bounds(0).Width(), c.width ? source.Width() : rect.Width());
        EXPECT_EQ(bounds(0).Height(), c.height ? source.Height() : rect.Height());
        window->Command(ID_EDIT_UNDO);
        EXPECT_EQ(bounds(0), rect);
    }

    // The rectangle, the ellipse and the text, the ellipse moved so that their gaps differ both
    // ways: across, in the order of their centres, the gaps between them become one; down,
    // likewise.
    model->GetChild(1)->Translate(100, 200);
    const auto gaps = [&](bool across) {
        std::vector<CRect> r = {model->GetChild(0)->GetBounds(), model->GetChild(1)->GetBounds(),
                                model->GetChild(2)->GetBounds()};
        std::sort(r.begin(), r.end(), [&](const CRect& a, const CRect& b) {
            return across ? a.left + a.right < b.left + b.right : a.top + a.bottom < b.top + b.bottom;
        });
        return across ? std::pair(r[1].left - r[0].right, r[2].left - r[1].right)
                      : std::pair(r[1].top - r[0].bottom, r[2].top - r[1].bottom);
    };
    for (const char* command : {"Space Across", "Space Down"}) {
        SCOPED_TRACE(command);
        const bool across = std::string(command) == "Space Across";
        auto [first, second] = gaps(across);
        ASSERT_GT(std::abs(first - second), 1) << "the gaps differ before";
        select({0, 1, 2});
        ASSERT_TRUE(button(command)->isEnabled());
        click(command);
        std::tie(first, second) = gaps(across);
        EXPECT_LE(std::abs(first - second), 1) << first << " and " << second;
        window->Command(ID_EDIT_UNDO);
    }
}

// The boxes and dialogs the window opens, answered in turn as the user would; one nobody
// expected is noted and cancelled, so a test never waits on it.
class ModalAnswers {
public:
    using Answer = std::function<void(QWidget*)>;
    ModalAnswers() {
        QObject::connect(&m_poll, &QTimer::timeout, [this] { Poll(); });
        m_poll.start(0);
    }
    void Then(Answer answer) { m_answers.push_back(std::move(answer)); }
    // The button of a message box, noting its text.
    void Press(QMessageBox::StandardButton button) {
        Then([this, button](QWidget* w) {
            auto* box = qobject_cast<QMessageBox*>(w);
            if (!box) return Unlike(w, "a message box");
            texts << box->text();
            box->button(button)->click();
        });
    }
    // A name typed into a file dialog and accepted; an empty name cancels it.
    void Choose(const std::string& name) {
        Then([name](QWidget* w) {
            auto* dialog = qobject_cast<QFileDialog*>(w);
            if (!dialog) return Unlike(w, "a file dialog");
            if (name.empty()) return dialog->reject();
            dialog->selectFile(QString::fromStdString(name));
            static_cast<QDialog*>(dialog)->accept();  // as the Save or Open button does
        });
    }
    bool AllAnswered() const { return m_answers.empty(); }
    void Reset() {
        m_answers.clear();
        texts.clear();
    }

    QStringList texts;       // of the boxes answered
    QStringList unexpected;  // titles of the boxes and dialogs nobody expected

private:
    // A window other than the one expected fails the test and is cancelled.
    static void Unlike(QWidget* w, const char* expected) {
        ADD_FAILURE() << "expected " << expected << ", got " << w->metaObject()->className();
        if (auto* dialog = qobject_cast<QDialog*>(w)) dialog->reject();
    }
    void Poll() {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || modal == m_last) return;
        m_last = modal;
        if (m_answers.empty()) {
            unexpected << modal->windowTitle();
            if (auto* dialog = qobject_cast<QDialog*>(modal)) dialog->reject();
            return;
        }
        Answer answer = std::move(m_answers.front());
        m_answers.pop_front();
        answer(modal);
    }

    QTimer m_poll;
    QPointer<QWidget> m_last;
    std::deque<Answer> m_answers;
};

namespace fs = std::filesystem;

class DemoWindowFiles : public ::testing::Test {
protected:
    static void SetUpTestSuite() { vld::qt::InstallQtScreenDC(); }
    void SetUp() override {
        WriteSample();
        SmartPtr<CODModel> other(new CODModel);
        newDrawing(*other);
        auto* r = new CODRectComponent;
        r->Create(10, 10, 50, 50);
        other->AppendChild(r);
        ASSERT_TRUE(writeModel(*other, otherDrawing));
    }
    void WriteSample() {
        SmartPtr<CODModel> sample(new CODModel);
        buildSample(*sample);
        ASSERT_TRUE(writeModel(*sample, drawing));
    }
    // The window over a file, or over the sample when path is empty.
    std::unique_ptr<DemoWindow> Open(const std::string& path) {
        SmartPtr<CODModel> model;
        std::string error;
        if (path.empty()) {
            model = SmartPtr<CODModel>(new CODModel);
            buildSample(*model);
            model->SetModifiedFlag(FALSE);
        } else {
            model = readModel(path, error);
        }
        EXPECT_TRUE(model) << error;
        auto window = std::make_unique<DemoWindow>(model, path);
        window->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        window->activateWindow();
        QApplication::processEvents();
        return window;
    }
    // Deletes the first component with the Delete key, as the user does.
    static void DeleteFirst(DemoWindow& window) {
        window.Controller()->ClearSelection();
        window.Controller()->Select(window.Model().GetChild(0));
        window.UpdateCommands();
        QTest::keyClick(window.centralWidget(), Qt::Key_Delete);
        QApplication::processEvents();
        window.UpdateCommands();
    }
    static int CountIn(const std::string& path) {
        std::string error;
        SmartPtr<CODModel> model = readModel(path, error);
        EXPECT_TRUE(model) << error;
        return model ? model->GetChildCount() : -1;
    }
    // A key typed into the window, waiting until the boxes it opens have been answered.
    static void Type(DemoWindow& window, QKeyCombination key) {
        // The window's keys reach it while it is the active one, as after a dialog it opened.
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        QTest::keyClick(&window, key.key(), key.keyboardModifiers());
        QApplication::processEvents();
    }

    vld::testing::TempDir dir{"diagram-demo"};
    const std::string drawing = (dir / "drawing.dgm").string();
    const std::string otherDrawing = (dir / "other.dgm").string();
    ModalAnswers answers;
};

// Quitting, starting a new drawing or opening another with an edit not saved asks first: Yes
// saves the edit, No lets it go, Cancel keeps the drawing with its edit.
TEST_F(DemoWindowFiles, AnEditIsNeverDroppedUnasked) {
    enum Leave { Quit, New, OpenOther };
    const struct {
        Leave leave;
        QKeyCombination key;
    } ways[] = {{Quit, Qt::CTRL | Qt::Key_Q}, {New, Qt::CTRL | Qt::Key_N}, {OpenOther, Qt::CTRL | Qt::Key_O}};
    const int saved = CountIn(drawing);
    ASSERT_GT(saved, 1);
    for (const auto& way : ways) {
        for (const QMessageBox::StandardButton button : {QMessageBox::Yes, QMessageBox::No, QMessageBox::Cancel}) {
            SCOPED_TRACE(testing::Message() << "leaving by " << way.leave << ", answering " << button);
            WriteSample();
            auto window = Open(drawing);
            EXPECT_EQ(window->windowTitle().toStdString(), "Diagram demo - drawing.dgm[*]");
            EXPECT_FALSE(window->isWindowModified());
            DeleteFirst(*window);
            ASSERT_EQ(window->Model().GetChildCount(), saved - 1);
            EXPECT_TRUE(window->isWindowModified()) << "the title shows the change";

            answers.Press(button);
            const bool goes = button != QMessageBox::Cancel;
            if (goes && way.leave == OpenOther) answers.Choose(otherDrawing);
            Type(*window, way.key);
            EXPECT_TRUE(answers.AllAnswered());
            EXPECT_EQ(answers.texts.join(" | ").toStdString(), "Save changes to drawing.dgm?");
            answers.Reset();
            EXPECT_EQ(CountIn(drawing), button == QMessageBox::Yes ? saved - 1 : saved);
            if (!goes) {
                EXPECT_TRUE(window->isVisible());
                EXPECT_EQ(window->Model().GetChildCount(), saved - 1);
                EXPECT_TRUE(window->isWindowModified());
            } else if (way.leave == Quit) {
                EXPECT_FALSE(window->isVisible());
            } else if (way.leave == New) {
                EXPECT_EQ(window->Model().GetChildCount(), 0);
                EXPECT_EQ(window->windowTitle().toStdString(), "Diagram demo - untitled[*]");
                EXPECT_FALSE(window->isWindowModified());
            } else {
                EXPECT_EQ(window->Path(), otherDrawing);
                EXPECT_EQ(window->Model().GetChildCount(), 1);
                EXPECT_EQ(window->windowTitle().toStdString(), "Diagram demo - other.dgm[*]");
                EXPECT_FALSE(window->isWindowModified());
            }
        }
    }
    EXPECT_EQ(answers.unexpected.join(" | ").toStdString(), "");
}

// An unchanged drawing goes without a question; a new drawing's edits still ask.
TEST_F(DemoWindowFiles, OnlyAChangedDrawingAsks) {
    auto window = Open(drawing);
    Type(*window, Qt::CTRL | Qt::Key_Q);
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(answers.unexpected.join(" | ").toStdString(), "");
}

// Save gives an untitled drawing the name the user types, with the drawings' extension, and the
// title follows; a saved drawing saves to its file without asking again.
TEST_F(DemoWindowFiles, SaveAddsTheExtensionAndTheTitleFollows) {
    auto window = Open({});
    EXPECT_EQ(window->windowTitle().toStdString(), "Diagram demo - sample[*]");
    const int count = window->Model().GetChildCount();

    answers.Choose("");  // cancelled: nothing written, still untitled
    Type(*window, Qt::CTRL | Qt::Key_S);
    EXPECT_TRUE(window->Path().empty());

    answers.Choose((dir / "mine").string());
    Type(*window, Qt::CTRL | Qt::Key_S);
    EXPECT_TRUE(answers.AllAnswered());
    const std::string mine = (dir / "mine.dgm").string();
    EXPECT_EQ(window->Path(), mine);
    EXPECT_FALSE(fs::exists(dir / "mine"));
    EXPECT_EQ(CountIn(mine), count);
    EXPECT_EQ(window->windowTitle().toStdString(), "Diagram demo - mine.dgm[*]");
    EXPECT_FALSE(window->isWindowModified());

    DeleteFirst(*window);
    EXPECT_TRUE(window->isWindowModified());
    Type(*window, Qt::CTRL | Qt::Key_S);
    EXPECT_EQ(CountIn(mine), count - 1);
    EXPECT_FALSE(window->isWindowModified());
    EXPECT_EQ(answers.unexpected.join(" | ").toStdString(), "");
}

// Every file dialog of the window lists a folder without reading its files (a read of a special
// file under /proc never ends, and the dialog with it).
TEST_F(DemoWindowFiles, TheFileDialogsNameTypesWithoutReadingFiles) {
    const struct {
        const char* command;
        std::function<void(DemoWindow&)> run;
    } commands[] = {
        {"Open", [](DemoWindow& w) { Type(w, Qt::CTRL | Qt::Key_O); }},
        {"Save", [](DemoWindow& w) { Type(w, Qt::CTRL | Qt::Key_S); }},
        {"Print to PDF",
         [](DemoWindow& w) {
             for (QAction* action : w.findChildren<QAction*>())
                 if (action->text() == QStringLiteral("&Print to PDF...")) action->trigger();
         }},
    };
    auto window = Open({});
    for (const auto& command : commands) {
        SCOPED_TRACE(command.command);
        std::string faults = "no file dialog opened\n";
        answers.Then([&faults](QWidget* w) {
            if (auto* dialog = qobject_cast<QFileDialog*>(w)) faults = vld::testing::quietIconsFaults(dialog->iconProvider());
            if (auto* dialog = qobject_cast<QDialog*>(w)) dialog->reject();
        });
        command.run(*window);
        EXPECT_TRUE(answers.AllAnswered());
        EXPECT_EQ(faults, "");
    }
    EXPECT_EQ(answers.unexpected.join(" | ").toStdString(), "");
}

// Whatever stands at the path opened (a folder, a pipe with no writer, a device, a file larger
// than the demo reads, one whose read fails, one it may not read) is refused with the reason in
// the demo's box, at once, and the drawing shown stays.
TEST_F(DemoWindowFiles, OpenRefusesWhatIsNotAReadableDrawingWithTheReason) {
    auto window = Open(drawing);
    const int count = window->Model().GetChildCount();
    const QString title = window->windowTitle();
    std::size_t n = 0;
    for (const vld::testing::NotAFile& row : vld::testing::NotAFileRows()) {
        SCOPED_TRACE(row.what);
        const fs::path path = dir / ("bad-" + std::to_string(n++) + ".dgm");
        row.make(path);
        answers.Reset();
        // The path as typed, taken whatever it names: the dialog of another platform checks less.
        answers.Then([path](QWidget* w) {
            auto* dialog = qobject_cast<QFileDialog*>(w);
            if (!dialog) return;
            dialog->selectFile(QString::fromStdString(path.string()));
            dialog->QDialog::accept();
        });
        answers.Press(QMessageBox::Ok);
        Type(*window, Qt::CTRL | Qt::Key_O);
        EXPECT_TRUE(answers.AllAnswered());
        EXPECT_EQ(answers.texts.join(" | ").toStdString(), "Cannot open " + path.string() + ": " + row.why);
        EXPECT_EQ(window->Model().GetChildCount(), count);
        EXPECT_EQ(window->windowTitle(), title);
    }
    EXPECT_EQ(answers.unexpected.join(" | ").toStdString(), "");
}

// Yes to the question on an untitled drawing asks for its name; cancelling that keeps the
// drawing with its edit.
TEST_F(DemoWindowFiles, QuittingStopsWhenTheSaveIsCancelled) {
    auto window = Open({});
    DeleteFirst(*window);
    answers.Press(QMessageBox::Yes);
    answers.Choose("");
    Type(*window, Qt::CTRL | Qt::Key_Q);
    EXPECT_TRUE(answers.AllAnswered());
    EXPECT_EQ(answers.texts.join(" | ").toStdString(), "Save changes to sample?");
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(window->isWindowModified());
    EXPECT_EQ(answers.unexpected.join(" | ").toStdString(), "");
}

// An idle window sleeps: the mark of changes in its title is set when the drawing's state
// changes, not on every turn of the event loop (each setting rewrites the title, whose answer
// from the window system wakes the loop again).
TEST_F(DemoWindowFiles, TheTitlesMarkChangesOnlyWithTheDrawing) {
    auto window = Open(drawing);
    struct Marks : QObject {
        int set = 0;
        bool eventFilter(QObject*, QEvent* event) override {
            if (event->type() == QEvent::ModifiedChange) ++set;
            return false;
        }
    } marks;
    window->installEventFilter(&marks);
    int turns = 0;
    QObject::connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::aboutToBlock, &marks,
                     [&turns] { ++turns; });
    // Turns of the loop with nothing to do between them but a timer's ticks.
    const auto idle = [&turns] {
        const int before = turns;
        QEventLoop loop;
        QTimer tick;
        int ticks = 0;
        QObject::connect(&tick, &QTimer::timeout, [&] {
            if (++ticks == 5) loop.quit();
        });
        tick.start(5);
        loop.exec();
        return turns - before;
    };

    EXPECT_GE(idle(), 5);
    EXPECT_EQ(marks.set, 0);
    EXPECT_FALSE(window->isWindowModified());

    DeleteFirst(*window);
    EXPECT_GE(idle(), 5);
    EXPECT_EQ(marks.set, 1) << "once, as the drawing changed";
    EXPECT_TRUE(window->isWindowModified());
    EXPECT_EQ(window->windowTitle().toStdString(), "Diagram demo - drawing.dgm[*]");
}

// What a command that writes a file the user chose says: the text of the box it showed, empty
// when none. The command queues its answers: the box of a failed write is answered with OK.
QString Told(ModalAnswers& answers, const std::function<void()>& command) {
    command();
    QApplication::processEvents();
    // A file dialog's question to replace the file is the dialog's, not the command's.
    QString told;
    for (const QString& text : answers.texts)
        if (!text.endsWith(QStringLiteral("already exists.\nDo you want to replace it?"))) told = text;
    answers.Reset();
    return told;
}

void Trigger(DemoWindow& window, const QString& text) {
    for (QAction* action : window.findChildren<QAction*>())
        if (action->text().startsWith(text)) return action->trigger();
    ADD_FAILURE() << "no command " << text.toStdString();
}

// A link planted at the new file's name, a leftover of a crashed save, a full disk, a drawing
// that is a link: the old drawing and any file a link names keep their bytes and modes, and a
// failed save says the system's reason and keeps the edit.
TEST_F(DemoWindowFiles, ASaveNeverWritesThroughWhatStandsBesideTheFile) {
    vld::testing::CheckSaverCases("doc.dgm", vld::testing::slurp(drawing), [&](const fs::path& target) {
        auto window = Open(target.string());
        DeleteFirst(*window);
        const QString told = Told(answers, [&] {
            answers.Press(QMessageBox::Ok);
            Type(*window, Qt::CTRL | Qt::Key_S);
        });
        if (!told.isEmpty()) {
            EXPECT_EQ(told.toStdString(),
                      "Cannot write " + target.string() + "\nThe file could not be written: File too large.");
            EXPECT_TRUE(window->isWindowModified()) << "the edit is kept";
        }
        return told.isEmpty() && !window->isWindowModified();
    });
    EXPECT_EQ(answers.unexpected.join(" | ").toStdString(), "");
}

// Printing to PDF and exporting the picture (as a bitmap or a metafile) replace the file the
// user chose only once it is whole: through a link planted beside it, on a full disk or in a
// folder that takes no files, a failure says why and the old file keeps its bytes.
TEST_F(DemoWindowFiles, PrintsAndExportsAreToldWhenTheyFailAndLoseNothing) {
    struct Way {
        const char* what;
        const char* name;
        int filter;            // the export's file type; 0 for the print
        std::string failure;   // the box's text before the path
    };
    const Way ways[] = {
        {"Print to PDF", "doc.pdf", 0, "Cannot print to "},
        {"Export As a bitmap", "doc.bmp", 1, "The picture could not be exported to "},
        {"Export As a metafile", "doc.emf", 2, "The picture could not be exported to "},
    };
    // Runs the command onto the target, answering its file dialog.
    const auto run = [this](DemoWindow& window, const Way& way, const fs::path& target) {
        const bool exists = fs::exists(fs::symlink_status(target));
        return Told(answers, [&] {
            const int filter = way.filter;
            answers.Then([target, filter](QWidget* w) {
                auto* dialog = qobject_cast<QFileDialog*>(w);
                if (!dialog) return;
                if (filter > 0) dialog->selectNameFilter(dialog->nameFilters().value(filter - 1));
                dialog->selectFile(QString::fromStdString(target.string()));
                // Accepted once this answer returns: the question to replace the file it opens
                // is answered in its turn.
                QTimer::singleShot(0, dialog, [dialog] { static_cast<QDialog*>(dialog)->accept(); });
            });
            if (exists) answers.Press(QMessageBox::Yes);  // replace it
            answers.Press(QMessageBox::Ok);
            if (filter == 0) Trigger(window, QStringLiteral("&Print to PDF"));
            else window.Command(ID_OD_EXPORT);
        });
    };
    for (const Way& way : ways) {
        SCOPED_TRACE(way.what);
        vld::testing::CheckSaverCases(way.name, "last week's picture", [&](const fs::path& target) {
            auto window = Open(drawing);
            const QString told = run(*window, way, target);
            if (!told.isEmpty())
                EXPECT_EQ(told.toStdString(), way.failure + target.string() + "\nThe file could not be written: File too large.");
            return told.isEmpty();
        });
        // A folder that takes no files: told, nothing written.
        auto window = Open(drawing);
        const fs::path target = fs::path("/proc") / way.name;
        const std::string told = run(*window, way, target).toStdString();
        EXPECT_EQ(told.rfind(way.failure + target.string() + "\nThe file could not be created: ", 0), 0u) << told;
        EXPECT_FALSE(fs::exists(target));
    }
    EXPECT_EQ(answers.unexpected.join(" | ").toStdString(), "");
}

// A print or an export onto the drawing's own file (by its name or through a link to it) is
// refused with the reason: only Save replaces the drawing, which keeps its bytes.
TEST_F(DemoWindowFiles, PrintsAndExportsNeverReplaceTheDrawingOpenInTheWindow) {
    const struct {
        const char* what;
        int filter;           // the export's file type; 0 for the print
        std::string failure;  // the box's text before the path
    } ways[] = {
        {"Print to PDF", 0, "Cannot print to "},
        {"Export As a bitmap", 1, "The picture could not be exported to "},
        {"Export As a metafile", 2, "The picture could not be exported to "},
    };
    const fs::path link = dir / "link.dgm";
    fs::create_symlink(drawing, link);
    const std::string bytes = vld::testing::slurp(drawing);
    for (const auto& way : ways) {
        for (const fs::path& target : {fs::path(drawing), link}) {
            SCOPED_TRACE(std::string(way.what) + " onto " + target.string());
            auto window = Open(drawing);
            const int filter = way.filter;
            const QString told = Told(answers, [&] {
                answers.Then([target, filter](QWidget* w) {
                    auto* dialog = qobject_cast<QFileDialog*>(w);
                    if (!dialog) return;
                    if (filter > 0) dialog->selectNameFilter(dialog->nameFilters().value(filter - 1));
                    dialog->selectFile(QString::fromStdString(target.string()));
                    QTimer::singleShot(0, dialog, [dialog] { static_cast<QDialog*>(dialog)->accept(); });
                });
                answers.Press(QMessageBox::Yes);  // replace it, says the file dialog's question
                answers.Press(QMessageBox::Ok);
                if (filter == 0)
                    Trigger(*window, QStringLiteral("&Print to PDF"));
                else
                    window->Command(ID_OD_EXPORT);
            });
            EXPECT_EQ(told.toStdString(),
                      way.failure + target.string() + "\nIt is the drawing open in this window.");
            EXPECT_TRUE(vld::testing::slurp(drawing) == bytes) << "the drawing keeps its bytes";
            EXPECT_TRUE(fs::is_symlink(link));
        }
    }
    EXPECT_EQ(answers.unexpected.join(" | ").toStdString(), "");
}

// Tools > Image asks for a picture and arms the tool; the next click places it.
TEST_F(DemoWindowFiles, TheImageToolAsksForAPictureAndPlacesIt) {
    auto window = Open(drawing);
    const fs::path picture = dir / "picture.bmp";
    QImage image(24, 16, QImage::Format_RGB32);
    image.fill(Qt::blue);
    ASSERT_TRUE(image.save(QString::fromStdString(picture.string()), "BMP"));
    const int before = window->Model().GetChildCount();
    answers.Choose(picture.string());
    Trigger(*window, QStringLiteral("&Image"));
    QApplication::processEvents();
    EXPECT_TRUE(answers.AllAnswered()) << "a file dialog was shown";
    ASSERT_EQ(window->Controller()->GetState(), CODController::ImageTool);
    ASSERT_NE(window->Controller()->GetPendingComponent(), nullptr);
    QWidget* canvas = window->centralWidget();
    QTest::mouseClick(canvas, Qt::LeftButton, {}, QPoint(canvas->width() / 2, canvas->height() / 2));
    QApplication::processEvents();
    EXPECT_EQ(window->Controller()->GetState(), CODController::Idle);
    ASSERT_EQ(window->Model().GetChildCount(), before + 1);
    EXPECT_STREQ(window->Model().GetChild(before)->GetRuntimeClass()->m_lpszClassName, "CODImageComponent");
    EXPECT_EQ(answers.unexpected.join(" | ").toStdString(), "");
}

// Export As with the bitmap type shown and a name typed with a metafile's extension writes a
// metafile, and the other way round.
TEST_F(DemoWindowFiles, ExportAsTakesTheFormatTheTypedExtensionNames) {
    struct Case {
        const char* name;
        int shown;  // the type the list shows: 1 bitmap, 2 metafile
        bool metafile;
    };
    const Case cases[] = {{"typed.emf", 1, true}, {"typed.bmp", 2, false}, {"typed.EMF", 1, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto window = Open(drawing);
        const fs::path target = dir / c.name;
        fs::remove(target);
        const int shown = c.shown;
        answers.Then([target, shown](QWidget* w) {
            auto* dialog = qobject_cast<QFileDialog*>(w);
            if (!dialog) return;
            dialog->selectNameFilter(dialog->nameFilters().value(shown - 1));
            dialog->selectFile(QString::fromStdString(target.string()));
            QTimer::singleShot(0, dialog, [dialog] { static_cast<QDialog*>(dialog)->accept(); });
        });
        EXPECT_EQ(Told(answers, [&] { window->Command(ID_OD_EXPORT); }).toStdString(), "");
        const std::string bytes = vld::testing::slurp(target);
        ASSERT_GE(bytes.size(), 44u);
        const bool emf =
            bytes.compare(0, 4, std::string("\x01\0\0\0", 4)) == 0 && bytes.compare(40, 4, " EMF") == 0;
        EXPECT_EQ(emf, c.metafile);
        EXPECT_EQ(bytes.compare(0, 2, "BM") == 0, !c.metafile);
    }
    EXPECT_EQ(answers.unexpected.join(" | ").toStdString(), "");
}

}  // namespace
