// The demo's window as its user drives it: keys typed into the canvas, the Edit menu, and the
// files its drawings live in.
#include <gtest/gtest.h>

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QEventLoop>
#include <QFileDialog>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <deque>
#include <functional>

#include "demo_window.h"
#include "vld/not_a_file.h"
#include "vld/quiet_icons_check.h"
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

}  // namespace
