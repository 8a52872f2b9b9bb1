#include "vld/circuit/wyvane.h"

IMPLEMENT_DYNAMIC(Wyvane, CDocument)

Wyvane::Wyvane() = default;
Wyvane::~Wyvane() = default;

BOOL Wyvane::IsModified() { return m_bDocModified; }

void Wyvane::SetModifiedFlag(BOOL modified) { m_bDocModified = modified ? TRUE : FALSE; }

long Wyvane::SaveApp(const CString&) { return 0; }

long Wyvane::CloseDoc(const CString&) { return 0; }

BOOL Wyvane::IsAppDirty() { return m_bAppReadOnly ? FALSE : IsModified(); }

void Wyvane::SetAppReadOnly(BOOL readOnly) { m_bAppReadOnly = readOnly ? TRUE : FALSE; }
