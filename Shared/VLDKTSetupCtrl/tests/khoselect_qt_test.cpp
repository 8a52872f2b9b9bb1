// KHOSelect offscreen, on circuit files the test writes with the device control library.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <QApplication>
#include <QClipboard>
#include <QFileDialog>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>

#include "InstallRoot.h"
#include "VLDKTSetupCtrl/KHOSelect.h"
#include "circuit_files.h"
#include "qt_helpers.h"
#include "vld/fake_clipboard.h"
#include "vld/quiet_icons_check.h"
#include "vld/settings.h"
#include "vld/testing.h"

namespace vld::setup {
namespace {

namespace fs = std::filesystem;
using testing::Child;
using testing::WriteCircuit;

class DesignSite : public ControlSite {
public:
    bool AmbientUserMode() const override { return false; }
};

class KHOSelectWidget : public ::testing::Test {
protected:
    void SetUp() override {
        c.SetFileChooser([this](const FileChoice& choice, QWidget*) -> std::optional<std::string> {
            asked.push_back(choice);
            return answer;
        });
        c.resize(360, 300);
        c.show();
        QApplication::processEvents();
        notes = Child<CKHOCircuitNotesEdit>(&c, "idc_209");
        name = Child<CKHOFileNameEdit>(&c, "idc_243");
    }
    void TearDown() override { fs::current_path(startFolder); }

    vld::testing::TempDir dir{"khoselect"};
    fs::path startFolder = fs::current_path();
    CKHOSelectCtrl c;
    std::vector<FileChoice> asked;
    std::optional<std::string> answer;
    CKHOCircuitNotesEdit* notes = nullptr;
    CKHOFileNameEdit* name = nullptr;
};

TEST_F(KHOSelectWidget, FreshControlShowsThePatternAndNoNotes) {
    EXPECT_EQ(name->text(), "*.kho");
    EXPECT_EQ(notes->toPlainText(), "");
    EXPECT_TRUE(Child<QPushButton>(&c, "idc_210")->isVisible());
}

TEST_F(KHOSelectWidget, ChoosingAFileShowsItsNotesFromAnyFolder) {
    const fs::path file = dir.path() / "x" / "y.kho";
    WriteCircuit(file, "Two tones into the left ear");
    fs::create_directories(dir.path() / "elsewhere");
    fs::current_path(dir.path() / "elsewhere");
    answer = file.string();
    QSignalSpy changed(&c, &CKHOSelectCtrl::KHOChanged);
    Child<QPushButton>(&c, "idc_240")->click();
    EXPECT_EQ(c.GetKHOFileName(), "y.kho");
    EXPECT_EQ(name->text(), "y.kho");
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed[0][0].toString().toStdString(), file.string());
    EXPECT_EQ(notes->toPlainText(), "Two tones into the left ear");
    EXPECT_TRUE(c.IsModified());

    // A cancelled dialog changes nothing and raises nothing.
    answer.reset();
    Child<QPushButton>(&c, "idc_210")->click();
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(c.GetKHOFileName(), "y.kho");

    // An unreadable name empties the notes.
    c.SetKHOFileName("missing.kho");
    EXPECT_EQ(notes->toPlainText(), "");
    EXPECT_EQ(changed.count(), 1);
}

// File names keep the file system's bytes: a folder whose name is not plain ASCII, whether or
// not Windows-1252 has its letters, is chosen, shown, reported and written back as it is.
TEST_F(KHOSelectWidget, FoldersWithNamesBeyondAsciiKeepTheirNames) {
    int n = 0;
    for (const char* folder : {"Gr\u00f6\u00dfe", "\u03a9mega", "\u6587\u4ef6"}) {
        SCOPED_TRACE(folder);
        // The notes are the file's own 8-bit text: plain ASCII here.
        const std::string text = "Notes of circuit " + std::to_string(++n);
        const fs::path file = dir.path() / folder / "y.kho";
        WriteCircuit(file, text);
        const QString shownPath = QString::fromUtf8(file.string());
        answer = file.string();
        QSignalSpy changed(&c, &CKHOSelectCtrl::KHOChanged);
        Child<QPushButton>(&c, "idc_240")->click();
        EXPECT_EQ(notes->toPlainText().toStdString(), text);
        ASSERT_EQ(changed.count(), 1);
        EXPECT_EQ(changed[0][0].toString(), shownPath);

        // A host writes the full path through the property, and reads it back unchanged.
        c.SetKHOFileName("missing.kho");
        VARIANT in;
        VariantInit(&in);
        in.vt = VT_BSTR;
        in.bstrVal = SysAllocStringLen(reinterpret_cast<const OLECHAR*>(shownPath.utf16()),
                                       static_cast<UINT>(shownPath.size()));
        EXPECT_EQ(c.Invoke(dispid::KHOFileName, DISPATCH_PROPERTYPUT, {&in, 1}, nullptr), S_OK);
        VariantClear(&in);
        EXPECT_EQ(notes->toPlainText().toStdString(), text);
        EXPECT_EQ(name->text(), shownPath);
        VARIANT out;
        VariantInit(&out);
        ASSERT_EQ(c.Invoke(dispid::KHOFileName, DISPATCH_PROPERTYGET, {}, &out), S_OK);
        ASSERT_EQ(out.vt, VT_BSTR);
        EXPECT_EQ(QString::fromUtf16(out.bstrVal, SysStringLen(out.bstrVal)), shownPath);
        VariantClear(&out);
    }
}

// A name's bytes survive the trip through Qt's text and the properties' BSTR whatever they
// are: valid UTF-8 reads as its text, every other byte comes back as it was.
TEST(KHOSelectFileNames, EveryByteSurvivesTheTextForms) {
    struct Case {
        std::string name;
        bool utf8;  // reads as the same text as UTF-8
    };
    const Case cases[] = {
        {"/tmp/plain/y.kho", true},
        {"/tmp/Gr\xc3\xb6\xc3\x9f" "e/\xe6\x96\x87/\xf0\x9f\x8e\xb5.kho", true},
        // Above U+FFFF, the second half of each in the escapes' range: U+1F480, U+200CC, U+1000FF.
        {"/tmp/\xf0\x9f\x92\x80/y.kho", true},
        {"\xf0\xa0\x83\x8c\xf0\x9f\x92\x80", true},
        {"\xf4\x80\x83\xbf", true},
        {"\xf0\x9f\x92\x80\x80\xf0\x9f\x92\x80", false},  // a stray byte between two of them
        {"/tmp/caf\xe9/y.kho", false},          // Latin-1
        {"\xff\xfe\x80", false},                 // no lead byte
        {"a\xc0\xaf" "b", false},                // an overlong '/'
        {"\xed\xa0\x80x", false},                // an encoded surrogate
        {"\xf4\x90\x80\x80", false},            // beyond U+10FFFF
        {"\xe6\x96", false},                     // cut short
        {"\xc3\xa9\xe9\xc3\xa9", false},          // valid around invalid
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString text = FileNameToQString(c.name);
        EXPECT_EQ(FileNameFromQString(text), c.name);
        if (c.utf8) {
            EXPECT_EQ(text, QString::fromStdString(c.name));
        }
        BSTR bstr = BstrFromFileName(c.name);
        EXPECT_EQ(FileNameFromBstr(bstr), c.name);
        SysFreeString(bstr);
    }
}

// A folder named in Latin-1 (not UTF-8): the chosen file, the name a host reads and writes
// back, and the copied name all name that file.
TEST_F(KHOSelectWidget, AFolderNamedInLatin1KeepsItsByte) {
    const fs::path file = dir.path() / "caf\xe9" / "y.kho";
    WriteCircuit(file, "Notes of the cafe circuit");
    answer = file.string();
    QSignalSpy changed(&c, &CKHOSelectCtrl::KHOChanged);
    Child<QPushButton>(&c, "idc_240")->click();
    EXPECT_EQ(notes->toPlainText(), "Notes of the cafe circuit");
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(FileNameFromQString(changed[0][0].toString()), file.string());

    // The host reads the full path it set and writes it back: the same file.
    c.SetKHOFileName(file.string());
    VARIANT value;
    VariantInit(&value);
    ASSERT_EQ(c.Invoke(dispid::KHOFileName, DISPATCH_PROPERTYGET, {}, &value), S_OK);
    c.SetKHOFileName("missing.kho");
    EXPECT_EQ(notes->toPlainText(), "");
    EXPECT_EQ(c.Invoke(dispid::KHOFileName, DISPATCH_PROPERTYPUT, {&value, 1}, nullptr), S_OK);
    VariantClear(&value);
    EXPECT_EQ(c.GetKHOFileName(), file.string());
    EXPECT_EQ(notes->toPlainText(), "Notes of the cafe circuit");

    // The clipboard's 8-bit text holds the byte itself.
    vld::testing::FakeClipboard clipboard;
    AfxSetClipboard(&clipboard);
    std::unique_ptr<QMenu> menu(name->CreateMenu());
    ASSERT_EQ(menu->actions().size(), 1);
    menu->actions()[0]->trigger();
    std::vector<BYTE> bytes;
    EXPECT_TRUE(clipboard.GetData(CF_TEXT, bytes));
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), file.string() + '\0');
    AfxSetClipboard(nullptr);
}

// The file dialog itself hands over the chosen file's name as the file system has it, letters
// above U+FFFF included; the control shows, reports and answers it unchanged.
TEST_F(KHOSelectWidget, TheFileDialogsChoiceInAFolderBeyondAsciiShowsItsNotes) {
    struct Case {
        const char* folder;
        const char* file;
    };
    const Case cases[] = {
        {"\u03a9mega", "y.kho"},
        {"\U0001F480", "y.kho"},
        {"\U000200CC", "\U0001F480\U0001F480.kho"},
    };
    c.SetFileChooser({});
    int n = 0;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.folder);
        const fs::path file = dir.path() / k.folder / k.file;
        // The notes are the file's own 8-bit text: plain ASCII here.
        const std::string text = "Notes of circuit " + std::to_string(++n);
        WriteCircuit(file, text);
        QSignalSpy changed(&c, &CKHOSelectCtrl::KHOChanged);
        EXPECT_TRUE(testing::OnModal(
            [&](QWidget* modal) {
                auto* dialog = qobject_cast<QFileDialog*>(modal);
                ASSERT_NE(dialog, nullptr);
                dialog->selectFile(QString::fromUtf8(file.string()));
            },
            [&] { Child<QPushButton>(&c, "idc_240")->click(); }, true));
        EXPECT_EQ(notes->toPlainText().toStdString(), text);
        EXPECT_EQ(c.GetKHOFileName(), k.file);
        EXPECT_EQ(name->text(), QString::fromUtf8(k.file));
        ASSERT_EQ(changed.count(), 1);
        EXPECT_EQ(changed[0][0].toString(), QString::fromUtf8(file.string()));
        VARIANT out;
        VariantInit(&out);
        ASSERT_EQ(c.Invoke(dispid::KHOFileName, DISPATCH_PROPERTYGET, {}, &out), S_OK);
        ASSERT_EQ(out.vt, VT_BSTR);
        EXPECT_EQ(QString::fromUtf16(out.bstrVal, SysStringLen(out.bstrVal)), QString::fromUtf8(k.file));
        VariantClear(&out);
    }
}

// The file dialog lists a folder without reading its files (a read of a special file under
// /proc never ends, and the dialog with it).
TEST_F(KHOSelectWidget, TheFileDialogNamesTypesWithoutReadingFiles) {
    c.SetFileChooser({});
    std::string faults = "no file dialog opened\n";
    EXPECT_TRUE(testing::OnModal(
        [&](QWidget* modal) {
            auto* dialog = qobject_cast<QFileDialog*>(modal);
            ASSERT_NE(dialog, nullptr);
            faults = vld::testing::quietIconsFaults(dialog->iconProvider());
        },
        [&] { Child<QPushButton>(&c, "idc_240")->click(); }));
    EXPECT_EQ(faults, "");
}

// The machine-wide settings in a file of the test's own while it lives, holding InstallRoot.
class ScopedInstallRoot {
public:
    ScopedInstallRoot(const fs::path& file, const std::string& root) {
        if (const char* before = std::getenv("VLD_HKLM_FILE")) m_before = before;
        vld::testing::useSettingsFiles(file);
        namespace settings = vld::settings;
        EXPECT_TRUE(settings::write(settings::Hive::LocalMachine, "SOFTWARE\\Veldane", "InstallRoot",
                                    settings::Value::string(root)));
    }
    ~ScopedInstallRoot() {
        if (m_before) ::setenv("VLD_HKLM_FILE", m_before->c_str(), 1);
        else ::unsetenv("VLD_HKLM_FILE");
    }
    ScopedInstallRoot(const ScopedInstallRoot&) = delete;
    ScopedInstallRoot& operator=(const ScopedInstallRoot&) = delete;

private:
    std::optional<std::string> m_before;
};

// The standard folder lies under the installation root however long that is.
TEST_F(KHOSelectWidget, TheStandardFolderIsUnderTheWholeRoot) {
    for (std::size_t length : {300u, 5000u}) {
        SCOPED_TRACE(length);
        std::string root = "/nowhere";
        while (root.size() < length) root += "/a-rather-long-folder-name";
        ScopedInstallRoot settings(dir / "HKLM.reg", root);
        EXPECT_EQ(StandardCircuitFolder(), root + "/Wyvane/StdProjects");
    }
}

// "Standard KHOs" opens the standard folder by its file-system name, whatever its letters.
TEST_F(KHOSelectWidget, TheStandardFolderOpensByItsOwnName) {
    const fs::path root = dir.path() / "kho" / "tr\u00e9e";
    const fs::path standard = root / "Wyvane" / "StdProjects";
    fs::create_directories(standard);
    ScopedInstallRoot settings(dir / "HKLM.reg", root.string());
    c.SetFileChooser({});
    QString opened;
    EXPECT_TRUE(testing::OnModal(
        [&](QWidget* modal) {
            auto* dialog = qobject_cast<QFileDialog*>(modal);
            ASSERT_NE(dialog, nullptr);
            opened = dialog->directory().absolutePath();
        },
        [&] { Child<QPushButton>(&c, "idc_210")->click(); }));
    EXPECT_EQ(opened, QString::fromUtf8(standard.string()));
}

TEST_F(KHOSelectWidget, ShortNamesReadNoFile) {
    WriteCircuit(dir.path() / "a.k", "short");
    WriteCircuit(dir.path() / "ab.k", "four");
    fs::current_path(dir.path());
    c.SetKHOFileName("ab.k");  // four characters: read as given, from the current folder
    EXPECT_EQ(notes->toPlainText(), "four");
    c.SetKHOFileName("a.k");
    EXPECT_EQ(notes->toPlainText(), "");
}

TEST_F(KHOSelectWidget, FoldersOfTheTwoDialogs) {
    const std::string root = vld::toolbox::installRoot();
    c.SetBasePath("/b");
    c.SetStandBasePath("/elsewhere");
    Child<QPushButton>(&c, "idc_210")->click();
    Child<QPushButton>(&c, "idc_240")->click();
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(fs::path(asked[0].folder).lexically_normal(), (fs::path(root) / "Wyvane" / "StdProjects").lexically_normal());
    EXPECT_EQ(asked[1].folder, "/b");
    for (const FileChoice& f : asked) {
        EXPECT_EQ(f.title, "KHO File Select");
        EXPECT_EQ(f.defaultSuffix, "kho");
        ASSERT_EQ(f.filters.size(), 3u);
        EXPECT_STREQ(f.filters[0].patterns, "*.kho;*.khx");
    }
    EXPECT_EQ(c.GetKHOFileName(), "*.kho");
}

TEST_F(KHOSelectWidget, CopyPutsPlainTextThroughTheClipboardPort) {
    vld::testing::FakeClipboard clipboard;
    AfxSetClipboard(&clipboard);
    const fs::path file = dir.path() / "sub" / "x.kho";
    WriteCircuit(file, "Notes to copy");
    c.SetBasePath(dir.path().string());
    fs::current_path(dir.path());  // a name a host writes is read as given
    c.SetKHOFileName("./sub/x.kho");
    EXPECT_EQ(notes->toPlainText(), "Notes to copy");
    auto copy = [](auto* edit) {
        std::unique_ptr<QMenu> menu(edit->CreateMenu());
        ASSERT_EQ(menu->actions().size(), 1);
        EXPECT_EQ(menu->actions()[0]->text(), "Copy");
        menu->actions()[0]->trigger();
    };
    auto text = [&] {
        std::vector<BYTE> bytes;
        EXPECT_TRUE(clipboard.GetData(CF_TEXT, bytes));
        EXPECT_FALSE(bytes.empty());
        EXPECT_EQ(bytes.back(), 0);
        return std::string(bytes.begin(), bytes.end() - (bytes.empty() ? 0 : 1));
    };
    copy(name);
    EXPECT_EQ(text(), dir.path().string() + "/sub/x.kho");
    copy(notes);
    EXPECT_EQ(text(), "Notes to copy");
    c.SetBasePath("/b");
    copy(name);
    EXPECT_EQ(text(), "/b/sub/x.kho");
    AfxSetClipboard(nullptr);
}

// A host program embeds the control and installs no clipboard of the system's own: "Copy" puts
// the text on the desktop's clipboard all the same, and the next copy replaces it.
TEST_F(KHOSelectWidget, CopyInAHostWithoutAClipboardPortReachesTheDesktopClipboard) {
    ASSERT_EQ(AfxGetClipboard(), nullptr);
    const fs::path file = dir.path() / "Ünïcode" / "y.kho";
    WriteCircuit(file, "Gain stage\r\nsecond line");
    answer = file.string();
    Child<QPushButton>(&c, "idc_240")->click();
    ASSERT_EQ(c.GetKHOFileName(), "y.kho");
    QClipboard* desktop = QGuiApplication::clipboard();
    desktop->setText("before");
    for (const auto& [edit, expected] : std::vector<std::pair<QWidget*, QString>>{
             {name, QStringLiteral("y.kho")}, {notes, QStringLiteral("Gain stage\r\nsecond line")}}) {
        std::unique_ptr<QMenu> menu(edit == name ? name->CreateMenu() : notes->CreateMenu());
        ASSERT_EQ(menu->actions().size(), 1);
        menu->actions()[0]->trigger();
        EXPECT_EQ(desktop->text(), expected);
    }
}

TEST(KHOSelect, HelpersAndDesignMode) {
    EXPECT_EQ(CopyFileNameText(".\\sub\\x.kho", "/b/"), "/b/sub/x.kho");
    EXPECT_EQ(CopyFileNameText("y.kho", "/b"), "y.kho");
    EXPECT_EQ(BareFileName("c:\\x\\y.kho"), "y.kho");
    EXPECT_EQ(BareFileName("/x/y.kho"), "y.kho");
    DesignSite site;
    CKHOSelectCtrl c;
    c.SetControlSite(&site);
    c.show();
    EXPECT_NE(c.InnerDialog(), nullptr);
}

}  // namespace
}  // namespace vld::setup
