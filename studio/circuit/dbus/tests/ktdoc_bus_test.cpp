// Circuit documents driven by host programs on the bus: a host cannot replace the user's
// circuit, cannot close a document under one of its own commands, and its paths reach the file
// system as it sent them.
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bus_fixture.h"
#include "vld/circuit/ktdoc.h"
#include "vld/msgbox.h"
#include "vld/testing.h"

namespace fs = std::filesystem;

namespace {

// The studio's documents as the studio's frame keeps them: closing one deletes it.
class OwningFrame : public IKTMainFrame {
public:
    bool IsMakerMode() const override { return true; }
    bool IsEmbedObjectFile() const override { return false; }
    bool IsOpticalInterface() const override { return false; }
    fs::path GetComponentFolder() const override { return {}; }
    const CmpSpec* GetCmpSpec(int) const override { return nullptr; }
    bool IsSaveBlocked() const override { return false; }
    bool IsNewBlocked() const override { return false; }
    CKTDoc* GetHostDocument() const override { return nullptr; }
    void SetHostDocument(CKTDoc*) override {}
    CKTDoc* GetActiveDocument() const override { return docs.empty() ? nullptr : docs.front().get(); }
    std::vector<CKTDoc*> GetDocuments() const override {
        std::vector<CKTDoc*> out;
        for (const auto& d : docs)
            out.push_back(d.get());
        return out;
    }
    void OnDocumentClosing(CKTDoc*) override {}
    void CloseDocument(CKTDoc* doc) override {
        std::erase_if(docs, [&](const std::unique_ptr<CKTDoc>& d) { return d.get() == doc; });
    }
    bool HasMainWindow() const override { return true; }
    bool IsShuttingDown() const override { return false; }
    void SetShuttingDown() override {}
    void CloseWithoutPrompt() override {}
    void PostHostMessage(long, UINT, long, long) override {}
    void SaveApplicationStyle() override {}
    std::optional<CString> PromptCircuitFileName(const CString&, bool) override { return std::nullopt; }
    std::optional<CString> PromptMacroFileName() override { return std::nullopt; }
    IKTBuildOutput* GetBuildOutput() override { return nullptr; }

    std::vector<std::unique_ptr<CKTDoc>> docs;
};

// Boxes are answered by the test; while one is open, what the test gives it runs inside it, as
// a real box's event loop serves whatever arrives meanwhile.
class ScopedBoxes {
public:
    explicit ScopedBoxes(std::function<void(const std::string&)> whileOpen) {
        vld::ui::setMessageBoxPresenter([this, whileOpen](const std::string& text, const std::string&, unsigned) {
            texts.push_back(text);
            if (whileOpen)
                whileOpen(text);
            return int(vld::ui::IDOK);
        });
    }
    ~ScopedBoxes() { vld::ui::setMessageBoxPresenter({}); }
    ScopedBoxes(const ScopedBoxes&) = delete;
    ScopedBoxes& operator=(const ScopedBoxes&) = delete;
    std::vector<std::string> texts;
};

class KTDocBusTest : public BusTest {
protected:
    void SetUp() override {
        BusTest::SetUp();
        KTSetMainFrame(&frame);
        window.visible = true;
    }
    void TearDown() override {
        frame.docs.clear();
        KTSetMainFrame(nullptr);
        BusTest::TearDown();
    }

    // A new circuit under a path of the test's folder, registered on the bus as it is made.
    CKTDoc& NewCircuit(const std::string& leaf) {
        auto doc = std::make_unique<CKTDoc>();
        EXPECT_TRUE(doc->OnNewDocument());
        doc->SetPathName((dir / leaf).string().c_str());
        frame.docs.push_back(std::move(doc));
        return *frame.docs.back();
    }

    // Waits (bounded) until the call has its answer, serving the studio meanwhile.
    static QDBusMessage Answer(const QDBusPendingCall& call) {
        QDeadlineTimer deadline(20000);
        while (!call.isFinished() && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        EXPECT_TRUE(call.isFinished());
        return call.reply();
    }

    // A call from a second host program on a connection of its own.
    QDBusPendingCall SecondHost(const QString& path, const char* member, const QList<QVariant>& args) {
        QDBusMessage m = QDBusMessage::createMethodCall(studio.baseService(), path,
                                                        QLatin1String(kDocumentInterface), QLatin1String(member));
        m.setArguments(args);
        return second.asyncCall(m, 20000);
    }

    vld::testing::TempDir dir{"ktdoc-bus"};
    OwningFrame frame;
    FakeStudioWindow window;
    ScopedStudioWindow installed{&window};
    QString secondName = ConnectionName("second");
    QDBusConnection second = QDBusConnection::connectToBus(QDBusConnection::SessionBus, secondName);
};

TEST_F(KTDocBusTest, LoadAppNeverReplacesTheCircuit) {
    {
        // Another circuit, saved: what the host asks to load.
        CKTDoc other;
        ASSERT_TRUE(other.OnNewDocument());
        ASSERT_TRUE(other.OnSaveDocument((dir / "other.ktx").string().c_str()));
    }
    CKTDoc& doc = NewCircuit("mine.ktx");
    doc.SetModifiedFlag(TRUE);
    const QString path = bus->PathOf(&doc);
    const QDBusMessage r = CallDoc(path, "LoadApp", {QString::fromStdString((dir / "other.ktx").string())});
    ASSERT_EQ(r.type(), QDBusMessage::ReplyMessage) << r.errorMessage().toStdString();
    EXPECT_EQ(r.arguments(), QList<QVariant>{0});
    EXPECT_EQ(CallDoc(path, "IsAppDirty").arguments(), QList<QVariant>{true});
    EXPECT_EQ(doc.GetPathName(), (dir / "mine.ktx").string());
}

// A second host closes the document, or the studio, while the first host's SaveApp waits in
// its box: the close is refused and said so, and the save goes on with its document.
TEST_F(KTDocBusTest, NoCloseWhileTheDocumentsCommandWaitsInABox) {
    ASSERT_TRUE(second.isConnected());
    struct Case {
        const char* member;
        QList<QVariant> args;
    };
    const Case cases[] = {
        {"CloseDoc", {QString()}},
        {"CloseDoc", {QStringLiteral("a.khx")}},
        {"CloseApp", {false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.member + (" " + c.args.value(0).toString().toStdString()));
        fs::remove_all(dir / "KHOCircuits");
        frame.docs.clear();
        window.posted.clear();
        CKTDoc& doc = NewCircuit("a.khx");
        const QString path = bus->PathOf(&doc);
        QDBusMessage closeReply;
        ScopedBoxes boxes([&](const std::string&) { closeReply = Answer(SecondHost(path, c.member, c.args)); });

        const QDBusMessage saved = Answer(host.asyncCall(
            QDBusMessage::createMethodCall(studio.baseService(), path, QLatin1String(kDocumentInterface),
                                           QStringLiteral("SaveApp"))
            << QString::fromStdString((dir / "x").string())));
        ASSERT_EQ(boxes.texts.size(), 1u);
        EXPECT_EQ(boxes.texts[0], "File format changed.\nThe file extension will be changed to .ktx");
        EXPECT_EQ(closeReply.errorName(), QLatin1String(kBusyError));
        EXPECT_NE(closeReply.errorMessage().indexOf(QLatin1String(c.member)), -1);
        ASSERT_EQ(saved.type(), QDBusMessage::ReplyMessage) << saved.errorMessage().toStdString();
        EXPECT_EQ(saved.arguments(), QList<QVariant>{0});
        ASSERT_EQ(frame.docs.size(), 1u);
        EXPECT_EQ(frame.docs[0]->GetPathName(), (dir / "KHOCircuits" / "a.ktx").string());
        EXPECT_TRUE(fs::is_regular_file(dir / "KHOCircuits" / "a.ktx"));
        EXPECT_TRUE(window.posted.empty()) << "the studio was told to close";

        // Once the save has answered, the same call is done.
        const QDBusMessage later = Answer(SecondHost(path, c.member, c.args));
        EXPECT_EQ(later.type(), QDBusMessage::ReplyMessage) << later.errorMessage().toStdString();
    }
}

// A path from the bus names the file system's folders as the host wrote them.
TEST_F(KTDocBusTest, PathsReachTheFileSystemAsSent) {
    for (const char* folder : {"tr\xC3\xA9" "e", "\xF0\x9F\x92\x80", "plain"}) {
        SCOPED_TRACE(folder);
        frame.docs.clear();
        CKTDoc& doc = NewCircuit("a.ktx");
        doc.SetModifiedFlag(TRUE);
        const fs::path target = dir / folder;
        fs::create_directories(target);
        const QString sent = QString::fromUtf8((target / "x").string());
        const QDBusMessage r = CallDoc(bus->PathOf(&doc), "SaveApp", {sent});
        ASSERT_EQ(r.type(), QDBusMessage::ReplyMessage) << r.errorMessage().toStdString();
        EXPECT_TRUE(fs::is_regular_file(target / "KHOCircuits" / "a.ktx"));
        EXPECT_EQ(doc.GetPathName(), (target / "KHOCircuits" / "a.ktx").string());
        EXPECT_EQ(CallDoc(bus->PathOf(&doc), "SetProjectPath", {sent}).arguments(), QList<QVariant>{true});
        EXPECT_EQ(doc.GetProjectPath().str(), (target / "x").string());
    }
    std::vector<std::string> made;
    for (const auto& e : fs::directory_iterator(dir.path()))
        made.push_back(e.path().filename().string());
    std::sort(made.begin(), made.end());
    EXPECT_EQ(made, (std::vector<std::string>{"plain", "tr\xC3\xA9" "e", "\xF0\x9F\x92\x80"}));

    // A document's title is its file's name: closing it by that name finds it.
    frame.docs.clear();
    CKTDoc& named = NewCircuit("\xF0\x9F\x92\x80.ktx");
    NewCircuit("other.ktx");
    const QDBusMessage closed = CallDoc(bus->PathOf(&named), "CloseDoc", {QStringLiteral("\U0001F480.ktx")});
    ASSERT_EQ(closed.type(), QDBusMessage::ReplyMessage) << closed.errorMessage().toStdString();
    ASSERT_EQ(frame.docs.size(), 1u);
    EXPECT_EQ(frame.docs[0]->GetPathName(), (dir / "other.ktx").string());
}

// A host names a document as its file, or the new document, is named: the mark of unsaved
// changes the studio adds to the title is no part of it. A document changed, moved or never
// saved closes by that name, with or without the mark in the name sent; a name that finds
// nothing closes nothing, and the next call closes what it names.
TEST_F(KTDocBusTest, CloseDocFindsADocumentByItsTitleWithoutTheMark) {
    struct Case {
        const char* title;
        std::vector<std::string> left;  // the titles still open, without their marks
    };
    const Case cases[] = {
        {"a.ktx", {"b.ktx", "c.ktx", "Untitled2", "Untitled2"}},
        {" b.ktx ", {"a.ktx", "c.ktx", "Untitled2", "Untitled2"}},
        {"c.ktx", {"a.ktx", "b.ktx", "Untitled2", "Untitled2"}},
        // The changed one and the unchanged one alike.
        {"Untitled2", {"a.ktx", "b.ktx", "c.ktx"}},
        {"a.ktx*", {"b.ktx", "c.ktx", "Untitled2", "Untitled2"}},
        {"A.ktx", {"a.ktx", "b.ktx", "c.ktx", "Untitled2", "Untitled2"}},
        {"*", {"a.ktx", "b.ktx", "c.ktx", "Untitled2", "Untitled2"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        frame.docs.clear();
        NewCircuit("a.ktx").SetModifiedFlag(TRUE);  // a change of the circuit
        NewCircuit("b.ktx").SetChangedMark(TRUE);   // a move
        NewCircuit("c.ktx");
        for (const bool changed : {true, false}) {
            auto doc = std::make_unique<CKTDoc>();
            ASSERT_TRUE(doc->OnNewDocument());
            doc->SetTitle("Untitled2");
            frame.docs.push_back(std::move(doc));
            if (changed)
                frame.docs.back()->SetModifiedFlag(TRUE);
        }
        ASSERT_EQ(frame.docs[0]->GetTitle(), CString("a.ktx*"));
        ASSERT_EQ(frame.docs[1]->GetTitle(), CString("b.ktx*"));
        ASSERT_EQ(frame.docs[3]->GetTitle(), CString("Untitled2*"));
        const QString path = bus->PathOf(frame.docs[2].get());
        const QDBusMessage r = CallDoc(path, "CloseDoc", {QString::fromLatin1(c.title)});
        ASSERT_EQ(r.type(), QDBusMessage::ReplyMessage) << r.errorMessage().toStdString();
        EXPECT_EQ(r.arguments(), QList<QVariant>{0});
        std::vector<std::string> left;
        for (const auto& d : frame.docs) {
            std::string t = d->GetTitle().str();
            if (d->NeedsSaving() && !t.empty() && t.back() == '*')
                t.pop_back();
            left.push_back(t);
        }
        EXPECT_EQ(left, c.left);
        // The next call, on a document still open, closes what it names.
        if (frame.docs.size() != 5)
            continue;
        const QDBusMessage next = CallDoc(path, "CloseDoc", {QStringLiteral("a.ktx")});
        ASSERT_EQ(next.type(), QDBusMessage::ReplyMessage) << next.errorMessage().toStdString();
        EXPECT_EQ(frame.docs.size(), 4u);
    }
}

}  // namespace
