// The command base, the update notice, the indexed and macro commands and the undo history's
// contract, with commands that count their own destruction.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "test_box.h"
#include "vld/diagram/commands/command.h"
#include "vld/fwexcept.h"

namespace {

// A command that logs what it does and when it is destroyed.
struct Log {
    // Kept outside the commands, so the calls and the count can still be read after a command has
    // been deleted.
    std::vector<std::string> calls;
    int destroyed = 0;
};

// Execute answers the result given to the constructor, which lets a test play a failing command;
// Unexecute succeeds every time.
class CProbeCommand : public CODCommand {
public:
    CProbeCommand(CODModel* model, Log* log, std::string name, BOOL result = TRUE)
        : CODCommand(model), m_log(log), m_name(std::move(name)), m_result(result) {}
    ~CProbeCommand() override { ++m_log->destroyed; }
    UINT GetTypeId() const override { return 99; }
    void GetDescription(CString& text) const override { text = m_name.c_str(); }
    BOOL Execute() override {
        // Logged before the result is returned, so a command that fails still shows that it was
        // run.
        m_log->calls.push_back("do " + m_name);
        return m_result;
    }
    BOOL Unexecute() override {
        m_log->calls.push_back("undo " + m_name);
        return TRUE;
    }

    Log* m_log;
    std::string m_name;
    BOOL m_result;
};

std::string describe(const CODCommand& c) {
    CString s;
    c.GetDescription(s);
    return std::string(s.GetString());
}

struct Fixture : ::testing::Test {
    SmartPtr<CODModel> model{new CODModel};
    Log log;
};

}  // namespace

using CommandBase = Fixture;

TEST_F(CommandBase, ComponentSetHoldsEachComponentOnceWithOneReference) {
    SmartPtr<CODComponent> a(MakeBox(0, 0, 10, 10));
    SmartPtr<CODComponent> b(MakeBox(0, 0, 10, 10));
    {
        CODUpdateCommand c(model.get());
        c.AddComponent(a.get());
        c.AddComponent(a.get());
        c.AddComponent(nullptr);
        // One reference is the test's and one the command's: adding a twice took no second one,
        // and null was passed over.
        EXPECT_EQ(a->GetRefCount(), 2);
        CODComponentSet set;
        // b stands before a here, yet a keeps the first place in the command because it was there
        // already.
        set.Add(b.get());
        set.Add(a.get());
        c.SetComponents(&set);  // keeps what is there, adds b once
        // A null set leaves the components as they are; emptying them takes ClearComponents.
        c.SetComponents(nullptr);
        ASSERT_EQ(c.GetComponents().GetSize(), 2);
        EXPECT_EQ(c.GetComponents()[0], a.get());
        EXPECT_EQ(c.GetComponents()[1], b.get());
        c.RemoveComponent(nullptr);
        SmartPtr<CODComponent> absent(MakeBox(0, 0, 1, 1));
        // Removing a component the command does not hold must not release it, or the test's own
        // reference would be lost.
        c.RemoveComponent(absent.get());
        EXPECT_EQ(c.GetComponents().GetSize(), 2);
        EXPECT_EQ(absent->GetRefCount(), 1);
        // The argument is the very set being changed, so clearing it before reading it would lose
        // both components.
        c.SetComponents(&c.GetComponents());  // its own set: nothing changes
        EXPECT_EQ(c.GetComponents().GetSize(), 2);
        CODComponentSet affected;
        c.GetAffectedComponents(affected);
        EXPECT_EQ(affected.GetSize(), 2);
        c.ClearComponents();
        EXPECT_TRUE(c.GetComponents().IsEmpty());
        // The local sets still list a at this point, so the count of 1 also shows that a plain
        // CODComponentSet takes no references.
        EXPECT_EQ(a->GetRefCount(), 1);
        // Filled again so that the destructor has something to release at the end of the block.
        c.AddComponent(a.get());
        c.AddComponent(b.get());
        EXPECT_EQ(b->GetRefCount(), 2);
    }
    // The destructor let go of both.
    EXPECT_EQ(a->GetRefCount(), 1);
    EXPECT_EQ(b->GetRefCount(), 1);
}

TEST_F(CommandBase, LargeSetsKeepOrderAndTakeEachComponentOnce) {
    // Past a few dozen members the set is added through a hash of its members: the outcome must
    // be the one of adding them one by one.
    std::vector<SmartPtr<CODComponent>> boxes;
    for (int i = 0; i < 100; ++i) boxes.emplace_back(MakeBox(i, 0, i + 5, 5));
    CODUpdateCommand c(model.get());
    // Already present before the large set arrives, so box 7 must keep the first place and not be
    // added again.
    c.AddComponent(boxes[7].get());
    CODComponentSet set;
    // 37 and 100 have no common factor, so the indices 0, 37, 74, 11 and so on visit each box
    // once, in an order unlike that of creation.
    for (int i = 0; i < 100; ++i) set.Add(boxes[static_cast<std::size_t>((i * 37) % 100)].get());
    for (int i = 0; i < 50; ++i) set.Add(boxes[static_cast<std::size_t>(i)].get());  // repeats
    set.Add(nullptr);
    c.SetComponents(&set);
    // The set has 151 entries: 100 boxes, 50 repeats and a null. What remains is each box once.
    ASSERT_EQ(c.GetComponents().GetSize(), 100);
    EXPECT_EQ(c.GetComponents()[0], boxes[7].get());
    int at = 1;
    for (int i = 0; i < 100; ++i) {
        CODComponent* expected = boxes[static_cast<std::size_t>((i * 37) % 100)].get();
        // Box 7 comes up at i = 11, since 11 * 37 = 407. It is skipped here because it already
        // sits at position 0.
        if (expected == boxes[7].get()) continue;
        EXPECT_EQ(c.GetComponents()[at++], expected) << "member " << i;
    }
    for (const auto& b : boxes) EXPECT_EQ(b->GetRefCount(), 2);
    EXPECT_TRUE(c.HasComponent(boxes[99].get()));
    // Membership has to follow a removal too, not only the additions.
    c.RemoveComponent(boxes[99].get());
    EXPECT_FALSE(c.HasComponent(boxes[99].get()));
}

TEST_F(CommandBase, DefaultsAndMessageInterface) {
    // On the heap, because the last Release deletes the command.
    auto* c = new CODUpdateCommand(model.get());
    EXPECT_EQ(c->GetFlag(), 1);
    EXPECT_EQ(c->GetUpdateHint(), OD_UPDATE_STRUCTURE);
    // SetFlag answers the new value, not the previous one, which was 1.
    EXPECT_EQ(c->SetFlag(0), 0);
    EXPECT_EQ(c->GetFlag(), 0);
    // A value that is neither null nor an object's address, so the check below shows that the
    // query really wrote its answer.
    void* p = reinterpret_cast<void*>(1);
    EXPECT_TRUE(c->QueryGuid(IID_IMessage, &p));
    // Compared through the cast because a base class part may lie at another address than the
    // whole object.
    EXPECT_EQ(p, static_cast<IMessage*>(c));
    EXPECT_FALSE(c->QueryGuid(IID_ISubject, &p));
    // A failed query clears the pointer, which still held the answer of the successful one.
    EXPECT_EQ(p, nullptr);
    // The count starts at 0, and the successful query above did not raise it.
    EXPECT_EQ(c->AddRef(), 1u);
    EXPECT_EQ(c->AddRef(), 2u);
    EXPECT_EQ(c->Release(), 1u);
    EXPECT_EQ(c->Release(), 0u);  // and gone
}

TEST_F(CommandBase, UpdateNoticeUndoesNothingAndClonesItsComponents) {
    SmartPtr<CODComponent> a(MakeBox(0, 0, 10, 10));
    model->AppendChild(a.get());
    CODUpdateCommand notice(model.get());
    notice.SetUpdateHint(OD_UPDATE_GEOMETRY);
    notice.AddComponent(a.get());
    EXPECT_EQ(notice.GetTypeId(), 13u);
    EXPECT_EQ(describe(notice), "Update Command");
    // Both directions succeed without touching the model: the box stays its only child.
    EXPECT_TRUE(notice.Execute());
    EXPECT_TRUE(notice.Unexecute());
    EXPECT_EQ(model->GetChildCount(), 1);
    EXPECT_EQ(model->GetChild(0), a.get());
    // The copy is the caller's to delete. It takes over the hint and the components, with
    // references of its own.
    std::unique_ptr<CODUpdateCommand> copy(notice.Clone());
    EXPECT_EQ(copy->GetModel(), model.get());
    EXPECT_EQ(copy->GetUpdateHint(), OD_UPDATE_GEOMETRY);
    ASSERT_EQ(copy->GetComponents().GetSize(), 1);
    EXPECT_EQ(a->GetRefCount(), 4);  // the test, the model, the notice, the copy
}

TEST_F(CommandBase, IndexedCommandRecordsChildPositionsOnly) {
    // Brings the base's sorting into public reach for the test and supplies the overrides that a
    // concrete command needs.
    struct Indexed : CODIndexedCommand {
        using CODIndexedCommand::CODIndexedCommand;
        using CODIndexedCommand::SortedByRecordedIndex;
        UINT GetTypeId() const override { return 0; }
        void GetDescription(CString&) const override {}
    };
    SmartPtr<CODComponent> a(MakeBox(0, 0, 1, 1)), b(MakeBox(0, 0, 1, 1)), loose(MakeBox(0, 0, 1, 1));
    model->AppendChild(a.get());
    model->AppendChild(b.get());
    Indexed c(model.get());
    CODComponentSet set;
    // Given in the order b, loose, a, so neither the positions nor the sorted result can come from
    // the order of the set.
    set.Add(b.get());
    set.Add(loose.get());
    set.Add(a.get());
    c.RecordIndices(set);
    EXPECT_EQ(c.GetRecordedIndex(a.get()), 0);
    EXPECT_EQ(c.GetRecordedIndex(b.get()), 1);
    // A component that is not a child has no position: it answers -1 and is left out of the sorted
    // set.
    EXPECT_EQ(c.GetRecordedIndex(loose.get()), -1);
    const CODComponentSet sorted = c.SortedByRecordedIndex(set);
    ASSERT_EQ(sorted.GetSize(), 2);
    EXPECT_EQ(sorted[0], a.get());
    EXPECT_EQ(sorted[1], b.get());
    // With a gone, b moves from position 1 to 0, and recording again must replace the old value.
    model->RemoveChild(a.get());
    c.RecordIndices(set);  // replaces b's position
    EXPECT_EQ(c.GetRecordedIndex(b.get()), 0);
}

using MacroCommand = Fixture;

TEST_F(MacroCommand, RunsForwardUndoesBackwardAndOwnsItsCommands) {
    SmartPtr<CODComponent> a(MakeBox(0, 0, 1, 1)), b(MakeBox(0, 0, 1, 1));
    {
        CODMacroCommand macro(model.get());
        auto* one = new CProbeCommand(model.get(), &log, "one");
        one->AddComponent(a.get());
        auto* two = new CProbeCommand(model.get(), &log, "two");
        two->AddComponent(b.get());
        two->AddComponent(a.get());
        // From here the macro owns the command and deletes it. It also gathers the command's
        // components, each of them once.
        macro.AddCommand(one);
        macro.AddCommand(two);
        EXPECT_EQ(macro.GetTypeId(), 19u);
        EXPECT_EQ(macro.GetUpdateHint(), 1);
        ASSERT_EQ(macro.GetComponents().GetSize(), 2);
        // Held by the test, by both commands and by the macro itself.
        EXPECT_EQ(a->GetRefCount(), 4);
        EXPECT_EQ(describe(macro), "Macro Command: 2 commands on 2 components\n  one\n  two\n");
        EXPECT_TRUE(macro.Execute());
        EXPECT_TRUE(macro.Unexecute());
        EXPECT_EQ(log.calls, (std::vector<std::string>{"do one", "do two", "undo two", "undo one"}));
        EXPECT_EQ(macro.GetCommandAt(1), two);
        EXPECT_EQ(macro.GetCommandRef(0), one);
        // A position outside the macro throws, unlike the history's lookups by position, which
        // answer null.
        EXPECT_THROW(macro.GetCommandAt(2), CInvalidArgException);
        EXPECT_THROW(macro.GetCommandRef(-1), CInvalidArgException);
        EXPECT_EQ(macro.CreateInverse(), nullptr);
        macro.RemoveAllCommands();
        EXPECT_EQ(log.destroyed, 2);
        EXPECT_EQ(macro.GetCommandCount(), 0);
        // Removing the commands does not take back the components gathered from them.
        EXPECT_EQ(macro.GetComponents().GetSize(), 2);
        macro.AddCommand(new CProbeCommand(model.get(), &log, "three"));
    }
    // The macro's destructor deletes the command it still held, the third one.
    EXPECT_EQ(log.destroyed, 3);
    EXPECT_EQ(a->GetRefCount(), 1);
    EXPECT_EQ(b->GetRefCount(), 1);
}

TEST_F(MacroCommand, EmptyMacroRunsBothWaysUntouched) {
    model->AppendChild(MakeBox(0, 0, 1, 1));
    CODMacroCommand macro(model.get());
    EXPECT_TRUE(macro.Execute());
    EXPECT_TRUE(macro.Unexecute());
    EXPECT_EQ(model->GetChildCount(), 1);
    EXPECT_EQ(describe(macro), "Macro Command: 0 commands on 0 components\n");
}

// Undoing runs backwards from the last command that succeeded. The failed one is not undone, so a
// command that answers FALSE must leave nothing behind, and those after it are not run.
TEST_F(MacroCommand, FailedSubCommandTakesBackThoseAlreadyRun) {
    CODMacroCommand macro(model.get());
    macro.AddCommand(new CProbeCommand(model.get(), &log, "one"));
    macro.AddCommand(new CProbeCommand(model.get(), &log, "two"));
    macro.AddCommand(new CProbeCommand(model.get(), &log, "bad", FALSE));
    macro.AddCommand(new CProbeCommand(model.get(), &log, "never"));
    EXPECT_FALSE(macro.Execute());
    EXPECT_EQ(log.calls, (std::vector<std::string>{"do one", "do two", "do bad", "undo two", "undo one"}));
}

using History = Fixture;

TEST_F(History, FailedDoLogsNothingAndLeavesTheCommandToTheCaller) {
    MvcTransactionModel& h = *model->GetTransactionModel();
    ASSERT_TRUE(model->Do(new CProbeCommand(model.get(), &log, "a")));
    // Leaves one command to redo, so the test can see that a failed Do does not empty that stack.
    ASSERT_NE(model->Undo(), nullptr);
    auto* bad = new CProbeCommand(model.get(), &log, "bad", FALSE);
    EXPECT_FALSE(model->Do(bad));
    EXPECT_EQ(h.GetUndoCount(), 0);
    EXPECT_EQ(h.GetRedoCount(), 1);  // redo kept too
    EXPECT_EQ(log.destroyed, 0);
    // A command that Do refused still belongs to the caller, who has to delete it.
    delete bad;
    EXPECT_FALSE(model->Do(nullptr));
}

TEST_F(History, CommandsWithFlagZeroArePassedOver) {
    auto* a = new CProbeCommand(model.get(), &log, "a");
    auto* quiet = new CProbeCommand(model.get(), &log, "quiet");
    quiet->SetFlag(0);
    ASSERT_TRUE(model->Do(a));
    ASSERT_TRUE(model->Do(quiet));
    log.calls.clear();
    // The quiet command lies on top. Undo moves it across without running it and goes on to a, so
    // the redo stack then holds two.
    EXPECT_EQ(model->Undo(), a);
    EXPECT_EQ(model->GetTransactionModel()->GetRedoCount(), 2);
    EXPECT_EQ(model->Undo(), nullptr);
    EXPECT_EQ(model->Redo(), a);
    // Redo still moves the quiet command back to the undo stack, but answers null because it ran
    // nothing.
    EXPECT_EQ(model->Redo(), nullptr);  // only the passed-over one was left
    EXPECT_EQ(model->GetTransactionModel()->GetUndoCount(), 2);
    EXPECT_EQ(log.calls, (std::vector<std::string>{"undo a", "do a"}));
}

TEST_F(History, DoEmptiesRedoAndOldestFallsOffBeyond256) {
    MvcTransactionModel& h = *model->GetTransactionModel();
    SmartPtr<CODComponent> held(MakeBox(0, 0, 1, 1));
    auto* first = new CProbeCommand(model.get(), &log, "first");
    first->AddComponent(held.get());
    ASSERT_TRUE(model->Do(first));
    ASSERT_TRUE(model->Do(new CProbeCommand(model.get(), &log, "second")));
    // Puts "second" on the redo stack, where doing "third" must destroy it.
    ASSERT_NE(model->Undo(), nullptr);
    EXPECT_TRUE(h.HasRedo());
    ASSERT_TRUE(model->Do(new CProbeCommand(model.get(), &log, "third")));
    EXPECT_FALSE(h.HasRedo());
    EXPECT_EQ(log.destroyed, 1);
    EXPECT_EQ(model->Redo(), nullptr);
    // "first" and "third" are there already, so 254 more fill the stack to exactly 256 and nothing
    // falls off yet.
    for (int i = 0; i < 254; ++i) model->Do(new CProbeCommand(model.get(), &log, "x"));
    EXPECT_EQ(h.GetUndoCount(), 256);
    EXPECT_EQ(h.GetUndoAt(0), first);
    EXPECT_EQ(held->GetRefCount(), 2);
    model->Do(new CProbeCommand(model.get(), &log, "x"));
    EXPECT_EQ(h.GetUndoCount(), 256);
    EXPECT_NE(h.GetUndoAt(0), first);
    EXPECT_EQ(log.destroyed, 2);
    EXPECT_EQ(held->GetRefCount(), 1);  // its reference went with it
    h.Reset();
    // The 256 commands still in the history, plus "second" and "first", which went before.
    EXPECT_EQ(log.destroyed, 258);
    EXPECT_FALSE(h.HasUndo());
}

TEST_F(History, PeekAndStackAccess) {
    MvcTransactionModel& h = *model->GetTransactionModel();
    EXPECT_EQ(h.PeekUndo(), nullptr);
    EXPECT_EQ(model->Undo(), nullptr);
    auto* a = new CProbeCommand(model.get(), &log, "a");
    model->Do(a);
    EXPECT_EQ(h.PeekUndo(), a);
    // Popping hands the command over without undoing or deleting it, so it can be pushed onto the
    // redo stack.
    EXPECT_EQ(h.PopUndo(), a);
    h.PushRedo(a);
    EXPECT_EQ(h.PeekRedo(), a);
    EXPECT_EQ(model->GetRedoCommandAt(0), a);
    // A position past the end or below zero answers null and does not throw.
    EXPECT_EQ(model->GetRedoCommandAt(1), nullptr);
    EXPECT_EQ(model->GetUndoCommandAt(-1), nullptr);
}

TEST_F(History, CommandsAreFoundByTheirPositionInTheStacksRings) {
    MvcTransactionModel& h = *model->GetTransactionModel();
    // Plain pointers, used for comparison only: the first two commands are destroyed during the
    // loop.
    std::vector<CODCommand*> done;
    for (int i = 0; i < 258; ++i) {
        done.push_back(new CProbeCommand(model.get(), &log, "c" + std::to_string(i)));
        ASSERT_TRUE(model->Do(done.back()));
    }
    // Pushes 257 and 258 took the positions of the two oldest, which were destroyed.
    EXPECT_EQ(log.destroyed, 2);
    struct Case {
        // A position in the ring, not an age: push i lands at i modulo 256, so command 256 is
        // found at 0 and command 2, now the oldest, at 2.
        int index;
        CODCommand* expected;
    };
    for (const Case& c : {Case{0, done[256]}, Case{1, done[257]}, Case{2, done[2]}, Case{255, done[255]},
                          Case{256, nullptr}, Case{-1, nullptr}})
        EXPECT_EQ(model->GetUndoCommandAt(c.index), c.expected) << c.index;
    EXPECT_EQ(h.PeekUndo(), done[257]);

    // Undoing three frees positions 1, 0 and 255; the redo ring fills from its start.
    for (int i = 0; i < 3; ++i) ASSERT_NE(model->Undo(), nullptr);
    EXPECT_EQ(h.GetUndoCount(), 253);
    // Commands 2 to 254 remain, 253 of them. Positions are checked against that count, so 253
    // answers null although a command lies there.
    for (const Case& c : {Case{0, nullptr}, Case{1, nullptr}, Case{2, done[2]}, Case{252, done[252]},
                          Case{253, nullptr}, Case{255, nullptr}})
        EXPECT_EQ(model->GetUndoCommandAt(c.index), c.expected) << c.index;
    EXPECT_EQ(h.PeekUndo(), done[254]);
    // The last command undone was 255, so it is the top of the redo ring, at position 2.
    for (const Case& c : {Case{0, done[257]}, Case{1, done[256]}, Case{2, done[255]}, Case{3, nullptr}})
        EXPECT_EQ(model->GetRedoCommandAt(c.index), c.expected) << c.index;

    // Pushing again reuses the freed positions in order; a position at or past the count
    // answers nothing even when it holds the top.
    ASSERT_EQ(model->Redo(), done[255]);
    EXPECT_EQ(h.PeekUndo(), done[255]);
    // Command 255 is back at position 255, but the count is only 254.
    EXPECT_EQ(model->GetUndoCommandAt(255), nullptr);
    EXPECT_EQ(model->GetRedoCommandAt(2), nullptr);
    ASSERT_EQ(model->Redo(), done[256]);
    // The next push wraps round to position 0, freed by the undo.
    EXPECT_EQ(model->GetUndoCommandAt(0), done[256]);
    h.Reset();
    // Two had fallen off earlier; the other 256 were still divided between the stacks, 255 to undo
    // and one to redo.
    EXPECT_EQ(log.destroyed, 258);
    EXPECT_EQ(model->GetUndoCommandAt(2), nullptr);
}
