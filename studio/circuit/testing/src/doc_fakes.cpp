/*
 * Stands in for what a circuit document talks to (output page, main frame, view, macro services,
 * message boxes) and keeps what it was told in plain containers for a test to read. The frame, the
 * macro services and the boxes register themselves globally when constructed and clear that place
 * when destroyed; the view does the same with its own document. Questions to the user take their
 * answers from queues that a test fills beforehand, front first, and fall back to a fixed answer
 * once a queue is empty. Macro symbols carry no real content: what is known about them lies in a
 * state entry keyed by the symbol's address.
 */
#include "vld/circuit/testing/doc_fakes.h"

#include <algorithm>

#include "vld/archive.h"
#include "vld/diagram/mvc/odviewport.h"
#include "vld/diagram/property.h"

// WriteObject and ReadObject, used by MacroFileBytes and ReadBigSymbol below, need the class
// registered by name and with a schema number.
IMPLEMENT_SERIAL(FakeMacroBody, CObject, 1)

void FakeMacroBody::Serialize(CArchive& ar) {
    // Both branches must handle the same fields in the same order, or bytes from MacroFileBytes no
    // longer read back.
    if (ar.IsStoring())
        ar << name;
    else
        ar >> name;
}

namespace vld::circuit::testing {

// ---------------------------------------------------------------- build output

void RecordingBuildOutput::AppendOutput(const CString& text, bool withError) {
    std::string s = text.GetString();
    // Cuts at CR LF only: "a\r\nb" adds two lines, "a\r\n" adds "a" and an empty one, and empty
    // text still adds one empty line. A lone LF stays inside its line.
    for (std::size_t at = 0;;) {
        const std::size_t end = s.find("\r\n", at);
        lines.push_back(s.substr(at, end == std::string::npos ? std::string::npos : end - at));
        if (end == std::string::npos) break;
        // May now equal the length of s; find then gives npos and substr an empty string, so the
        // loop ends without throwing.
        at = end + 2;
    }
    // Counts calls, not lines: an error text of three lines adds one.
    if (withError) ++errorRows;
}

void RecordingBuildOutput::ShowPage(int page, bool) { shownPage = page; }

// Starts the lines and the error count afresh, but keeps shownPage and lets cleared count on, so a
// test can tell how often it happened.
void RecordingBuildOutput::ClearResults() {
    ++cleared;
    lines.clear();
    errorRows = 0;
}

// ---------------------------------------------------------------- main frame

RecordingMainFrame::RecordingMainFrame() { KTSetMainFrame(this); }
// Clears the place whoever holds it, so only one frame should be alive at a time.
RecordingMainFrame::~RecordingMainFrame() { KTSetMainFrame(nullptr); }

const CmpSpec* RecordingMainFrame::GetCmpSpec(int code) const {
    // The low twelve bits choose the record: 0x2F05 finds the one stored under 0xF05, whatever
    // class digit stands before it.
    auto it = specs.find(code & 0xFFF);
    return it == specs.end() ? nullptr : &it->second;
}

void RecordingMainFrame::OnDocumentClosing(CKTDoc* doc) {
    // The address is kept for comparison only; once the document is gone it must not be followed.
    closed.push_back(doc);
    std::erase(documents, doc);
    // With the list entry gone too, no pointer to the closing document is left for later calls to
    // follow.
    if (host == doc) host = nullptr;
    if (active == doc) active = nullptr;
}

std::optional<CString> RecordingMainFrame::PromptCircuitFileName(const CString& proposed, bool macro) {
    // Recorded before the queue is looked at, so a prompt that gets no answer shows up too. An
    // empty queue acts as a cancelled dialog.
    prompts.push_back({proposed.GetString(), macro});
    if (fileAnswers.empty()) return std::nullopt;
    std::optional<CString> answer = fileAnswers.front();
    fileAnswers.pop_front();
    return answer;
}

std::optional<CString> RecordingMainFrame::PromptMacroFileName() {
    // Shares fileAnswers with PromptCircuitFileName, so answers must be queued in the order in
    // which both kinds of prompt appear.
    prompts.push_back({"", true});
    if (fileAnswers.empty()) return std::nullopt;
    std::optional<CString> answer = fileAnswers.front();
    fileAnswers.pop_front();
    return answer;
}

// ---------------------------------------------------------------- view

RecordingView::RecordingView(CKTDoc& d) : doc(d) { doc.SetView(this); }
RecordingView::~RecordingView() {
    // Another view may have taken over the document by now and must stay set. The document has to
    // outlive this view.
    if (doc.GetView() == this) doc.SetView(nullptr);
}

std::unique_ptr<CODViewport> RecordingView::CreatePageViewport(CKTModel&) {
    log.push_back("CreatePageViewport");
    return nullptr;
}

void RecordingView::AddSheet() {
    // Logged before the call into the document, so whatever the document asks of the view while
    // adding its page follows this entry.
    log.push_back("AddSheet");
    doc.AddPage();
}

void RecordingView::SelectTab(int index) { log.push_back("SelectTab " + std::to_string(index)); }
void RecordingView::SetSheetCount(int count) { log.push_back("SetSheetCount " + std::to_string(count)); }
void RecordingView::SetLoaded(bool loaded) { log.push_back(std::string("SetLoaded ") + (loaded ? "1" : "0")); }
void RecordingView::GrowCanvasToFit(bool redraw) { log.push_back(std::string("GrowCanvasToFit ") + (redraw ? "1" : "0")); }

void RecordingView::InsertMacroBody(CObject* body) {
    log.push_back("InsertMacroBody");
    insertedBody = body;
}

bool RecordingView::PlaceSymbol(CODComponent* symbol) {
    log.push_back("PlaceSymbol");
    SheetPage* page = doc.GetCurrentPage();
    // False without a current page as well as when the model refuses the child.
    return page && page->model->AppendChild(symbol);
}

// ---------------------------------------------------------------- macro services

RecordingMacroServices::RecordingMacroServices() { KTSetMacroServices(this); }
RecordingMacroServices::~RecordingMacroServices() { KTSetMacroServices(nullptr); }

// The property added here is what IsMacroSymbol looks for. The reference put into made keeps the
// symbol alive, so its address, the key in state, cannot pass to another object meanwhile.
SmartPtr<CODSymbolComponent> RecordingMacroServices::MakeSymbol(const CString& displayName, const CString& linkedPath,
                                                               bool newer) {
    SmartPtr<CODSymbolComponent> s(new CODSymbolComponent);
    s->AddProperty(CODBoolProperty(kPropMacroSymbol, TRUE));
    State& st = state[s.get()];
    st.displayName = displayName.GetString();
    st.linkedPath = linkedPath.GetString();
    st.newer = newer;
    made.push_back(s);
    return s;
}

std::vector<BYTE> RecordingMacroServices::MacroFileBytes(const CString& name) {
    std::vector<BYTE> out;
    FakeMacroBody body(name);
    CArchive ar(out);
    ar.WriteObject(&body);
    return out;
}

std::unique_ptr<CObject> RecordingMacroServices::ReadBigSymbol(CArchive& ar) {
    return std::unique_ptr<CObject>(ar.ReadObject(RUNTIME_CLASS(FakeMacroBody)));
}

bool RecordingMacroServices::IsMacroSymbol(const CODComponent* c) const {
    // The property's presence decides, not its value.
    return c && const_cast<CODComponent*>(c)->FindPropertyById(kPropMacroSymbol) != nullptr;
}

bool RecordingMacroServices::IsMacroDesignSymbol(const CODComponent* c) const {
    if (!c) return false;
    BOOL on = FALSE;
    // Here the value counts as well: GetValue must succeed and give a nonzero one.
    return const_cast<CODComponent*>(c)->GetValue(kPropMacroDesign, on) && on;
}

SmartPtr<CODComponent> RecordingMacroServices::CreateMacroSymbol() {
    SmartPtr<CODSymbolComponent> s = MakeSymbol("", "", false);
    return SmartPtr<CODComponent>(s.get());
}

bool RecordingMacroServices::AttachBigSymbol(CODComponent* symbol, CObject* body, CODViewport*, float gridX,
                                             float gridY, const CString& linkedPath) {
    // Leaves before state is touched, so a failed attach changes nothing a test could see.
    if (attachFails) return false;
    State& st = state[symbol];
    st.linkedPath = linkedPath.GetString();
    // A null body or one of another class leaves attachedBody as it was, and displayName then
    // takes that earlier value.
    if (auto* b = dynamic_cast<FakeMacroBody*>(body)) st.attachedBody = b->name.GetString();
    st.displayName = st.attachedBody;
    st.gridX = gridX;
    st.gridY = gridY;
    return true;
}

void RecordingMacroServices::SetMacroVars(CODComponent* symbol, CKTDoc&) { ++state[symbol].macroVars; }

bool RecordingMacroServices::IsLinkedFileNewer(CODComponent* symbol) {
    State& st = state[symbol];
    // A symbol made with newer set still answers false until SetFileLink turns its link on.
    // Reloading or saving clears newer again.
    return st.linked && st.newer;
}

bool RecordingMacroServices::ReloadFromLinkedFile(CODComponent* symbol, CODViewport*) {
    State& st = state[symbol];
    ++st.reloads;
    st.newer = false;
    return true;
}

bool RecordingMacroServices::SaveToLinkedFile(CODComponent* symbol) {
    State& st = state[symbol];
    ++st.saves;
    st.newer = false;
    return true;
}

void RecordingMacroServices::SetFileLink(CODComponent* symbol, bool on) { state[symbol].linked = on; }

CString RecordingMacroServices::GetLinkedPath(const CODComponent* symbol) const {
    // Looks up with find, since operator[] would add an entry and cannot be used on a const map.
    auto it = state.find(symbol);
    return it == state.end() ? CString() : CString(it->second.linkedPath);
}

CString RecordingMacroServices::GetDisplayName(const CODComponent* symbol) const {
    auto it = state.find(symbol);
    return it == state.end() ? CString() : CString(it->second.displayName);
}

int RecordingMacroServices::FindReplace(CODComponent* symbol, const KTFindReplaceSettings&, CKTDoc&, bool replace) {
    State& st = state[symbol];
    // Counts calls that replaced something, not matches: with matches at 3, one replacing call
    // adds 1 and returns 3. matches itself does not go down.
    if (replace && st.matches > 0) ++st.replaced;
    return st.matches;
}

int RecordingMacroServices::ReloadChoice(const CString& caption, const CString& nameOrPath, bool hideOverwrite) {
    choices.push_back({caption.GetString(), nameOrPath.GetString(), hideOverwrite});
    if (choiceAnswers.empty()) return 2;
    const int answer = choiceAnswers.front();
    choiceAnswers.pop_front();
    return answer;
}

// ---------------------------------------------------------------- message boxes

RecordingBoxes::RecordingBoxes() {
    // The presenter holds this object's address, so the destructor must take it away again.
    vld::ui::setMessageBoxPresenter([this](const std::string& text, const std::string&, unsigned type) {
        shown.push_back({text, type});
        // Runs before an answer is taken, so it can still queue the one for this very box.
        if (whileShown) whileShown(shown.back());
        if (!answers.empty()) {
            const int answer = answers.front();
            answers.pop_front();
            return answer;
        }
        // The low four bits tell the buttons apart and the rest, such as the icon, is masked off.
        // A plain OK box gets OK; one with a real choice gets No.
        return (type & 0xF) == vld::ui::MB_OK ? int(vld::ui::IDOK) : int(vld::ui::IDNO);
    });
}

RecordingBoxes::~RecordingBoxes() { vld::ui::setMessageBoxPresenter({}); }

std::vector<std::string> RecordingBoxes::Texts() const {
    std::vector<std::string> out;
    for (const Box& b : shown) out.push_back(b.text);
    return out;
}

}  // namespace vld::circuit::testing
