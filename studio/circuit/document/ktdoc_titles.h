#pragma once
// How the user, the studio and its hosts name a circuit document: by its title without the mark
// of unsaved changes the studio adds to it.
#include <string>

#include "vld/circuit/ktdoc.h"

// The title without the mark ("*" trailing it while the document needs saving).
std::string TitleWithoutMark(const CString& title);

// Whether `name` (a host's, or one the studio would give a new document) names the document:
// both trimmed and without the mark, in the same case. CloseDoc finds documents by it, and no
// new document takes a title that names an open one.
bool IsNamed(const CKTDoc& doc, const CString& name);
