#pragma once
// The file-open dialog the editor's tools ask for a file through: the window host gives the
// controller one; tests give it a scripted one.
#include "vld/cstring.h"

class IODFileDialog {
public:
    virtual ~IODFileDialog() = default;
    // Asks for an existing file. The filter is pairs of a description and its patterns, each
    // part ended by '|' and the list by "||" ("Bitmap Files (*.bmp)|*.bmp||"); the default
    // extension is added to a name typed without one. FALSE when the user cancels.
    virtual BOOL AskOpenFile(const CString& defaultExtension, const CString& filter, CString& path) = 0;
    // The same under the given title, the name field starting with initialName (a pattern such
    // as "*.bmp" lists the matching files). A dialog without either asks the plain question.
    virtual BOOL AskOpenFileTitled(const CString& title, const CString& initialName, const CString& defaultExtension,
                                   const CString& filter, CString& path) {
        (void)title;
        (void)initialName;
        return AskOpenFile(defaultExtension, filter, path);
    }
};
