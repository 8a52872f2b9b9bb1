#pragma once
// What the macro body, the circuit document and the compiler share about the components of a
// sheet: their specification records, the links at a symbol, copies, and the definition text
// of a macro's variables.
#include <filesystem>
#include <vector>

#include "vld/cstring.h"
#include "vld/diagram/component.h"

class CmpSpec;
class PortSpec;
class CObject;
class CODLinkComponent;
class CODPortComponent;
class CODSymbolComponent;

// Component codes of the components that exist for macros only.
enum MacroCode : int {
    kMacroGroupIn = 449,
    kMacroGroupOut = 450,
    kMacroParameter = 451,
    kMacroInfoVariable = 452,
    kMacroScript = 453,
    kMacroInfo = 454,
    kMacroTag = 455,
};

// Property of every macro symbol (non-zero), and the bool property of one inserted from a macro
// design file (".ktm").
constexpr int kPropMacroSymbol = 2117;
constexpr int kPropMacroDesignSymbol = 2118;
// Properties of a macro face's ports and their labels: the port record's name, the side of
// the face the label stands on, the port's type letter.
constexpr int kPropPortName = 212, kPropPortSide = 213, kPropPortType = 218;

// A symbol that carries the macro-symbol property with a value other than 0.
bool IsMacroSymbol(const CObject* object);
// A component whose macro-design property is set.
bool IsMacroDesignSymbol(const CODComponent* component);
// Sets an integer property, adding it to a component that has none yet.
void SetIntProperty(CODComponent* component, int id, int value);
// The record name a macro face's port carries; empty for a null port or one without it.
CString MacroPortName(const CODPortComponent* port);

// The type letter of a symbol's port, from the specification port of the port's kind (its
// first three letters) and index (its fourth character); false when the symbol, the port,
// the studio or that specification port is missing.
bool LookupPortType(const CODComponent* symbol, const CODPortComponent* port, int& type);
// That specification port of a circuit symbol's port; null when there is none.
const PortSpec* FindSpecPort(const CODComponent* symbol, const CODPortComponent* port);

// The studio's specification record of a component code; null without a studio.
const CmpSpec* GetCmpSpec(int code);

// The links of the collection that start (atEnd false) or end (atEnd true) at the symbol, in
// collection order; their count. Out is emptied first; 0 when the collection or symbol is missing.
int CollectLinksAtSymbol(const CODComponentSet* components, const CODSymbolComponent* symbol,
                         std::vector<CODLinkComponent*>& out, bool atEnd);

class CKTDoc;

// Deep copies of the components and the links between them, through the component-set stream:
// appended to out, one reference each for the caller to release. False when either is missing.
bool CloneComponents(const CODComponentSet* components, CODComponentSet* out);

// The variable text with the device variables every macro has (SampFreq, ExtDev, DevID,
// DevName, DevIdx) set from the document, those that the text holds; without a document the
// text unchanged.
CString SetDeviceMacroVars(const CString& varText, const CKTDoc* doc);
// The device name of a device type ("KT2", ...); empty for a type without one.
CString DeviceTypeName(int type);

// Text values hold no ";" and no line break: "<SEMI_COLON>" and "<LBK>" stand for them.
CString TextValueToEdit(const CString& value);
CString EditToTextValue(const CString& edit);

// The definition text of a macro's variables from the components drawn on its sheet: the
// device variables, the INFO_ variables of info-variable and info components, then one line
// per parameter component, left to right and top to bottom. The info components' class,
// cycle and device texts (PAR2, PAR5, PAR6) are set on the way.
CString BuildMacroInfoVarText(const CODComponentSet* components);

// The macro class names: 16 entries, read once per process from "Macro.cmp" of the component
// folder on first use (a file error is shown once). LoadMacroClassNames reads a file now;
// false, with the names read until then kept, when it cannot be read.
bool LoadMacroClassNames(const std::filesystem::path& file);
// Empty for an index outside 0 to 15 or a class the file does not name.
CString MacroClassName(int index);
