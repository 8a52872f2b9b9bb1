#pragma once
// A text of the circuit: the copy through which a macro symbol's printing draws each child
// text. It is a plain text component to every reader and writer.
#include "vld/diagram/text.h"

class CKTTextComponent : public CODTextComponent {
public:
    // Takes the geometry, properties and text of any text component.
    explicit CKTTextComponent(const CODTextComponent& src);
    ~CKTTextComponent() override;

    // Files and class tests see the plain text component.
    const CRuntimeClass* GetRuntimeClass() const override { return RUNTIME_CLASS(CODTextComponent); }
    CODComponent* Clone() const override { return new CKTTextComponent(*this); }
};
