// How components and text leave and enter the editor: the edit commands while a text is edited
// in place.
#include <gtest/gtest.h>

#include "fake_text_edit.h"
#include "gesture_driver.h"
#include "vld/diagram/text.h"

namespace {

// A window that holds edit controls, as the toolkit's view does.
class EditingHost : public vld::testing::FakeWindowHost, public IODEditControlFactory {
public:
    using FakeWindowHost::FakeWindowHost;
    std::unique_ptr<IODEditControl> CreateEditControl(DWORD style, UINT id) override {
        state = FakeEditState{};
        state.style = style;
        state.id = id;
        return std::make_unique<FakeEditControl>(&state);
    }
    FakeEditState state;
};

// A controller with a text open in place, as the text tool leaves it.
class EditingController : public CODController {
public:
    using CODController::CODController;
    void EditInPlace(CODTextComponent* text) {
        text->AddRef();
        m_pEditedText = text;
    }
};

class EditingView : public CODViewport {
public:
    BOOL CreateController() override {
        SetController(new EditingController(this), TRUE);
        return 1;
    }
};

}  // namespace

TEST(InPlaceEditing, EditCommandsGoToTheEditWindowAndLeaveTheModelAlone) {
    struct Case {
        UINT command;
        bool canUndo;
        std::vector<std::string> edits;
    };
    const Case cases[] = {
        {ID_EDIT_UNDO, true, {"undo"}},
        {ID_EDIT_UNDO, false, {}},
        {ID_EDIT_CUT, false, {"cut"}},
        {ID_EDIT_COPY, false, {"copy"}},
        {ID_EDIT_CLEAR, false, {"clear"}},
    };
    for (const Case& k : cases) {
        vld::testing::ScopedFakeClipboard clip;
        EditingHost host{CRect(0, 0, 400, 300)};
        GestureWindow window{&host};
        SmartPtr<CODModel> model{new CODModel};
        model->SetCanvasSize(SIZE{1000, 800});
        EditingView view;
        view.SetModel(model.get());
        window.view = &view;
        host.SetWindow(&window);
        ASSERT_TRUE(view.AttachWindow(&window, nullptr));
        view.OnInitialUpdate();
        view.SetSize(400, 300);
        auto* ctl = dynamic_cast<EditingController*>(view.GetODController());
        ASSERT_NE(ctl, nullptr);

        // A box on the model, undoable, and selected: what Cut or Delete would otherwise take.
        CTestBox* box = MakeBox(10, 10, 50, 50);
        box->AddRef();
        ASSERT_NE(ctl->CreateInsertCommand(box, TRUE), nullptr);
        box->Release();
        ctl->Select(box);
        auto* text = new CODTextComponent;
        text->SetText("Text");
        model->AppendChild(text);
        ASSERT_TRUE(text->CreateEditor(&view));
        ctl->EditInPlace(text);
        host.state.canUndo = k.canUndo;

        ctl->OnCmdMsg(k.command, CN_COMMAND, nullptr, nullptr);
        EXPECT_EQ(host.state.edits, k.edits) << k.command;
        EXPECT_EQ(model->GetTransactionModel()->GetUndoCount(), 1) << k.command;
        EXPECT_EQ(model->GetTransactionModel()->GetRedoCount(), 0) << k.command;
        EXPECT_EQ(model->GetChildCount(), 2) << k.command;
        EXPECT_TRUE(ctl->IsSelected(box)) << k.command;
        EXPECT_TRUE(clip.clipboard.Log().empty()) << k.command;
        text->DestroyEditor();
        ctl->ClearSelection();
        model->GetTransactionModel()->Reset();
    }
}
