/*
 * Changes what components look like or say, namely a property, a name, a font or a text, and
 * remembers the old values for undo. Each Execute clears its maps, records the present state keyed
 * by component, applies the change and notifies the observers; Unexecute walks the set backwards
 * and writes the recorded values back. The font command builds on the property command and adds
 * the text boxes, because new type changes how much room a text needs. Font and text changes share
 * one refitting step, which measures under a recorded device mapping.
 */
#include "vld/diagram/commands/property.h"

#include "vld/measuring_dc.h"

// ---- property ----

CODPropertyCommand::CODPropertyCommand(CODModel* model, const CODProperty& property, DWORD mask)
    : CODPropertyCommand(model) {
    SetProperty(property);
    m_dwMask = mask;
}

// Keeps a clone, so later changes to the caller's object do not reach the command.
void CODPropertyCommand::SetProperty(const CODProperty& property) { m_pProperty = property.Clone(); }

void CODPropertyCommand::GetDescription(CString& text) const {
    text.Format("Property command -> property type = %d", m_pProperty ? m_pProperty->GetId() : 0);
}

// Covers the component and everything below it. The property must be set, which Execute checks
// before calling.
void CODPropertyCommand::save(CODComponent* c) {
    // The component's own property of that id, not one it inherits.
    for (const auto& p : c->GetProperties())
        if (p && p->GetId() == m_pProperty->GetId()) {
            m_saved[c] = p;
            break;
        }
    for (INT_PTR i = 0; i < c->GetChildren().GetSize(); ++i) save(c->GetChildren()[i]);
}

// Treats the component first and then its children from last to first, the reverse of the order in
// save. Children are visited even when their parent has no entry.
void CODPropertyCommand::restore(CODComponent* c) {
    const auto it = m_saved.find(c);
    if (it != m_saved.end()) c->SetProperty(*it->second);
    for (INT_PTR i = c->GetChildren().GetSize() - 1; i >= 0; --i) restore(c->GetChildren()[i]);
}

BOOL CODPropertyCommand::Execute() {
    if (!m_pModel || !m_pProperty) return FALSE;
    // A redo must record the values present at that moment, so those of the last run are dropped,
    // and saving is finished for the whole set before the model changes anything.
    m_saved.clear();
    for (INT_PTR i = 0; i < m_components.GetSize(); ++i) save(m_components[i]);
    m_pModel->ChangeComponentsProperty(m_components, *m_pProperty, m_dwMask);
    NotifyObservers();
    return TRUE;
}

BOOL CODPropertyCommand::Unexecute() {
    for (INT_PTR i = m_components.GetSize() - 1; i >= 0; --i) restore(m_components[i]);
    NotifyObservers();
    return TRUE;
}

void CODPropertyCommand::copyTo(CODPropertyCommand& other) const {
    other.m_pProperty = m_pProperty;
    other.m_dwMask = m_dwMask;
    other.SetComponents(&m_components);
    // With the recorded values copied, the clone can undo without having executed itself.
    other.m_saved = m_saved;
}

CODPropertyCommand* CODPropertyCommand::Clone() const {
    auto* c = new CODPropertyCommand(m_pModel);
    copyTo(*c);
    return c;
}

// ---- name ----

void CODNameCommand::GetDescription(CString& text) const { text.Format("Name Command: name = %s", m_name.GetString()); }

BOOL CODNameCommand::Execute() {
    m_saved.clear();
    for (INT_PTR i = 0; i < m_components.GetSize(); ++i) {
        // The old name has to be read before SetName overwrites it.
        m_saved[m_components[i]] = m_components[i]->GetName();
        m_components[i]->SetName(m_name);
    }
    NotifyObservers();
    return TRUE;
}

BOOL CODNameCommand::Unexecute() {
    for (INT_PTR i = m_components.GetSize() - 1; i >= 0; --i) {
        const auto it = m_saved.find(m_components[i]);
        if (it != m_saved.end()) m_components[i]->SetName(it->second);
    }
    NotifyObservers();
    return TRUE;
}

CODNameCommand* CODNameCommand::Clone() const {
    auto* c = new CODNameCommand(m_pModel, m_name);
    c->SetComponents(&m_components);
    c->m_saved = m_saved;
    return c;
}

// ---- refitting text boxes ----

void ODTextMapping::Record(const CDC* dc) {
    *this = ODTextMapping();
    // The mapping was reset above, so a null device leaves the defaults and not the values of an
    // earlier call.
    if (!dc) return;
    mapMode = dc->GetMapMode();
    windowExt = dc->GetWindowExt();
    viewportExt = dc->GetViewportExt();
}

void ODTextMapping::ApplyTo(CDC& dc) const {
    dc.SetMapMode(mapMode);
    // Windows honours these extents only in the two scalable modes and ignores them in the fixed
    // ones. The mode must be set first, and for MM_ISOTROPIC the window extent must come before
    // the viewport extent.
    if (mapMode == MM_ANISOTROPIC || mapMode == MM_ISOTROPIC) {
        dc.SetWindowExt(windowExt.cx, windowExt.cy);
        dc.SetViewportExt(viewportExt.cx, viewportExt.cy);
    }
}

// Resizes text components to their contents, measuring on a screen device set to the recorded
// mapping, and descends through all children so that texts inside groups are reached.
void ODTextMapping::Refit(CODComponent* component) const {
    if (!component) return;
    if (auto* text = dynamic_cast<CODTextComponent*>(component)) {
        const auto* autosize = dynamic_cast<const CODBoolProperty*>(text->FindPropertyById(OD_PROP_TEXT_AUTOSIZE));
        // A text without the autosize property counts as autosizing; only an explicit false keeps
        // its box.
        if (!autosize || autosize->GetBoolValue()) {
            const std::unique_ptr<CDC> dc = CreateScreenCompatibleDC();
            ApplyTo(*dc);
            text->SizeToText(8, dc.get());
        }
    }
    const CODComponentSet& children = component->GetChildren();
    for (INT_PTR i = children.GetSize() - 1; i >= 0; --i) Refit(children[i]);
}

namespace {
void restoreBox(CODTextComponent* text, const CRect& box) {
    // The box was read with GetUnrotatedBounds, so it goes back through the matching setter. The
    // region depends on the box and is rebuilt afterwards.
    text->SetUnrotatedBounds(box.left, box.top, box.right, box.bottom);
    CODRgn region;
    text->UpdateRegion(region, TRUE);
}
}  // namespace

// ---- font ----

void CODFontCommand::GetDescription(CString& text) const {
    text.Format("Font command -> property type = %d", m_pProperty ? m_pProperty->GetId() : 0);
}

// Goes through the whole subtree because Refit does too: any text it may resize needs its old box
// on record.
void CODFontCommand::saveBoxes(CODComponent* c) {
    if (auto* text = dynamic_cast<CODTextComponent*>(c)) m_boxes[c] = text->GetUnrotatedBounds();
    for (INT_PTR i = 0; i < c->GetChildren().GetSize(); ++i) saveBoxes(c->GetChildren()[i]);
}

void CODFontCommand::restoreBoxes(CODComponent* c) {
    if (auto* text = dynamic_cast<CODTextComponent*>(c)) {
        const auto it = m_boxes.find(c);
        if (it != m_boxes.end()) restoreBox(text, it->second);
    }
    for (INT_PTR i = c->GetChildren().GetSize() - 1; i >= 0; --i) restoreBoxes(c->GetChildren()[i]);
}

// The order matters: boxes are recorded while the old font still applies, the base class changes
// the property, and the refit then measures with the new font. If the base class refuses, no box
// is touched.
BOOL CODFontCommand::Execute() {
    m_boxes.clear();
    for (INT_PTR i = 0; i < m_components.GetSize(); ++i) saveBoxes(m_components[i]);
    const BOOL done = CODPropertyCommand::Execute();
    if (done)
        for (INT_PTR i = 0; i < m_components.GetSize(); ++i) m_mapping.Refit(m_components[i]);
    return done;
}

BOOL CODFontCommand::Unexecute() {
    // Boxes go back before the base class runs, since its Unexecute notifies the observers and
    // they should find both box and font restored.
    for (INT_PTR i = m_components.GetSize() - 1; i >= 0; --i) restoreBoxes(m_components[i]);
    return CODPropertyCommand::Unexecute();
}

CODFontCommand* CODFontCommand::Clone() const {
    auto* c = new CODFontCommand(m_pModel);
    copyTo(*c);
    c->m_boxes = m_boxes;
    return c;
}

// ---- text ----

void CODTextCommand::GetDescription(CString& text) const { text.Format("Text Command: text = %s", m_text.GetString()); }

BOOL CODTextCommand::Execute() {
    if (!m_pModel) return FALSE;
    m_texts.clear();
    m_boxes.clear();
    for (INT_PTR i = 0; i < m_components.GetSize(); ++i) {
        auto* text = dynamic_cast<CODTextComponent*>(m_components[i]);
        // Components that are not texts are passed over and get no entry, so undo ignores them
        // too.
        if (!text) continue;
        m_texts[text] = text->GetText();
        m_boxes[text] = text->GetUnrotatedBounds();
        text->SetText(m_text);
        // Refitting must follow SetText, as it measures the text the component holds at that
        // point.
        m_mapping.Refit(text);
    }
    m_pModel->SetModifiedFlag(TRUE);
    NotifyObservers();
    return TRUE;
}

BOOL CODTextCommand::Unexecute() {
    for (INT_PTR i = m_components.GetSize() - 1; i >= 0; --i) {
        auto* text = dynamic_cast<CODTextComponent*>(m_components[i]);
        if (!text) continue;
        if (const auto it = m_texts.find(text); it != m_texts.end()) text->SetText(it->second);
        // The box is put back after the text, so it has the last word on the size.
        if (const auto it = m_boxes.find(text); it != m_boxes.end()) restoreBox(text, it->second);
    }
    NotifyObservers();
    return TRUE;
}

CODTextCommand* CODTextCommand::Clone() const {
    auto* c = new CODTextCommand(m_pModel, m_text);
    c->SetComponents(&m_components);
    c->m_texts = m_texts;
    c->m_boxes = m_boxes;
    return c;
}

void CODPropertyCommand::RemoveComponent(CODComponent* component) {
    // Entries are keyed by pointer; one left behind could be applied to a later object at the same
    // address.
    m_saved.erase(component);
    CODCommand::RemoveComponent(component);
}

void CODNameCommand::RemoveComponent(CODComponent* component) {
    m_saved.erase(component);
    CODCommand::RemoveComponent(component);
}

void CODFontCommand::RemoveComponent(CODComponent* component) {
    m_boxes.erase(component);
    // The base class call clears the saved property, so neither map keeps the component.
    CODPropertyCommand::RemoveComponent(component);
}

void CODTextCommand::RemoveComponent(CODComponent* component) {
    m_texts.erase(component);
    m_boxes.erase(component);
    CODCommand::RemoveComponent(component);
}
