// The circuit document's automation overrides: saving every document into the host's folder,
// closing documents by title, and the dirty and read-only state across the studio.
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "fake_studio_window.h"
#include "vld/circuit/ktdoc.h"
#include "vld/circuit/testing/doc_fakes.h"
#include "vld/testing.h"

namespace fs = std::filesystem;

namespace {

// The studio's documents and the close requests the frame received.
class FakeFrame : public IKTMainFrame {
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
    CKTDoc* GetActiveDocument() const override { return docs.empty() ? nullptr : docs.front(); }
    std::vector<CKTDoc*> GetDocuments() const override { return docs; }
    void OnDocumentClosing(CKTDoc*) override {}
    void CloseDocument(CKTDoc* doc) override {
        closed.push_back(doc);
        docs.erase(std::remove(docs.begin(), docs.end(), doc), docs.end());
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

    std::vector<CKTDoc*> docs, closed;
};

// A document that records where it is saved instead of writing.
class SavingDoc : public CKTDoc {
public:
    BOOL DoSave(const CString& path, BOOL replace) override {
        saves.push_back(path.str());
        if (replace)
            SetPathName(path);
        return TRUE;
    }
    std::vector<std::string> saves;
};

struct Notice {
    UINT message;
    LONG wParam, lParam;
    bool operator==(const Notice&) const = default;
};

class HostLink : public IHostLink {
public:
    bool HostWindowExists() const override { return true; }
    void PostToHost(UINT message, LONG wParam, LONG lParam) override { notices.push_back({message, wParam, lParam}); }
    std::vector<Notice> notices;
};

class KTDocAutomationTest : public ::testing::Test {
protected:
    KTDocAutomationTest() { KTSetMainFrame(&frame); }
    ~KTDocAutomationTest() override { KTSetMainFrame(nullptr); }

    SavingDoc& AddDoc(const std::string& pathOrTitle) {
        owned.push_back(std::make_unique<SavingDoc>());
        SavingDoc& doc = *owned.back();
        doc.SetPathName(pathOrTitle.c_str());
        frame.docs.push_back(&doc);
        return doc;
    }

    FakeFrame frame;
    FakeStudioWindow window;
    ScopedStudioWindow installed{&window};
    std::vector<std::unique_ptr<SavingDoc>> owned;
};

TEST_F(KTDocAutomationTest, SaveAppSavesEveryDocumentIntoTheHostsFolder) {
    vld::testing::TempDir dir("ktdoc-saveapp");
    const fs::path target = dir / "KHOCircuits";
    for (const char* sep : {"/", "\\"}) {
        SCOPED_TRACE(sep);
        owned.clear();
        frame.docs.clear();
        fs::remove_all(target);
        fs::create_directories(dir / "work");
        SavingDoc& a = AddDoc((dir / "work" / "a.khx").string());
        SavingDoc& b = AddDoc((dir / "work" / "b.ktx").string());
        b.SetModifiedFlag(TRUE);
        SavingDoc& m = AddDoc((dir / "work" / "m.khm").string());
        SavingDoc& same = AddDoc((target / "c.khx").string());  // already there and unmodified

        EXPECT_EQ(a.SaveApp((dir.path().string() + sep + "x").c_str()), 0);
        EXPECT_EQ(a.saves, std::vector<std::string>{(target / "a.khx").string()});
        EXPECT_EQ(a.GetPathName(), (target / "a.khx").string());
        EXPECT_EQ(b.saves, std::vector<std::string>{(target / "b.ktx").string()});
        // A macro file keeps its own place: it runs its own Save.
        EXPECT_EQ(m.saves, std::vector<std::string>{(dir / "work" / "m.khm").string()});
        EXPECT_TRUE(same.saves.empty());
        EXPECT_TRUE(fs::is_directory(target));
    }
}

TEST_F(KTDocAutomationTest, SaveAppWithoutAFolderOrOnAReadOnlyFile) {
    vld::testing::TempDir dir("ktdoc-saveapp-ro");
    const fs::path locked = dir / "locked.khx";
    vld::testing::writeFile(locked, "x");
    fs::permissions(locked, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    SavingDoc& a = AddDoc((dir / "a.khx").string());
    SavingDoc& ro = AddDoc(locked.string());
    HostLink link;
    a.SetHostLink(&link);
    a.SetAppID(7);
    a.SetServerWndHandle(0x77);
    a.SetAppMode(1);

    EXPECT_EQ(a.SaveApp((dir.path().string() + "/x").c_str()), 0);
    EXPECT_EQ(a.saves.size(), 1u);
    EXPECT_TRUE(ro.saves.empty());  // its own Save turns into Save As, here cancelled
    EXPECT_EQ(link.notices, std::vector<Notice>({{1028, 7, 0}}));
    EXPECT_NE(window.log.find("topmost;"), std::string::npos);

    // With no separator there is no target folder: every document runs its own Save.
    link.notices.clear();
    a.saves.clear();
    fs::permissions(locked, fs::perms::owner_all);
    EXPECT_EQ(a.SaveApp("plain"), 0);
    EXPECT_EQ(a.saves, std::vector<std::string>{a.GetPathName().str()});  // where the first call put it
    EXPECT_EQ(ro.saves, std::vector<std::string>{locked.string()});  // writable again: saved in place
    EXPECT_TRUE(link.notices.empty());
    a.SetHostLink(nullptr);
}

// A document never saved has no file name of its own: it is saved under its title, and the
// next SaveApp finds it where the first put it.
TEST_F(KTDocAutomationTest, SaveAppOfANeverSavedDocumentUsesItsTitle) {
    vld::testing::TempDir dir("ktdoc-saveapp-new");
    const fs::path target = dir / "KHOCircuits";
    fs::create_directories(target);
    // The studio's circuit extension, as the frame's settings choose it.
    const std::string ext = CKTDoc::GetCircuitExtension().str();
    const auto in = [&](const std::string& name) { return (target / (name + ext)).string(); };
    vld::testing::writeFile(in("Untitled2"), "x");
    struct Case {
        const char* title;
        std::deque<int> answers;
        std::vector<std::string> saves;
        std::vector<std::string> told;
    };
    const std::string exists = in("Untitled2") + " already exists.\nDo you want to replace it?";
    const Case cases[] = {
        {"Untitled1", {}, {in("Untitled1")}, {}},
        {"Untitled1*", {}, {in("Untitled1")}, {}},
        {"Amp: Sheet1", {}, {in("Amp")}, {}},
        {"Untitled2", {vld::ui::IDNO}, {}, {exists}},
        {"Untitled2", {vld::ui::IDYES}, {in("Untitled2")}, {exists}},
        // Nothing to name it by: its own Save, with no name (which the document makes Save As).
        {" ", {}, {""}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        owned.clear();
        frame.docs.clear();
        SavingDoc& doc = AddDoc("");
        doc.SetTitle(c.title);
        doc.SetModifiedFlag(TRUE);
        vld::circuit::testing::RecordingBoxes boxes;
        boxes.answers = c.answers;
        EXPECT_EQ(doc.SaveApp((dir.path().string() + "\\x").c_str()), 0);
        EXPECT_EQ(doc.saves, c.saves);
        EXPECT_EQ(boxes.Texts(), c.told);
        if (c.saves.empty() || c.saves[0].empty()) continue;
        // Again: the same file, not a hidden ".khx" nor one named twice.
        doc.saves.clear();
        EXPECT_EQ(doc.SaveApp((dir.path().string() + "/x").c_str()), 0);
        EXPECT_EQ(doc.saves, c.saves);
    }
}

TEST_F(KTDocAutomationTest, CloseDocByTitle) {
    struct Case {
        const char* title;
        std::vector<int> closed;  // indexes into the documents, in closing order
    };
    const Case cases[] = {
        {"", {1, 2, 3, 0}},        // all; the asking document last
        {"  a.khx ", {2, 0}},      // trimmed on both sides, exact case
        {"A.khx", {1}},
        {"none", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        owned.clear();
        frame.docs.clear();
        frame.closed.clear();
        std::vector<SavingDoc*> docs = {&AddDoc("a.khx"), &AddDoc("A.khx"), &AddDoc("x"), &AddDoc("b.ktx")};
        docs[2]->SetTitle(" a.khx");
        EXPECT_EQ(docs[0]->CloseDoc(c.title), 0);
        std::vector<int> closed;
        for (CKTDoc* d : frame.closed)
            closed.push_back(static_cast<int>(std::find(docs.begin(), docs.end(), d) - docs.begin()));
        EXPECT_EQ(closed, c.closed);
    }
    KTSetMainFrame(nullptr);
    EXPECT_EQ(owned.front()->CloseDoc(""), -1);
}

TEST_F(KTDocAutomationTest, DirtyAndReadOnlyAcrossTheStudio) {
    SavingDoc& a = AddDoc("a.khx");
    SavingDoc& b = AddDoc("b.khx");
    EXPECT_EQ(a.IsAppDirty(), FALSE);
    b.SetModifiedFlag(TRUE);
    EXPECT_EQ(a.IsAppDirty(), TRUE);
    a.SetAppReadOnly(TRUE);
    EXPECT_EQ(a.GetAppReadOnly(), TRUE);
    EXPECT_EQ(b.GetAppReadOnly(), FALSE);  // the flag is the asking document's
    EXPECT_EQ(a.IsAppDirty(), FALSE);
    EXPECT_EQ(b.IsAppDirty(), TRUE);
}

}  // namespace
