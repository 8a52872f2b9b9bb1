// The older KHOSelect offscreen, on circuit files the test writes with the device control library.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include "KTSetupCtrl/KHOSelect.h"
#include "VLDKTSetupCtrl/Identities.h"
#include "circuit_files.h"
#include "qt_helpers.h"
#include "vld/testing.h"

namespace vld::setup::kt {
namespace {

namespace fs = std::filesystem;
using setup::testing::Child;
using setup::testing::WriteCircuit;

class KTKHOSelect : public ::testing::Test {
protected:
    void SetUp() override {
        c.SetFileChooser([this](const FileChoice& choice, QWidget*) -> std::optional<std::string> {
            asked.push_back(choice);
            return answer;
        });
        c.show();
        QApplication::processEvents();
    }
    vld::testing::TempDir dir{"ktkhoselect"};
    KHOSelect c;
    std::vector<FileChoice> asked;
    std::optional<std::string> answer;
};

TEST_F(KTKHOSelect, ChoiceSetsTheFullPathShownShortened) {
    const fs::path file = dir.path() / "a-long-folder-name" / "circuit.kho";
    WriteCircuit(file, "Older notes");
    answer = file.string();
    QSignalSpy changed(&c, &KHOSelect::KHOChanged);
    // A click takes the focus from the name box, which then shows the name shortened.
    QTest::mouseClick(Child<QPushButton>(&c, "idc_240"), Qt::LeftButton);
    EXPECT_EQ(c.GetKHOFileName(), file.string());
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed[0][0].toString().toStdString(), file.string());
    EXPECT_EQ(Child<QLineEdit>(&c, "idc_243")->text().toStdString(), ".../circuit.kho");
}

// The older build keeps the chosen file's full path as the file system has it, also through
// the name box and the property bag.
TEST_F(KTKHOSelect, FoldersWithNamesBeyondAsciiKeepTheirNames) {
    int n = 0;
    for (const char* folder : {"Gr\u00f6\u00dfe", "\u03a9mega"}) {
        SCOPED_TRACE(folder);
        // The notes are the file's own 8-bit text: plain ASCII here.
        const std::string text = "Notes of circuit " + std::to_string(++n);
        const fs::path file = dir.path() / folder / "y.kho";
        WriteCircuit(file, text);
        answer = file.string();
        QSignalSpy changed(&c, &KHOSelect::KHOChanged);
        QTest::mouseClick(Child<QPushButton>(&c, "idc_240"), Qt::LeftButton);
        EXPECT_EQ(c.GetKHOFileName(), file.string());
        ASSERT_EQ(changed.count(), 1);
        EXPECT_EQ(changed[0][0].toString(), QString::fromUtf8(file.string()));
        EXPECT_EQ(Child<QPlainTextEdit>(&c, "idc_209")->toPlainText().toStdString(), text);

        // Typed into the name box, the path reads the same file once the box is left.
        c.SetKHOFileName("missing.kho");
        auto* box = Child<QLineEdit>(&c, "idc_243");
        auto* browse = Child<QPushButton>(&c, "idc_240");
        c.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&c));
        box->setFocus(Qt::OtherFocusReason);
        ASSERT_TRUE(box->hasFocus());
        box->setText(QString::fromUtf8(file.string()));
        browse->setFocus(Qt::OtherFocusReason);
        EXPECT_EQ(c.GetKHOFileName(), file.string());
        EXPECT_EQ(Child<QPlainTextEdit>(&c, "idc_209")->toPlainText().toStdString(), text);

        PropertyBag bag;
        ASSERT_EQ(c.Save(bag), S_OK);
        KHOSelect loaded;
        EXPECT_EQ(loaded.Load(bag), S_OK);
        EXPECT_EQ(loaded.GetKHOFileName(), file.string());
    }
}

TEST_F(KTKHOSelect, NotesAndButtons) {
    const fs::path file = dir.path() / "n.kho";
    WriteCircuit(file, "Older notes");
    c.SetKHOFileName(file.string());
    EXPECT_EQ(Child<QPlainTextEdit>(&c, "idc_209")->toPlainText(), "Older notes");
    c.SetKHOFileName((dir.path() / "missing.kho").string());
    EXPECT_EQ(Child<QPlainTextEdit>(&c, "idc_209")->toPlainText(), "");

    auto* standard = Child<QPushButton>(&c, "idc_210");
    EXPECT_FALSE(standard->isVisible());  // ShowStandardButton starts false
    c.SetShowStandardButton(VARIANT_TRUE);
    EXPECT_TRUE(standard->isVisible());
    c.SetStandBasePath("/std/circuits");
    standard->click();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].folder, "/std/circuits");
}

// The name box shows the full name while it has the focus; leaving it writes KHOFileName with
// its text, which refreshes the notes and the shortened display.
TEST_F(KTKHOSelect, NameBoxFocus) {
    const fs::path first = dir.path() / "a-long-folder-name" / "first.kho";
    const fs::path second = dir.path() / "a-long-folder-name" / "second.kho";
    WriteCircuit(first, "First notes");
    WriteCircuit(second, "Second notes");
    auto* box = Child<QLineEdit>(&c, "idc_243");
    auto* notes = Child<QPlainTextEdit>(&c, "idc_209");
    auto* browse = Child<QPushButton>(&c, "idc_240");
    c.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&c));
    browse->setFocus(Qt::OtherFocusReason);
    c.SetKHOFileName(first.string());
    EXPECT_EQ(box->text().toStdString(), ".../first.kho");

    box->setFocus(Qt::OtherFocusReason);
    ASSERT_TRUE(box->hasFocus());
    EXPECT_EQ(box->text().toStdString(), first.string());
    EXPECT_EQ(c.GetKHOFileName(), first.string());  // entering writes nothing
    // A write while the box has the focus shows in full, so leaving it keeps the full name.
    c.SetKHOFileName(first.string());
    EXPECT_EQ(box->text().toStdString(), first.string());

    box->setText(QString::fromStdString(second.string()));
    browse->setFocus(Qt::OtherFocusReason);
    ASSERT_FALSE(box->hasFocus());
    EXPECT_EQ(c.GetKHOFileName(), second.string());
    EXPECT_EQ(box->text().toStdString(), ".../second.kho");
    EXPECT_EQ(notes->toPlainText(), "Second notes");

    // Focus in and out again without a change keeps the name.
    box->setFocus(Qt::OtherFocusReason);
    EXPECT_EQ(box->text().toStdString(), second.string());
    browse->setFocus(Qt::OtherFocusReason);
    EXPECT_EQ(c.GetKHOFileName(), second.string());
    EXPECT_EQ(box->text().toStdString(), ".../second.kho");
}

TEST_F(KTKHOSelect, PersistenceLeavesOutBasePath) {
    c.SetKHOFileName("x/y.kho");
    c.SetShowStandardButton(VARIANT_TRUE);
    c.SetStandBasePath("/s");
    c.SetBasePath("/b");
    PropertyBag bag;
    ASSERT_EQ(c.Save(bag), S_OK);
    EXPECT_EQ(bag.Read("BasePath"), nullptr);
    KHOSelect loaded;
    EXPECT_EQ(loaded.Load(bag), S_OK);
    EXPECT_EQ(loaded.GetKHOFileName(), "x/y.kho");
    EXPECT_EQ(loaded.GetShowStandardButton(), VARIANT_TRUE);
    EXPECT_EQ(loaded.GetStandBasePath(), "/s");
    EXPECT_EQ(loaded.GetBasePath(), "");
}

// Resized, the fields keep 200 twips (13 px) from the edges and the notes 200 twips below the
// name box; a control too low for the notes hides them, and they come back when it grows.
TEST(KTKHOSelectSizing, MarginsWhenResized) {
    struct Case {
        int width, height;
        bool notes;
    };
    const Case cases[] = {{348, 400, true}, {520, 260, true}, {300, 120, false}, {348, 400, true}};
    KHOSelect c;
    c.SetShowStandardButton(VARIANT_TRUE);
    c.show();
    auto* name = Child<QLineEdit>(&c, "idc_243");
    auto* browse = Child<QPushButton>(&c, "idc_240");
    auto* standard = Child<QPushButton>(&c, "idc_210");
    auto* label = Child<QLabel>(&c, "idc_244");
    auto* notes = Child<QPlainTextEdit>(&c, "idc_209");
    auto at = [&](QWidget* w) { return QRect(w->mapTo(&c, QPoint(0, 0)), w->size()); };
    for (const Case& k : cases) {
        SCOPED_TRACE(std::to_string(k.width) + "x" + std::to_string(k.height));
        c.resize(k.width, k.height);
        QApplication::processEvents();
        EXPECT_EQ(at(name).left(), 13);
        // The name box reaches to just before the "..." button.
        EXPECT_LT(at(name).right(), at(browse).left());
        EXPECT_GT(at(name).right(), at(browse).left() - 12);
        EXPECT_EQ(at(browse).right() + 1, k.width - 13);
        EXPECT_EQ(at(standard).right() + 1, k.width - 13);
        EXPECT_EQ(label->isVisible(), k.notes);
        EXPECT_EQ(notes->isVisible(), k.notes);
        if (k.notes) {
            EXPECT_EQ(at(label).top(), at(name).bottom() + 1 + 13);
            EXPECT_EQ(at(notes).bottom() + 1, k.height - 13);
        }
    }
    // Hiding the button leaves the name box where it was.
    const int top = at(name).top();
    c.SetShowStandardButton(VARIANT_FALSE);
    QApplication::processEvents();
    EXPECT_FALSE(standard->isVisible());
    EXPECT_EQ(at(name).top(), top);
}

// Both builds read and write the same properties by their own DISPIDs, and refuse the other's.
TEST(KTKHOSelectDispatch, PropertiesByEachBuildsDispids) {
    struct Build {
        std::unique_ptr<SetupControl> control;
        KHOSelectLogic::Dispids ids;
        DISPID foreign;
    };
    Build builds[] = {
        {std::make_unique<KHOSelect>(),
         {dispid::KHOFileName, dispid::ShowStandardButton, dispid::StandBasePath, dispid::BasePath},
         setup::dispid::KHOFileName},
        {std::make_unique<CKHOSelectCtrl>(),
         {setup::dispid::KHOFileName, setup::dispid::ShowStandardButton, setup::dispid::StandBasePath,
          setup::dispid::BasePath},
         dispid::KHOFileName},
    };
    for (Build& b : builds) {
        SetupControl& c = *b.control;
        for (DISPID id : {b.ids.fileName, b.ids.standBasePath, b.ids.basePath}) {
            VARIANT in;
            VariantInit(&in);
            in.vt = VT_BSTR;
            in.bstrVal = vld::com::BstrFromAnsi("dir/" + std::to_string(id) + ".kho");
            EXPECT_EQ(c.Invoke(id, DISPATCH_PROPERTYPUT, {&in, 1}, nullptr), S_OK) << id;
            VARIANT out;
            VariantInit(&out);
            ASSERT_EQ(c.Invoke(id, DISPATCH_PROPERTYGET, {}, &out), S_OK) << id;
            ASSERT_EQ(out.vt, VT_BSTR);
            EXPECT_EQ(vld::com::AnsiFromBstr(out.bstrVal), "dir/" + std::to_string(id) + ".kho");
            VariantClear(&in);
            VariantClear(&out);
        }
        VARIANT show;
        VariantInit(&show);
        show.vt = VT_BOOL;
        show.boolVal = VARIANT_TRUE;
        EXPECT_EQ(c.Invoke(b.ids.showStandardButton, DISPATCH_PROPERTYPUT, {&show, 1}, nullptr), S_OK);
        VARIANT out;
        VariantInit(&out);
        ASSERT_EQ(c.Invoke(b.ids.showStandardButton, DISPATCH_PROPERTYGET, {}, &out), S_OK);
        EXPECT_EQ(out.vt, VT_BOOL);
        EXPECT_EQ(out.boolVal, VARIANT_TRUE);
        EXPECT_EQ(c.Invoke(b.foreign, DISPATCH_PROPERTYGET, {}, &out), DISP_E_MEMBERNOTFOUND);
    }
}

// The base paths are file-system names in both builds: put by a host as text, they read back
// as they were put, the file dialogs open in them and the older build's property bag keeps the
// standard one, whatever characters they hold.
TEST(KTKHOSelectDispatch, BasePathsKeepTheirNames) {
    struct Build {
        std::unique_ptr<SetupControl> control;
        std::function<void(FileChooser)> setChooser;
        DISPID standBasePath, basePath;
        bool standardOpensStandBasePath;
    };
    auto older = std::make_unique<KHOSelect>();
    auto newer = std::make_unique<CKHOSelectCtrl>();
    KHOSelect* olderControl = older.get();
    CKHOSelectCtrl* newerControl = newer.get();
    Build builds[2] = {
        {std::move(older), [olderControl](FileChooser f) { olderControl->SetFileChooser(std::move(f)); },
         dispid::StandBasePath, dispid::BasePath, true},
        {std::move(newer), [newerControl](FileChooser f) { newerControl->SetFileChooser(std::move(f)); },
         setup::dispid::StandBasePath, setup::dispid::BasePath, false},
    };
    const char* const paths[] = {"/data/k/\U0001F480", "/home/u/\u043f\u0430\u043f\u043a\u0430", "/home/u/Gr\u00f6\u00dfe",
                                 "/b"};
    const auto put = [](SetupControl& c, DISPID id, const QString& text) {
        VARIANT in;
        VariantInit(&in);
        in.vt = VT_BSTR;
        in.bstrVal = SysAllocStringLen(reinterpret_cast<const OLECHAR*>(text.utf16()), static_cast<UINT>(text.size()));
        EXPECT_EQ(c.Invoke(id, DISPATCH_PROPERTYPUT, {&in, 1}, nullptr), S_OK) << id;
        VariantClear(&in);
    };
    const auto get = [](SetupControl& c, DISPID id) {
        VARIANT out;
        VariantInit(&out);
        EXPECT_EQ(c.Invoke(id, DISPATCH_PROPERTYGET, {}, &out), S_OK) << id;
        EXPECT_EQ(out.vt, VT_BSTR);
        const QString text = out.vt == VT_BSTR ? QString::fromUtf16(out.bstrVal, SysStringLen(out.bstrVal)) : QString();
        VariantClear(&out);
        return text;
    };
    for (Build& b : builds) {
        SetupControl& c = *b.control;
        std::vector<std::string> asked;
        b.setChooser([&asked](const FileChoice& choice, QWidget*) -> std::optional<std::string> {
            asked.push_back(choice.folder);
            return std::nullopt;
        });
        c.show();
        QApplication::processEvents();
        for (const char* path : paths) {
            SCOPED_TRACE(path);
            const QString shown = QString::fromUtf8(path);
            put(c, b.basePath, shown);
            put(c, b.standBasePath, shown);
            EXPECT_EQ(get(c, b.basePath), shown);
            EXPECT_EQ(get(c, b.standBasePath), shown);

            // "..." opens in BasePath; the older build's standard button in StandBasePath.
            asked.clear();
            Child<QPushButton>(&c, "idc_240")->click();
            if (b.standardOpensStandBasePath) {
                olderControl->SetShowStandardButton(VARIANT_TRUE);
                Child<QPushButton>(&c, "idc_210")->click();
            }
            EXPECT_EQ(asked, std::vector<std::string>(b.standardOpensStandBasePath ? 2 : 1, path));

            if (b.standardOpensStandBasePath) {
                PropertyBag bag;
                ASSERT_EQ(olderControl->Save(bag), S_OK);
                KHOSelect loaded;
                EXPECT_EQ(loaded.Load(bag), S_OK);
                EXPECT_EQ(loaded.GetStandBasePath(), path);
            }
        }
    }
}

TEST(KTKHOSelectName, Shortened) {
    EXPECT_EQ(ShortenedFileName("C:\\Wyvane\\StdProjects\\Tone.kho"), "...\\Tone.kho");
    EXPECT_EQ(ShortenedFileName("/home/user/circuits/Tone.kho"), ".../Tone.kho");
    EXPECT_EQ(ShortenedFileName("short/name.kho"), "short/name.kho");
    EXPECT_EQ(ShortenedFileName("a\\bcdefghijklmnopqrstuvwxyz"), "a\\bcdefghijklmnopqrstuvwxyz");
}

}  // namespace
}  // namespace vld::setup::kt
