#include "vld/diagram/controller/odcontroller.h"

#include <cstring>

IMPLEMENT_DYNAMIC(CODController, MvcController)

// The diagram controller's map names the window class's map as its base.
BEGIN_MESSAGE_MAP(CODController, CWnd)
END_MESSAGE_MAP()

BOOL CODController::IsSelected(const CODComponent* component) const {
    for (INT_PTR i = 0; i < m_selection.GetSize(); ++i)
        if (m_selection[i] == component) return TRUE;
    return FALSE;
}

void CODController::Select(CODComponent* component) {
    if (!component || IsSelected(component)) return;
    component->AddRef();
    m_selection.Add(component);
}

void CODController::Deselect(const CODComponentSet& components) {
    for (INT_PTR j = 0; j < components.GetSize(); ++j) {
        for (INT_PTR i = 0; i < m_selection.GetSize(); ++i) {
            if (m_selection[i] != components[j]) continue;
            CODComponent* c = m_selection[i];
            m_selection.RemoveAt(i);
            c->Release();
            break;
        }
    }
}

void CODController::ClearSelection() {
    while (m_selection.GetSize() > 0) {
        CODComponent* c = m_selection[m_selection.GetSize() - 1];
        m_selection.RemoveAt(m_selection.GetSize() - 1);
        c->Release();
    }
}

BOOL CODController::IsKindOfName(const CODComponent* component, const char* className) {
    if (!component || !className) return FALSE;
    for (const CRuntimeClass* c = component->GetRuntimeClass(); c; c = c->m_pBaseClass)
        if (std::strcmp(c->m_lpszClassName, className) == 0) return TRUE;
    return FALSE;
}

BOOL CODController::IsVertexShape(const CODComponent* c) {
    if (IsKindOfName(c, "CODLineComponent") || IsKindOfName(c, "CODLinkComponent")) return TRUE;
    // A closed curve is a curve too, but shows its bounds.
    return IsKindOfName(c, "CODCurveComponent") && !IsKindOfName(c, "CODClosedCurveComponent");
}
