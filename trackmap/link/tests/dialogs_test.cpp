/*
 * Drives the config and settings dialogs through their handlers, with no user at the screen. A
 * test fills a dialog with Initialize, sets a selection or the text fields, calls a handler such
 * as OnSend or OnOK, and checks the results. The messages shown are compared through the shared
 * messages list, and answers supplies the reply to a question. The config tests work on real files
 * in a temporary share, while the settings tests also follow values into the map through
 * RunMapSettings.
 */
#include "link_testing.h"
#include "vld/trackmap/settingsdlg.h"

namespace {

namespace fs = std::filesystem;

// The config dialogs on a share of tracker 127.0.0.2, without any network.
class ConfigDialogTest : public LinkTest {
protected:
    void SetUp() override {
        LinkTest::SetUp();
        // The tests write straight into this folder, so it has to exist before Files runs;
        // create_directories makes missing parents too.
        fs::create_directories(Configs());
    }
    void Files(std::initializer_list<const char*> names) {
        // One byte of content is enough, as ListConfigs goes by the file name and does not look at
        // what the file holds.
        for (const char* n : names)
            vld::testing::writeFile(Configs() / (std::string(n) + ".kdm"), "x");
    }
    // The address is dotted and the share word is "configs", as ResolveShare demands of the first
    // two parts.
    const std::string share = "\\\\127.0.0.2\\configs";
};

TEST_F(ConfigDialogTest, SendAcceptsLettersDigitsAndUnderscoresOnly) {
    // Blanks at the ends are trimmed before the checks, so 187 letters between two spaces still
    // pass, while a space inside a name is refused. The message shows the offending character,
    // with '?' for the control byte and for the non-ASCII one. A name of blanks does not send and
    // shows nothing: no config file exists in this test, so there is no selected entry to fall
    // back on.
    struct Case {
        std::string typed;
        bool sends;
        std::string message;  // empty: none
    } cases[] = {
        {"cfg_1", true, ""},
        {"  Cfg2 \t", true, ""},
        {"cfg-1", false, "Invalid character in config name:\r\n-"},
        {"my cfg", false, "Invalid character in config name:\r\n "},
        {"bell\x07", false, "Invalid character in config name:\r\n?"},
        {"caf\xE9", false, "Invalid character in config name:\r\n?"},
        {"   ", false, ""},
        {std::string(CSendConfig::kMaxNameLength, 'n'), true, ""},
        {std::string(CSendConfig::kMaxNameLength + 1, 'n'), false,
         "The config name is too long: 188 characters, at most 187."},
        {" " + std::string(CSendConfig::kMaxNameLength, 'n') + " ", true, ""},
    };
    for (const Case& c : cases) {
        CSendConfig dialog(share, "none");
        dialog.Initialize();
        dialog.SetEditText(c.typed);
        // Clearing here leaves just what OnSend itself reports for the comparison.
        messages.clear();
        EXPECT_EQ(dialog.OnSend(), c.sends) << c.typed;
        EXPECT_EQ(messages, c.message.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.message}) << c.typed;
    }
}

TEST_F(ConfigDialogTest, ListsStartAtTheCurrentConfig) {
    Files({"alpha", "Beta"});
    CSendConfig send(share, "beta");
    send.Initialize();
    EXPECT_EQ(send.PathLabel(), "Path: \\\\127.0.0.2\\configs");
    EXPECT_EQ(send.CurrentLabel(), "Current: beta");
    // The current config is matched to the list without regard to case, so "beta" selects the
    // entry "Beta". The name m_name keeps the caller's spelling until OnSend replaces it with that
    // of the entry.
    ASSERT_EQ(send.Items()[std::size_t(send.Selection())], "Beta");
    EXPECT_EQ(send.m_name, "beta");
    ASSERT_TRUE(send.OnSend());  // no typed name: the selected entry
    EXPECT_EQ(send.m_name, "Beta");

    CUseConfigDlg use(share, "-- None --");
    use.Initialize();
    // No entry matches "-- None --", so the selection falls to the first one.
    EXPECT_EQ(use.Selection(), 0);
    use.Select(-1);
    // With nothing selected the dialog still closes with RESULT_SELECT, and the empty name is what
    // tells the caller that no config was chosen.
    EXPECT_EQ(use.OnSelect(), CUseConfigDlg::RESULT_SELECT);
    EXPECT_EQ(use.m_name, "");
    EXPECT_EQ(use.OnCancel(), CUseConfigDlg::RESULT_CANCEL);

    // Without a share root nothing is listed.
    vld::settings::erase(vld::settings::Hive::CurrentUser, kdlink::kSharesKey, "Root");
    // A second Initialize on the same dialog reads the folder afresh, so the entries listed
    // earlier must disappear.
    use.Initialize();
    EXPECT_TRUE(use.Items().empty());
    EXPECT_EQ(use.Selection(), -1);
    // A root given for the run serves without the setting.
    CUseConfigDlg given(share, "-- None --", dir / "shares");
    // The setting is still erased at this point, so the two entries can come from the third
    // argument alone.
    given.Initialize();
    EXPECT_EQ(given.Items().size(), 2u);
}

// The highlighted entry, the one Enter switches to, is the running config itself, whatever
// the folder lists before it whose name begins with its name (z11 for z1); a name only begun by
// entries highlights the first of those.
TEST_F(ConfigDialogTest, TheRunningConfigItselfIsHighlighted) {
    // Writes z10 to z19 and z110 to z199, a hundred names that begin with "z1". ListConfigs does
    // not sort, so with this many neighbours some are likely to be listed ahead of z1 itself. The
    // temporary string behind c_str() lives until Files has returned.
    for (int k = 0; k < 100; ++k) Files({("z1" + std::to_string(k)).c_str()});
    Files({"z1"});
    // The lambda is generic because it serves two dialog types. With nothing selected it returns a
    // text that fails the comparison readably, instead of indexing with -1.
    const auto highlighted = [](const auto& list) {
        return list.Selection() < 0 ? std::string("(none)") : list.Items()[std::size_t(list.Selection())];
    };
    // "z1" matches exactly, "Z1" matches apart from case, and "z" has no entry of its own and can
    // match just as a beginning.
    for (const auto& [current, selected] : {std::pair{"z1", "z1"}, {"Z1", "z1"}, {"z", "z"}}) {
        CUseConfigDlg z(share, current);
        z.Initialize();
        CSendConfig zs(share, current);
        zs.Initialize();
        for (const std::string& name : {highlighted(z), highlighted(zs)}) {
            // Which entry comes first depends on the folder's order, so for "z" one letter is
            // compared. That is enough to tell a highlighted entry from "(none)", which starts
            // with a bracket.
            if (std::string_view(current) == "z") EXPECT_EQ(name.substr(0, 1), selected) << current;
            else EXPECT_EQ(name, selected) << current;
        }
    }
}

TEST_F(ConfigDialogTest, PurgeMarksAsksAndApplies) {
    Files({"a", "b", "cur", "d"});
    CPurgeConfig dialog(share, "cur");
    dialog.Initialize();
    // Positions are looked up anew for each selection because OnDelete takes entries out of the
    // list and shifts those after them.
    auto index = [&](const std::string& n) {
        const auto& items = dialog.Items();
        return static_cast<int>(std::find(items.begin(), items.end(), n) - items.begin());
    };
    // No keeps the current config in the list.
    answers = {vld::ui::IDNO};
    dialog.Select({index("cur")});
    dialog.OnDelete();
    EXPECT_EQ(messages, std::vector<std::string>{"Config 'cur' is the currently selected config.\r\nDo you want to delete it?"});
    EXPECT_FALSE(dialog.m_currentDeleted);
    EXPECT_EQ(dialog.Items().size(), 4u);

    // Yes marks it; a later Delete press keeps the mark.
    dialog.Select({index("cur"), index("a")});
    dialog.OnDelete();
    EXPECT_TRUE(dialog.m_currentDeleted);
    dialog.Select({index("b")});
    dialog.OnDelete();
    EXPECT_TRUE(dialog.m_currentDeleted);
    // Marking takes the entries out of the list at once, but the files stay on disk until OnApply.
    // With a, b and cur marked, d is left and the selection moves to it at index 0.
    EXPECT_EQ(dialog.Items(), std::vector<std::string>{"d"});
    EXPECT_EQ(dialog.Selection(), std::vector<int>{0});
    EXPECT_EQ(dialog.ToDelete().size(), 3u);

    // A name that is no longer a regular file stays and is reported.
    fs::remove(Configs() / "b.kdm");
    // A directory under the marked name makes this one deletion fail, while the files of the other
    // two marks can still be removed.
    fs::create_directory(Configs() / "b.kdm");
    messages.clear();
    dialog.OnApply();
    EXPECT_EQ(messages, std::vector<std::string>{"Error.  Could not delete config item: \\\\127.0.0.2\\configs\\b.kdm\nIt may "
                                                 "be in use by another application."});
    EXPECT_FALSE(fs::exists(Configs() / "a.kdm"));
    EXPECT_FALSE(fs::exists(Configs() / "cur.kdm"));
    EXPECT_TRUE(fs::exists(Configs() / "d.kdm"));
    // The marks are dropped even for the entry that failed, so a second apply would not try b
    // again.
    EXPECT_TRUE(dialog.ToDelete().empty());
}

// A configs share that has become a link lists nothing, and a purge removes nothing behind it.
TEST_F(ConfigDialogTest, AConfigsFolderThatIsALinkIsNeitherListedNorPurged) {
    Files({"a"});
    CPurgeConfig before(share, "none");
    before.Initialize();
    ASSERT_EQ(before.Items(), std::vector<std::string>{"a"});
    // The entry is marked while the folder is still a real one; the swap below happens between
    // marking and applying.
    before.Select({0});
    before.OnDelete();
    const fs::path elsewhere = dir / "elsewhere";
    // The folder is moved away first because the link needs its name. The old path then still
    // leads to a.kdm, but through a link.
    fs::rename(Configs(), elsewhere);
    fs::create_directory_symlink(elsewhere, Configs());
    messages.clear();
    before.OnApply();
    EXPECT_EQ(messages, std::vector<std::string>{"Error.  Could not delete config item: "
                                                 "\\\\127.0.0.2\\configs\\a.kdm\nIt may be in use by another application."});
    // The file at the link's target must survive, which shows that the deletion was refused and
    // not merely reported as failed.
    EXPECT_TRUE(fs::exists(elsewhere / "a.kdm"));
    // A new dialog is needed to test the listing, since the first one read its entries before the
    // swap.
    CPurgeConfig after(share, "none");
    after.Initialize();
    EXPECT_TRUE(after.Items().empty());
}

class SettingsTest : public LinkTest {
protected:
    CSettings Dialog() {
        // Stands in for the camera: it counts its calls and fills in gain, exposure, white red and
        // white blue, in that order.
        CSettings d(model->GetParser(), window, [this](kdlink::KDCameraParams& p) {
            ++fetches;
            p = {3, 1000, 100, 200};
            return true;
        });
        return d;
    }
    // Starts as all zeros, so a test can tell whether a closing dialog stored its position here.
    RECT window{0, 0, 0, 0};
    int fetches = 0;
    const RECT closedAt{10, 20, 410, 320};
};

TEST_F(SettingsTest, OkChecksInOrder) {
    // The rows must stand in the order in which OnOK checks the fields, because the loop below
    // repairs the rows before the current one. The blue value 79.9 must not be rounded up to the
    // lower limit of 80.
    struct Case {
        const char* field;
        std::string text;
        std::string message;
        int focus;
    } cases[] = {
        {"track", "hunt \"A\" size", "", CSettings::IDC_TRACK},  // the parser's own message
        {"x", "0", "X range must be > 0.", CSettings::IDC_RANGE_X},
        {"y", "-1", "Y range must be > 0.", CSettings::IDC_RANGE_Y},
        {"gain", "20", "Camera Gain must be in the range: 0 to 19", CSettings::IDC_GAIN},
        {"exposure", "7", "Camera Exposure must be in the range: 8 to 60000000", CSettings::IDC_EXPOSURE},
        {"red", "318", "Camera White Balance Red must be in the range: 80 to 317", CSettings::IDC_WHITE_RED},
        {"blue", "79.9", "Camera White Balance Blue must be in the range: 80 to 317", CSettings::IDC_WHITE_BLUE},
    };
    for (const Case& c : cases) {
        CSettings d = Dialog();
        d.Initialize();
        // Every later field is also wrong: only the first failing test speaks.
        d.trackText = "hunt \"A\" size";
        d.rangeXText = "0";
        d.rangeYText = "-1";
        d.gainText = "20";
        d.exposureText = "7";
        d.whiteRedText = "318";
        d.whiteBlueText = "79.9";
        // Repairs the fields ahead of the tested one and stops at the row itself, found by its
        // address. For "gain" the track text is emptied and both ranges become 1, while gain stays
        // at 20. The repaired values 19, 60000000 and 317 are the upper limits, so the later rows
        // also prove that these are accepted. The last row needs no repair of its own.
        for (const Case& fixed : cases) {
            if (&fixed == &c)
                break;
            if (std::string(fixed.field) == "track")
                d.trackText = "";
            else if (std::string(fixed.field) == "x")
                d.rangeXText = "1";
            else if (std::string(fixed.field) == "y")
                d.rangeYText = "1";
            else if (std::string(fixed.field) == "gain")
                d.gainText = "19";
            else if (std::string(fixed.field) == "exposure")
                d.exposureText = "60000000";
            else if (std::string(fixed.field) == "red")
                d.whiteRedText = "317";
        }
        messages.clear();
        EXPECT_FALSE(d.OnOK(closedAt)) << c.field;
        // This has to be an ASSERT, since the lines below read messages[0].
        ASSERT_EQ(messages.size(), 1u) << c.field;
        if (!c.message.empty())
            EXPECT_EQ(messages[0], c.message);
        else
            EXPECT_FALSE(messages[0].empty());
        EXPECT_EQ(d.FocusControl(), c.focus) << c.field;
        EXPECT_EQ(window.right, 0);  // not remembered while open
    }
}

TEST_F(SettingsTest, ResultsAndChanges) {
    CSettings d = Dialog();
    d.m_rangeX = 640;
    d.m_units = "furlongs";
    d.Initialize();
    // The range is padded to ten characters with three decimals.
    EXPECT_EQ(d.rangeXText, "   640.000");
    EXPECT_EQ(d.unitsIndex, 0);  // unknown units become "pixels"
    EXPECT_FALSE(d.OtherUnitsVisible());
    // Index 4 is the entry for other units, the one choice here that brings up the free text
    // field. Blank text in that field is stored as "unknown".
    d.unitsIndex = 4;
    EXPECT_TRUE(d.OtherUnitsVisible());
    d.otherUnitsText = "  ";
    ASSERT_TRUE(d.OnOK(closedAt));
    EXPECT_EQ(d.m_units, "other");
    EXPECT_EQ(d.m_otherUnits, "unknown");
    EXPECT_TRUE(d.m_changed);
    // The units changed but no camera field did, and the two flags are kept apart.
    EXPECT_FALSE(d.m_cameraChanged);
    EXPECT_EQ(window.right, closedAt.right);

    CSettings again = Dialog();
    again.Initialize();
    // Fetching fills the text fields; the member values follow when OnOK reads the texts back, as
    // m_exposure shows below.
    again.OnFetch();
    EXPECT_EQ(fetches, 1);
    EXPECT_EQ((std::vector<std::string>{again.gainText, again.exposureText, again.whiteRedText, again.whiteBlueText}),
              (std::vector<std::string>{"3", "1000", "100", "200"}));
    ASSERT_TRUE(again.OnOK(closedAt));
    EXPECT_TRUE(again.m_cameraChanged);
    EXPECT_EQ(again.m_exposure, 1000);

    // An OK on an untouched dialog must not count as a change, even though the values went through
    // text and back.
    CSettings same = Dialog();
    same.Initialize();
    ASSERT_TRUE(same.OnOK(closedAt));
    EXPECT_FALSE(same.m_changed);
}

TEST_F(SettingsTest, CancelAsksOnlyAfterTheTrackTextChanged) {
    CSettings d = Dialog();
    d.Initialize();
    // A changed camera field alone is given up without a question. This cancel also stores the
    // window position, which the last check relies on.
    d.gainText = "5";
    EXPECT_TRUE(d.OnCancel(closedAt));
    EXPECT_TRUE(messages.empty());
    d.trackText = "hunt \"X\"\n";
    answers = {vld::ui::IDNO};
    // The refused cancel passes a different rectangle on purpose: window.left must still be 10
    // from the first cancel, not 1.
    EXPECT_FALSE(d.OnCancel(RECT{1, 1, 2, 2}));
    EXPECT_EQ(messages, std::vector<std::string>{"Track Specifications were changed.  Continue cancel?"});
    EXPECT_EQ(window.left, closedAt.left);
}

TEST_F(SettingsTest, TheCommandShowsTheTargetsAsTextAndRebuildsThemFromIt) {
    Put(0, KD_FIXED, "A", 100, 80);
    std::string shown;
    // The callback takes the place of showing the dialog. Its return value decides whether
    // RunMapSettings copies the values back to the model.
    ASSERT_TRUE(RunMapSettings(*model, window, {}, [&](CSettings& d) {
        d.Initialize();
        shown = d.trackText;
        // The new text leaves out A, so the rebuild must drop that target. T2 names T1 as its
        // reference, which the line before it defines.
        d.trackText = "hunt \"T1\" size 3 color red return 1 type 0x80 ref0 at 100 200\n"
                      "hunt \"T2\" size 3 color green return 1 type 0x20 ref0 \"T1\" arc 126 100 10 60 vector 113 -20\n";
        d.gainText = "9";
        return d.OnOK(closedAt);
    }));
    EXPECT_NE(shown.find("hunt \"A\""), std::string::npos) << shown;
    EXPECT_EQ(model->FindTargetByName("A"), -1);
    EXPECT_GE(model->FindTargetByName("T1"), 0);
    EXPECT_GE(model->FindTargetByName("T2"), 0);
    EXPECT_EQ(model->m_gain, 9);
    EXPECT_TRUE(model->m_cameraSettingsValid);
    EXPECT_TRUE(model->IsModified());

    // Cancel copies nothing back.
    EXPECT_FALSE(RunMapSettings(*model, window, {}, [&](CSettings& d) {
        d.Initialize();
        d.gainText = "1";
        return false;
    }));
    EXPECT_EQ(model->m_gain, 9);
}

// Units as a map read them keep their case and survive an OK that did not touch them; the map
// is no more modified than before.
TEST_F(SettingsTest, UnitsReadInAnotherCaseSurviveAnUntouchedOk) {
    struct Case {
        const char* units;
        int shown;
        int chosen;  // -1: left as shown
        const char* kept;
    };
    const Case cases[] = {
        {"Inches", 3, -1, "Inches"}, {"MM", 1, -1, "MM"},    {"pixels", 0, -1, "pixels"},
        {"Inches", 3, 2, "cm"},      {"CM", 2, 0, "pixels"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.units);
        model->m_rangeUnits = c.units;
        model->m_rangeScale = {640, 480};
        // The flag is cleared after the direct assignments, so a set flag at the end can come just
        // from RunMapSettings.
        model->SetModifiedFlag(FALSE);
        ASSERT_TRUE(RunMapSettings(*model, window, {}, [&](CSettings& d) {
            d.Initialize();
            EXPECT_EQ(d.unitsIndex, c.shown);
            if (c.chosen >= 0) d.unitsIndex = c.chosen;
            return d.OnOK(closedAt);
        }));
        // A unit that was picked is stored in the dialog's own lower-case spelling: "Inches" with
        // index 2 becomes "cm". One left as shown keeps the map's spelling, as "MM" does.
        EXPECT_EQ(model->m_rangeUnits, c.kept);
        EXPECT_EQ(model->IsModified(), c.chosen >= 0);
        EXPECT_EQ(model->m_rangeScale.x, 640.0f);
    }
}

// A range the dialog shows rounded to three decimals keeps its exact value through an OK that
// did not touch it: the map saved again is the same bytes and is not modified; one typed over
// is what was typed.
TEST_F(SettingsTest, ARangeLeftAsShownKeepsItsValue) {
    struct Case {
        float range;
        const char* typed;  // nullptr: left as shown
        float kept;
    };
    // Reading the shown text back would spoil the first two rows: 20/3 appears as 6.667, and
    // 0.0004 as 0.000, which the range check would refuse as not above 0. Typing "6.667" differs
    // from the shown text just in the missing padding, yet it counts as typed and changes the
    // value.
    const Case cases[] = {
        {20.0f / 3.0f, nullptr, 20.0f / 3.0f}, {0.0004f, nullptr, 0.0004f}, {640.0f, nullptr, 640.0f},
        {20.0f / 3.0f, "6.667", 6.667f},       {0.0004f, " 2.5", 2.5f},
    };
    const fs::path before = dir / "before.kdm", after = dir / "after.kdm";
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.range) + " " + (c.typed ? c.typed : "as shown"));
        model->m_rangeScale = {c.range, c.range};
        // The reference copy is saved before the dialog runs, and the flag is cleared afterwards
        // so that the dialog alone can set it.
        ASSERT_TRUE(model->OnSaveMapFile(before.string()));
        model->SetModifiedFlag(FALSE);
        messages.clear();
        ASSERT_TRUE(RunMapSettings(*model, window, {}, [&](CSettings& d) {
            d.Initialize();
            if (c.typed) d.rangeXText = d.rangeYText = c.typed;
            return d.OnOK(closedAt);
        }));
        // The text after << is evaluated when the check fails, so front() is not called on an
        // empty list.
        EXPECT_TRUE(messages.empty()) << messages.front();
        EXPECT_EQ(model->m_rangeScale.x, c.kept);
        EXPECT_EQ(model->m_rangeScale.y, c.kept);
        EXPECT_EQ(model->IsModified(), c.typed != nullptr);
        // A typed range is meant to change the map, so comparing the saved bytes makes sense for
        // the untouched rows alone.
        if (c.typed) continue;
        ASSERT_TRUE(model->OnSaveMapFile(after.string()));
        EXPECT_EQ(vld::testing::slurp(after), vld::testing::slurp(before));
    }
}

}  // namespace
