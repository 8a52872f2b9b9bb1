// The document's automation operations.
#include "vld/circuit/ktdoc.h"

long CKTDoc::SaveApp(const CString&) { return 0; }

long CKTDoc::CloseDoc(const CString&) { return 0; }

BOOL CKTDoc::IsAppDirty() { return Wyvane::IsAppDirty(); }

void CKTDoc::SetAppReadOnly(BOOL readOnly) { Wyvane::SetAppReadOnly(readOnly); }
