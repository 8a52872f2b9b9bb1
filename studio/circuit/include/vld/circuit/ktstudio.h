#pragma once
// What the sheet model and the component symbols ask of the document and the studio around
// them. The document and the main frame fill these in; tests give their own.
class CmpSpec;

// The document that owns a sheet.
class IKTModelOwner {
public:
    // A sheet's modified flag changed: the document's window titles need their "*" redrawn.
    virtual void SetTitlesStale() = 0;
    // A sheet was changed: what was built before no longer shows it.
    virtual void NoteEdit() {}

protected:
    ~IKTModelOwner() = default;
};

// The studio as the symbols see it: the specification table and the active document.
class IKTStudio {
public:
    // The specification of a component code, or null when the studio has none.
    virtual const CmpSpec* GetCmpSpec(int code) const = 0;
    // The active document's device family (2: the multi-processor family); 0 without one.
    virtual int GetDeviceFamily() const = 0;
    // True while the active document is a macro design.
    virtual bool IsMacroDesign() const = 0;

protected:
    ~IKTStudio() = default;
};

// The studio the symbols consult; null (the default) answers: no specification, family 0, no
// macro design.
void KTSetStudio(IKTStudio* studio);
IKTStudio* KTGetStudio();
