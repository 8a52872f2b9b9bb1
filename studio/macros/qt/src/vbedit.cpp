#include "vld/macros/qt/vbedit.h"

#include <algorithm>

#include "vld/circuit/ktdoc.h"
#include "vld/circuit/ktmodel.h"
#include "vld/circuit/ktsymbol.h"
#include "vld/clock.h"

namespace vld::macros {

CString ComposeScriptResult(const CString& output, const CString& error) {
    CString text = error.IsEmpty() ? output : "Output:\r\n" + output + "\r\n\r\nErrorMsg:\r\n" + error;
    text.Replace(";", "; ");
    return text.IsEmpty() ? CString("Done") : text;
}

VBEditGeometry VBEditLayout(QSize client, QSize okSize, QSize cancelSize) {
    const int h = std::max(client.height(), 100);
    const int w = client.width() <= 100 ? 80 : client.width() - 20;
    const int a = (4 * h - 160) / 5;
    VBEditGeometry g;
    g.ok = QRect(QPoint(10, h - 40), okSize);
    g.cancel = QRect(QPoint(100, h - 40), cancelSize);
    g.editor = QRect(10, 10, w, a);
    g.output = QRect(10, a + 20, w, h - a - 70);
    return g;
}

}  // namespace vld::macros

CVBEditRun::CVBEditRun(const CString& macVarText) : configObject(CString()), componentObject(CString()) {
    configObject.SetMacVars(macVarText);
    componentObject.SetMacVars(macVarText);
    tagObject.SetMacVars(macVarText);
}

CVBEditRun::~CVBEditRun() = default;

void CVBEditRun::SetUp(const CKTDoc& document) {
    for (CScriptExtBase* object : {static_cast<CScriptExtBase*>(&configObject),
                                   static_cast<CScriptExtBase*>(&componentObject),
                                   static_cast<CScriptExtBase*>(&tagObject)}) {
        std::copy(document.ConfigWords().begin(), document.ConfigWords().end(), object->m_devCfg.begin());
        object->m_sampFreq = static_cast<float>(document.GetSampleFrequency());
        object->m_sRateCode = document.GetRateCode();
        object->m_devWord = document.GetDeviceWord();
        object->m_tagMap.clear();
        const SheetPage* page = document.GetCurrentPage();
        if (!page || !page->model) continue;
        const CODComponentSet& components = page->model->GetChildren();
        for (INT_PTR i = 0; i < components.GetSize(); ++i) {
            auto* symbol = dynamic_cast<KTSymbol*>(components[i]);
            if (symbol && symbol->GetCode() == vld::macros::kMacroTagComponent)
                object->m_tagMap.emplace_back(symbol->GetName(), "MacTag");
        }
    }
}

CScriptExtBase* CVBEditRun::DesignObject() {
    switch (componentCode) {
    case vld::macros::kParameterComponent:
        useConfig = true;
        return &configObject;
    case vld::macros::kScriptComponent:
        return useConfig ? static_cast<CScriptExtBase*>(&configObject) : &componentObject;
    case vld::macros::kMacroTagComponent:
        return &tagObject;
    default:
        return nullptr;
    }
}

void CVBEditRun::OnStart() {
    // The objects collect afresh; each is emptied through a fresh start of its texts.
    componentObject.ClearLog();
    configObject.ClearLog();
    tagObject.ClearLog();
    componentObject.ClearSettings();
    configObject.ClearChanges();
    tagObject.ClearCallLog();
    nuvObject.ClearError();
    runStart = vld::time::clock().steadyNow();
}

CString CVBEditRun::OnEnd() {
    // Closed after every run, so the next run's NUV.Init starts from a closed emulator.
    nuvObject.Finish();
    CString output, error;
    switch (componentCode) {
    case vld::macros::kScriptComponent:
        output = componentObject.GetSettings();
        error = componentObject.GetLog();
        break;
    case vld::macros::kParameterComponent:
        output = configObject.GetChanges();
        error = configObject.GetLog();
        break;
    case vld::macros::kMacroTagComponent: {
        output = tagObject.GetCallLog();
        error = tagObject.GetLog() + nuvObject.GetErrorText();
        const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(vld::time::clock().steadyNow() - runStart);
        CString line;
        line.Format("Script finished in %lld ms.", static_cast<long long>(elapsed.count()));
        output += "\r\n" + line;
        break;
    }
    default:
        break;
    }
    return vld::macros::ComposeScriptResult(output, error);
}
