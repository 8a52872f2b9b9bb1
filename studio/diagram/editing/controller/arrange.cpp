// The controller's one-step arrange commands (nudge, quarter turns, mirrors, align, spacing,
// same size), the tab order of window components, and the container grouping creates. Each
// command acts on the eligible part of the selection as seen on the screen, in either
// direction of the logical y axis.
#include <cstdint>
#include <limits>
#include <optional>

#include "vld/diagram/commands/geometric.h"
#include "vld/diagram/controller/odcontroller.h"
#include "vld/diagram/mvc/odviewport.h"
#include "vld/diagram/symbol.h"
#include "vld/diagram/wndcomp.h"

namespace {

// Gathers with the collector, builds with make, and lets the work set go.
template <class Collect, class Make>
void arrange(CODComponentSet& moving, Collect collect, Make make) {
    moving.RemoveAll();
    collect(moving);
    make(moving);
    moving.RemoveAll();
}

// The length from low to high edge, when an int holds it.
std::optional<int> sideOf(std::int64_t low, std::int64_t high) {
    const std::int64_t side = high - low;
    if (side < std::numeric_limits<int>::min() || side > std::numeric_limits<int>::max()) return std::nullopt;
    return static_cast<int>(side);
}

}  // namespace

void CODController::arrangeMove(int dx, int dy) {
    arrange(m_movingSet, [&](CODComponentSet& s) { CollectMovable(m_selection, s); },
            [&](CODComponentSet& s) { CreateMoveCommand(s, dx, dy); });
}

// The Shift key is read when the command runs: the accelerator binds both forms.
void CODController::OnNudgeUp() {
    if (!m_pOwner) return;
    const int n = shiftDown() ? 5 : 1;
    arrangeMove(0, -n * m_pOwner->GetYDirection());
}

void CODController::OnNudgeDown() {
    if (!m_pOwner) return;
    const int n = shiftDown() ? 5 : 1;
    arrangeMove(0, n * m_pOwner->GetYDirection());
}

void CODController::OnNudgeLeft() { arrangeMove(shiftDown() ? -5 : -1, 0); }

void CODController::OnNudgeRight() { arrangeMove(shiftDown() ? 5 : 1, 0); }

void CODController::OnRotateLeft() {
    if (!m_pOwner) return;
    const int angle = -900 * m_pOwner->GetYDirection();
    arrange(m_movingSet, [&](CODComponentSet& s) { CollectRotatable(m_selection, s); },
            [&](CODComponentSet& s) { CreateRotateCommand(s, angle); });
}

void CODController::OnRotateRight() {
    if (!m_pOwner) return;
    const int angle = 900 * m_pOwner->GetYDirection();
    arrange(m_movingSet, [&](CODComponentSet& s) { CollectRotatable(m_selection, s); },
            [&](CODComponentSet& s) { CreateRotateCommand(s, angle); });
}

void CODController::OnFlipHorizontal() {
    arrange(m_movingSet, [&](CODComponentSet& s) { CollectRotatable(m_selection, s); },
            [&](CODComponentSet& s) { CreateScaleCommand(s, -1.0f, 1.0f, 8); });
}

void CODController::OnFlipVertical() {
    arrange(m_movingSet, [&](CODComponentSet& s) { CollectRotatable(m_selection, s); },
            [&](CODComponentSet& s) { CreateScaleCommand(s, 1.0f, -1.0f, 8); });
}

namespace {

// Align, spacing and same size act on the items a selection holds as the user sees them: a
// band around two linked symbols holds the two symbols, their labels and the link going along.
void collectArrangeItems(CODController* c, const CODComponentSet& selection, CODComponentSet& out) {
    CODComponentSet movable;
    c->CollectMovable(selection, movable);
    if (const CODModel* m = c->GetODModel()) m->GetArrangeItems(movable, out);
    else out = movable;
}

void alignWith(CODController* c, CODComponentSet& moving, const CODComponentSet& selection, int mode) {
    arrange(moving, [&](CODComponentSet& s) { collectArrangeItems(c, selection, s); },
            [&](CODComponentSet& s) { c->CreateAlignCommand(s, mode); });
}

// The item that gives the size: the last selected, or the symbol it goes along with.
CODComponent* sizeReference(CODController* c, const CODComponentSet& selection) {
    CODComponentSet items;
    collectArrangeItems(c, selection, items);
    return items.IsEmpty() ? nullptr : items[items.GetUpperBound()];
}

}  // namespace

// Top and bottom are those of the screen: with y growing upward they swap.
void CODController::OnAlignTop() {
    if (!m_pOwner) return;
    alignWith(this, m_movingSet, m_selection, m_pOwner->GetYDirection() > 0 ? CODAlignCommand::Top : CODAlignCommand::Bottom);
}

void CODController::OnAlignBottom() {
    if (!m_pOwner) return;
    alignWith(this, m_movingSet, m_selection, m_pOwner->GetYDirection() > 0 ? CODAlignCommand::Bottom : CODAlignCommand::Top);
}

void CODController::OnAlignMiddle() { alignWith(this, m_movingSet, m_selection, CODAlignCommand::Middle); }
void CODController::OnAlignLeft() { alignWith(this, m_movingSet, m_selection, CODAlignCommand::Left); }
void CODController::OnAlignCenter() { alignWith(this, m_movingSet, m_selection, CODAlignCommand::Center); }
void CODController::OnAlignRight() { alignWith(this, m_movingSet, m_selection, CODAlignCommand::Right); }

void CODController::OnSpaceAcross() {
    arrange(m_movingSet, [&](CODComponentSet& s) { collectArrangeItems(this, m_selection, s); },
            [&](CODComponentSet& s) { CreateSpacingCommandH(s); });
}

void CODController::OnSpaceDown() {
    arrange(m_movingSet, [&](CODComponentSet& s) { collectArrangeItems(this, m_selection, s); },
            [&](CODComponentSet& s) { CreateSpacingCommandV(s); });
}

// The primary selection gives the size; width and height need a second component to act on.
// Its sides are formed in 64 bits: one longer than an int is given to no other component.
void CODController::OnSameWidth() {
    if (m_selection.GetSize() < 2) return;
    CODComponent* reference = sizeReference(this, m_selection);
    if (!reference) return;
    const CRect r = reference->GetRegion().GetBounds();
    const auto width = sideOf(r.left, r.right);
    if (!width) return;
    arrange(m_movingSet, [&](CODComponentSet& s) { collectArrangeItems(this, m_selection, s); },
            [&](CODComponentSet& s) { CreateSizeCommandWidth(s, *width); });
}

void CODController::OnSameHeight() {
    if (m_selection.GetSize() < 2) return;
    CODComponent* reference = sizeReference(this, m_selection);
    if (!reference) return;
    const CRect r = reference->GetRegion().GetBounds();
    const auto height = sideOf(r.top, r.bottom);
    if (!height) return;
    arrange(m_movingSet, [&](CODComponentSet& s) { collectArrangeItems(this, m_selection, s); },
            [&](CODComponentSet& s) { CreateSizeCommandHeight(s, *height); });
}

void CODController::OnSameSize() {
    CODComponent* reference = sizeReference(this, m_selection);
    if (!reference) return;
    const CRect r = reference->GetBounds();
    const auto width = sideOf(r.left, r.right), height = sideOf(r.top, r.bottom);
    if (!width || !height) return;
    arrange(m_movingSet, [&](CODComponentSet& s) { collectArrangeItems(this, m_selection, s); },
            [&](CODComponentSet& s) { CreateSizeCommandBoth(s, SIZE{*width, *height}); });
}

// ================================ tab order ================================

CODComponent* CODController::selectInTabOrder(bool next) {
    CODModel* m = GetODModel();
    if (!m) return nullptr;
    const bool design = inDesignMode();
    // Outside design mode the focus moves between the controls themselves; the host offers
    // no focus query, so the walk starts before the first tab index.
    CODComponent* start = design ? m_pTabComponent : nullptr;
    if (!design) m_pTabComponent = nullptr;
    int tab = -1;
    if (start && !start->GetValue(OD_PROP_TABINDEX, tab)) tab = -1;
    CODComponent* found = next ? m->GetNextTabComponent(tab) : m->GetPrevTabComponent(tab);
    if (!found) return nullptr;
    if (!design) {
        found->TakeFocus();
        return found;
    }
    CODComponentSet one;
    one.Add(found);
    setSelection(one);
    m_pTabComponent = found;
    if (m_pOwner) m_pOwner->InvalidateSelf(1, 0);
    return found;
}

CODComponent* CODController::SelectNextInTabOrder() { return selectInTabOrder(true); }
CODComponent* CODController::SelectPreviousInTabOrder() { return selectInTabOrder(false); }
void CODController::OnNextTab() { SelectNextInTabOrder(); }
void CODController::OnPreviousTab() { SelectPreviousInTabOrder(); }

void CODController::OnFreeRotate() { armTool(RotateTool, 0); }

// ================================ grouping ================================

CODComponent* CODController::CreateGroupContainer(const CODComponentSet& components) {
    bool symbols = false;
    for (INT_PTR i = 0; i < components.GetSize() && !symbols; ++i)
        symbols = dynamic_cast<CODSymbolComponent*>(components[i]) != nullptr;
    if (symbols) {
        // The group's own centre takes no links: they belong to the grouped symbols' ports.
        auto* group = new CODSymbolComponent;
        group->AddRef();
        group->EnableCenterPort(FALSE);
        return group;
    }
    auto* group = new CODComponent;
    group->AddRef();
    return group;
}
