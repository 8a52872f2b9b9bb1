#include "vld/diagram/commands/property.h"

// ---- property ----

CODPropertyCommand::CODPropertyCommand(CODModel* model, const CODProperty& property, DWORD mask)
    : CODPropertyCommand(model) {
    SetProperty(property);
    m_dwMask = mask;
}

void CODPropertyCommand::SetProperty(const CODProperty& property) { m_pProperty = property.Clone(); }

void CODPropertyCommand::GetDescription(CString& text) const {
    text.Format("Property command -> property type = %d", m_pProperty ? m_pProperty->GetId() : 0);
}

void CODPropertyCommand::save(CODComponent* c) {
    // The component's own property of that id, not one it inherits.
    for (const auto& p : c->GetProperties())
        if (p && p->GetId() == m_pProperty->GetId()) {
            m_saved[c] = p;
            break;
        }
    for (INT_PTR i = 0; i < c->GetChildren().GetSize(); ++i) save(c->GetChildren()[i]);
}

void CODPropertyCommand::restore(CODComponent* c) {
    const auto it = m_saved.find(c);
    if (it != m_saved.end()) c->SetProperty(*it->second);
    for (INT_PTR i = c->GetChildren().GetSize() - 1; i >= 0; --i) restore(c->GetChildren()[i]);
}

BOOL CODPropertyCommand::Execute() {
    if (!m_pModel || !m_pProperty) return FALSE;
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

void CODPropertyCommand::RemoveComponent(CODComponent* component) {
    m_saved.erase(component);
    CODCommand::RemoveComponent(component);
}

void CODNameCommand::RemoveComponent(CODComponent* component) {
    m_saved.erase(component);
    CODCommand::RemoveComponent(component);
}
