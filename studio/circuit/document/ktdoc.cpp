#include "vld/circuit/ktdoc.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <utility>

#include "vld/archive.h"
#include "vld/diagram/mvc/odviewport.h"
#include "vld/diagram/property.h"
#include "vld/msgbox.h"
#include "vld/filereason.h"
#include "vld/wholefile.h"
#include "ktdoc_titles.h"

IMPLEMENT_DYNCREATE(CKTDoc, Wyvane)

namespace {

namespace fs = std::filesystem;

constexpr const char* kCaption = "TAvixEx";
constexpr const char* kNoMacroBody = "The macro design could not be built into a macro, so it has not been saved.";
constexpr const char* kEmptyMacroDesign =
    "The macro design is empty: a macro is made of the components and group ports placed on its sheet.";
constexpr const char* kMacroInMacroDesign = "Making page symbol with Macro symbol is not supported.";
constexpr const char* kMacroPortsNotMade = "The macro's ports could not be made from the group ports of its sheet.";
// The host program's module name starts with these letters.
constexpr const char* kHostProgram = "tarnwe";
// Every sheet record ends with the sheet's own block, so a page count promising more sheets
// than that fits in the rest of the file cannot be right.
constexpr std::uint64_t kMinSheetBytes = CKTModel::kTailSize;
// The mark of a macro designed in its own document.
constexpr int kPropMacroDesign = 2118;
// The placement offset of an inserted macro, in ruler units; and the same at 96 dots per inch
// when no viewport gives a ruler.
constexpr float kMacroGrid = 0.0625f;
constexpr float kMacroGridHeadless = 6.0f;

IKTMainFrame* Frame() { return KTGetMainFrame(); }

int Box(const CString& text, unsigned type) { return vld::ui::messageBox(text.GetString(), kCaption, type); }

std::string Lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Stands where the original showed the wait cursor; there is no cursor to change here.
struct WaitCursor {};

CKTDoc::ProcessLister& Lister() {
    static CKTDoc::ProcessLister lister;
    return lister;
}

// A sheet's processor word: bits 0 to 7 the processors it runs on, bits 16 to 19 the number of
// the first of them.
constexpr DWORD kProcessorFields = 0x000F00FFu;

// Bits outside the fields are damage and go; bits 16 to 19 are made to agree with the
// processor bits.
DWORD MendProcessorMask(DWORD m) {
    m &= kProcessorFields;
    DWORD p = (m >> 16) & 0xF;
    if (p == 0 || p > 8) p = 1;
    if (m & (1u << (p - 1))) return (m & ~0x000F0000u) | (p << 16);
    for (DWORD bit = 0; bit < 8; ++bit)
        if (m & (1u << bit)) return (m & 0xFFFFu) | ((bit + 1) << 16);
    return m;
}

// Files before version 8 keep a sheet's processor as the first word of its set-up block.
DWORD MaskFromSetupWord(int k) { return k >= 0 && k <= 4 ? static_cast<DWORD>((k + 1) << 16 | (1 << k)) : 0x10001u; }

int ClampTSlices(int slices) {
    return slices < CKTDoc::kMinTSlices || slices > CKTDoc::kMaxTSlices ? CKTDoc::kDefaultTSlices : slices;
}

template <class F>
void ForEachComponent(const std::vector<std::unique_ptr<SheetPage>>& pages, F f) {
    for (const auto& page : pages) {
        CKTModel* m = page->model.get();
        for (int i = 0; i < m->GetChildCount(); ++i)
            if (CODComponent* c = m->GetChild(i)) f(*page, c);
    }
}

const CmpSpec* SpecFor(int code) {
    if (IKTMainFrame* f = Frame()) return f->GetCmpSpec(code);
    if (IKTStudio* s = KTGetStudio()) return s->GetCmpSpec(code);
    return nullptr;
}

// Setting a shared property copies it for the component even when the value stays, which
// would change what the file says for nothing.
void MakeSelectable(CODComponent* c) {
    int on = FALSE;
    if (!c->GetValue(OD_PROP_EDIT_CANSELECT, on) || !on) c->SetValue(OD_PROP_EDIT_CANSELECT, TRUE);
}

void SetBoolProperty(CODComponent* c, int id, BOOL value) {
    if (c->FindPropertyById(id))
        c->SetValue(id, static_cast<int>(value));
    else
        c->AddProperty(CODBoolProperty(id, value));
}

}  // namespace

SheetPage::SheetPage() : serial([] {
    static std::atomic<unsigned> last{0};
    return ++last;
}()) {}
// The canvas observes the model and lets go of it when it goes: it must go first.
SheetPage::~SheetPage() { viewport.reset(); }

// ---------------------------------------------------------------------------------------------
// Life

CKTDoc::CKTDoc() {
    if (IKTMainFrame* f = Frame(); f && !f->GetHostDocument()) f->SetHostDocument(this);
}

CKTDoc::~CKTDoc() {
    releaseChain();
    if (IKTMainFrame* f = Frame()) {
        f->SaveApplicationStyle();
        const bool wasHost = f->GetHostDocument() == this;
        f->OnDocumentClosing(this);
        if (wasHost && GetStartMode() >= 0) f->CloseWithoutPrompt();
    }
    m_pCurPage = nullptr;
    // Viewports first: they watch their models.
    for (auto& page : m_pages) page->viewport.reset();
    m_pages.clear();
    m_pMacroObject.reset();
}

void CKTDoc::OnFinalRelease() {
    if (IKTMainFrame* f = Frame(); f && f->HasMainWindow()) f->SetShuttingDown();
    m_bReleased = true;
    Wyvane::OnFinalRelease();
}

BOOL CKTDoc::OnNewDocument() {
    IKTMainFrame* f = Frame();
    CKTDoc* host = f ? f->GetHostDocument() : nullptr;
    const std::string title = GetTitle().GetString();
    const std::string prefix = "Untitled";
    if (title.size() > prefix.size() && title.size() <= prefix.size() + 9 && title.starts_with(prefix) &&
        std::all_of(title.begin() + static_cast<std::ptrdiff_t>(prefix.size()), title.end(),
                    [](char c) { return c >= '0' && c <= '9'; })) {
        long n = std::stol(title.substr(prefix.size()));
        if (host && !host->IsStandalone()) --n;
        // Two documents of one title would both go by a host's CloseDoc and be saved by SaveApp
        // to one file: a number an open document has is passed over.
        const std::vector<CKTDoc*> open = f ? f->GetDocuments() : std::vector<CKTDoc*>{};
        const auto taken = [&](long number) {
            const CString candidate((prefix + std::to_string(number)).c_str());
            return std::any_of(open.begin(), open.end(), [&](CKTDoc* d) { return d != this && IsNamed(*d, candidate); });
        };
        while (taken(n)) ++n;
        SetTitle(CString((prefix + std::to_string(n)).c_str()));
    }
    m_nState |= kNewDocument;
    return Wyvane::OnNewDocument();
}

void CKTDoc::DeleteContents() {
    if (m_bConnectOnLoad) ConnectDevice();
    // The connect started the bus unless it had nothing to connect.
    m_bFreshBusStart = m_bConnectOnLoad && (m_nState & kNewDocument) && !(m_nState & kHostOwnsDevice) &&
                       m_nDeviceWord != 0;
    m_nState &= ~(kLoaded | kRunning | kCompiled);
    if ((m_nState & kNewDocument) && m_pCurPage) m_pCurPage->model->Reset();
    Wyvane::DeleteContents();
}

// ---------------------------------------------------------------------------------------------
// Modified state and titles

BOOL CKTDoc::IsModified() {
    if (Wyvane::IsModified()) return TRUE;
    for (const auto& page : m_pages)
        if (page->model->IsModified()) return TRUE;
    return FALSE;
}

void CKTDoc::SetModifiedFlag(BOOL modified) {
    Wyvane::SetModifiedFlag(modified);
    if (modified) NoteEdit();
    RefreshModifiedTitles();
}

void CKTDoc::SetPathName(const CString& path) {
    Wyvane::SetPathName(path);
    // A file repaired as it was read is changed once it is open.
    if (NeedsSaving()) SetTitle(GetTitle() + "*");
}

BOOL CKTDoc::SetChangedMark(BOOL mark) {
    const BOOL previous = m_bChangedMark;
    m_bChangedMark = mark;
    RefreshModifiedTitles();
    return previous;
}

// A title's mark of unsaved changes trails it; a '*' inside a file's name is the name's own.
std::string TitleWithoutMark(const CString& title) {
    std::string t = title.GetString();
    while (!t.empty() && t.back() == '*') t.pop_back();
    return t;
}

bool IsNamed(const CKTDoc& doc, const CString& name) {
    const auto key = [](const CString& title) {
        CString t(title);
        t.Trim();
        t = CString(TitleWithoutMark(t));
        t.Trim();
        return t;
    };
    return key(doc.GetTitle()) == key(name);
}

void CKTDoc::RefreshModifiedTitles() {
    std::vector<CKTDoc*> docs;
    if (IKTMainFrame* f = Frame()) docs = f->GetDocuments();
    if (docs.empty()) docs.push_back(this);
    for (CKTDoc* d : docs) {
        std::string title = TitleWithoutMark(d->GetTitle());
        // A change that needs saving without changing the circuit (a move, another sheet
        // shown) is marked as well.
        if (d->NeedsSaving()) title += '*';
        d->SetTitle(CString(title));
    }
}

// ---------------------------------------------------------------------------------------------
// State and device set-up

void CKTDoc::EnterMacroDesignMode() {
    m_nState |= kMacroDesign;
    if (m_pView) m_pView->EnterMacroDesignMode();
}

double CKTDoc::GetSampleFrequency() const {
    if (m_fSampleFreq > 0.0f) return m_fSampleFreq;
    // 50 MHz / (8192 >> code) for the codes the hardware has, with the slow codes below 0.
    if (m_nRateCode < -6 || m_nRateCode > 13) return 0.0;
    return std::ldexp(6103.515625, m_nRateCode);
}

int CKTDoc::GetDeviceFamily() const {
    int word = m_nDeviceWord;
    if (IKTMainFrame* f = Frame(); f && f->GetHostDocument() == this) {
        CKTDoc* active = f->GetActiveDocument();
        if (active && active != this) word = active->m_nDeviceWord;
    }
    return DeviceFamilyOf(word);
}

int CKTDoc::DeviceFamilyOf(int deviceWord) {
    const int type = (deviceWord >> 16) & 0xFF;
    return type <= 9 ? 0 : type <= 14 ? 1 : 2;
}

bool CKTDoc::IsDeviceReady() const {
    return !IsMacroDesign() && !(m_nState & kHostOwnsDevice) && m_nConnectedDevice != 0;
}

int CKTDoc::interfaceCode() const {
    IKTMainFrame* f = Frame();
    return f && f->IsOpticalInterface() ? kInterfaceOptical : kInterfaceUSB;
}

int CKTDoc::ConnectDevice() {
    DetectHostProcess();
    if (m_nState & kHostOwnsDevice) return 0;
    setConnectedDevice(m_nDeviceWord != 0 && m_kt.Connect(interfaceCode(), m_nDeviceWord) != 0 ? m_nDeviceWord : 0);
    return m_nConnectedDevice;
}

void CKTDoc::setConnectedDevice(int device) {
    if (device == m_nConnectedDevice) return;
    // The chain stays on the device the document left, no longer its own; on the new one it
    // is neither loaded nor running. Back on a device whose chain nothing replaced meanwhile,
    // the document holds it again, running as it was left: it can be halted.
    leaveChain();
    m_nConnectedDevice = device;
    m_nState &= ~(kLoaded | kRunning);
    releaseChain();
    reclaimChain();
}

bool CKTDoc::AutoDetectDevice() {
    // Starting the bus probes every device on it: the types are looked up on one start.
    bool started = std::exchange(m_bFreshBusStart, false);
    if (m_nState & kHostOwnsDevice) return false;
    const int iface = interfaceCode();
    for (int type : kDetectOrder) {
        if (iface != kInterfaceOptical && IsMultiProcessorType(type)) continue;
        const int word = type << 16 | 1;
        const int connected = started ? m_kt.ConnectStarted(iface, word) : m_kt.Connect(iface, word);
        started = true;
        if (connected != 0) {
            m_nDeviceWord = word;
            setConnectedDevice(word);
            return true;
        }
    }
    return false;
}

void CKTDoc::SetProcessLister(ProcessLister lister) { Lister() = std::move(lister); }

std::vector<std::string> CKTDoc::ListProcesses() {
    if (Lister()) return Lister()();
    std::vector<std::string> names;
    std::error_code ec;
    for (fs::directory_iterator it("/proc", ec), end; !ec && it != end; it.increment(ec)) {
        const std::string pid = it->path().filename().string();
        if (pid.empty() || !std::all_of(pid.begin(), pid.end(), [](char c) { return c >= '0' && c <= '9'; }))
            continue;
        std::string comm;
        std::getline(std::ifstream(it->path() / "comm"), comm);
        if (!comm.empty()) names.push_back(Lower(comm));
        std::error_code linkError;
        const fs::path exe = fs::read_symlink(it->path() / "exe", linkError);
        if (!linkError) names.push_back(Lower(exe.filename().string()));
    }
    return names;
}

void CKTDoc::DetectHostProcess() {
    if (m_nState & kHostOwnsDevice) return;
    for (const std::string& name : ListProcesses())
        if (Lower(name).find(kHostProgram) != std::string::npos) {
            m_nState |= kHostOwnsDevice;
            return;
        }
}

// ---------------------------------------------------------------------------------------------
// Pages

SheetPage* CKTDoc::GetPage(int index) const {
    return index >= 0 && index < GetPageCount() ? m_pages[static_cast<std::size_t>(index)].get() : nullptr;
}

int CKTDoc::GetCurrentPageIndex() const {
    for (int i = 0; i < GetPageCount(); ++i)
        if (m_pages[static_cast<std::size_t>(i)].get() == m_pCurPage) return i;
    return -1;
}

bool CKTDoc::SelectPage(int index) {
    SheetPage* page = GetPage(index);
    if (!page) return false;
    m_pCurPage = page;
    return true;
}

bool CKTDoc::AddPage() {
    ForgetBuild();
    auto page = std::make_unique<SheetPage>();
    page->model = new CKTModel;
    page->model->SetDocument(this);
    page->model->Reset();
    if (m_pView) page->viewport = m_pView->CreatePageViewport(*page->model);
    m_pCurPage = page.get();
    m_pages.push_back(std::move(page));
    SetModifiedFlag(TRUE);
    return true;
}

bool CKTDoc::DeletePage(int index) {
    ForgetBuild();
    SheetPage* page = GetPage(index);
    if (!page) return false;
    m_pages.erase(m_pages.begin() + index);
    // The current page goes with it: its neighbour takes its place.
    if (m_pCurPage == page) m_pCurPage = m_pages.empty() ? nullptr : GetPage(std::min(index, GetPageCount() - 1));
    SetModifiedFlag(TRUE);
    return true;
}

bool CKTDoc::MovePage(int from, int to) {
    ForgetBuild();
    if (from == to || !GetPage(from) || !GetPage(to)) return false;
    auto first = m_pages.begin();
    if (from < to)
        std::rotate(first + from, first + from + 1, first + to + 1);
    else
        std::rotate(first + to, first + from, first + from + 1);
    return true;
}

CKTModel* CKTDoc::GetPageModel(int index) const {
    SheetPage* page = GetPage(index);
    return page ? page->model.get() : nullptr;
}

CString CKTDoc::GetPageName(int index) const {
    CKTModel* m = GetPageModel(index);
    return m ? m->GetSheetName() : CString();
}

// ---------------------------------------------------------------------------------------------
// Sheets as a whole

void CKTDoc::MakeAllSelectable() {
    ForEachComponent(m_pages, [](SheetPage&, CODComponent* c) { MakeSelectable(c); });
}

void CKTDoc::RefreshSymbolLabels() {
    IKTMacroServices* macros = KTGetMacroServices();
    ForEachComponent(m_pages, [macros](SheetPage&, CODComponent* c) {
        MakeSelectable(c);
        if (macros && macros->IsMacroSymbol(c)) return;
        if (!std::string(c->GetName().GetString()).starts_with("Sym")) return;
        if (auto* s = dynamic_cast<KTSymbol*>(c)) s->UpdateLabels(SpecFor(s->GetCode()));
    });
    if (m_pView) m_pView->RedrawCurrentPage();
}

void CKTDoc::ApplyReadOnly(BOOL readOnly) {
    for (const auto& page : m_pages) {
        page->model->SetControlsDisabled(!readOnly);
        page->model->SetEditReadOnly(readOnly);
    }
}

void CKTDoc::MaximizeChildWindow() {
    if (m_pView) m_pView->MaximizeChildWindow();
}

// ---------------------------------------------------------------------------------------------
// File commands

CString CKTDoc::GetCircuitExtension() {
    IKTMainFrame* f = Frame();
    return f && f->IsEmbedObjectFile() ? ".khx" : ".ktx";
}

bool CKTDoc::IsFileSaveEnabled() const {
    IKTMainFrame* f = Frame();
    if (!f || !f->IsMakerMode() || f->GetDocuments().empty()) return false;
    const CKTDoc* host = f->GetHostDocument();
    return !(host ? host : this)->GetAppReadOnly();
}

bool CKTDoc::IsFileNewEnabled() const {
    IKTMainFrame* f = Frame();
    if (f && f->IsNewBlocked()) return false;
    const CKTDoc* host = f ? f->GetHostDocument() : nullptr;
    return !(host && host->GetAppReadOnly());
}

bool CKTDoc::IsFileExitEnabled() const {
    IKTMainFrame* f = Frame();
    const CKTDoc* host = f ? f->GetHostDocument() : nullptr;
    return !host || host->IsStandalone() || host->IsUserInControl();
}

bool CKTDoc::IsWorkspaceEnabled() const { return IsStandalone() || IsUserInControl(); }

bool CKTDoc::IsInsertMacroEnabled() const {
    if (IsMacroDesign()) return false;
    IKTMainFrame* f = Frame();
    const CKTDoc* host = f ? f->GetHostDocument() : nullptr;
    return !(host && host->GetAppReadOnly());
}

void CKTDoc::OnFileSave() {
    m_nState &= ~kClosing;
    IKTMainFrame* f = Frame();
    if (f && f->IsSaveBlocked()) return;
    if (CKTDoc::IsReadOnlyFile(GetPathName())) {
        saveAsInsteadOfReadOnly();
        return;
    }
    [[maybe_unused]] WaitCursor wait;
    if (m_pView) m_pView->GrowCanvasToFit(true);
    m_saveOutcome = SaveOutcome::Failed;
    DoSave(GetPathName(), FALSE);
    if (m_pView) m_pView->GrowCanvasToFit(true);
    // A write that failed keeps the edits marked, so that closing still asks.
    if (m_saveOutcome == SaveOutcome::Failed) return;
    SetModifiedFlag(FALSE);
    if ((m_nState & kCompiled) && f)
        if (CKTDoc* host = f->GetHostDocument())
            f->PostHostMessage(host->GetServerWndHandle(), kHostSavedCompiled, host->GetAppID(), 0);
}

void CKTDoc::OnFileSaveAs() { saveAs(); }

namespace {

void TellReadOnly(const CString& path) {
    Box(path + "\nThis file is read-only. Save under another name.", vld::ui::MB_OK | vld::ui::MB_ICONWARNING);
}

}  // namespace

bool CKTDoc::saveAsInsteadOfReadOnly() {
    TellReadOnly(GetPathName());
    return saveAs();
}

bool CKTDoc::saveAs() {
    IKTMainFrame* f = Frame();
    if (!f) return false;
    CString proposed = GetPathName();
    if (proposed.GetLength() == 0) {
        std::string title = TitleWithoutMark(GetTitle());
        title = title.substr(0, title.find_first_of(":/\\"));
        // A macro design is saved as a macro file.
        proposed = CString(title) + (IsMacroDesign() ? CString(".khm") : GetCircuitExtension());
    }
    const std::optional<CString> chosen = f->PromptCircuitFileName(proposed, IsMacroDesign());
    if (!chosen) return false;
    m_saveOutcome = SaveOutcome::Failed;
    return DoSave(*chosen, TRUE) != FALSE;
}

CString CKTDoc::currentExtensionPath(const CString& path) const {
    // Only the file's own extension changes: a folder named like a circuit stays as it is.
    fs::path p(path.GetString());
    // Another extension (a version number, "amp.v2") stays part of the name: the circuit's is
    // added, so that what is written opens again.
    const std::string ext = Lower(p.extension().string());
    if (ext == ".ktd" || ext == ".ktx" || ext == ".khx")
        p.replace_extension(GetCircuitExtension().GetString());
    else
        p += GetCircuitExtension().GetString();
    return CString(p.string());
}

bool CKTDoc::IsMacroFileName(const CString& path) {
    const std::string name = Lower(fs::path(path.GetString()).filename().string());
    return name.find(".khm") != std::string::npos || name.find(".ktm") != std::string::npos;
}

bool CKTDoc::IsSameFile(const CString& a, const CString& b) {
    if (a.IsEmpty() || b.IsEmpty()) return false;
    const fs::path left(a.GetString()), right(b.GetString());
    std::error_code ec;
    const bool same = fs::equivalent(left, right, ec);
    // A name not on the disk (yet, or any more) is compared as written.
    return same || (ec && fs::absolute(left, ec).lexically_normal() == fs::absolute(right, ec).lexically_normal());
}

CKTDoc* CKTDoc::FindOpenDocument(const CString& path, const CKTDoc* except) {
    IKTMainFrame* f = Frame();
    if (!f) return nullptr;
    for (CKTDoc* doc : f->GetDocuments())
        if (doc && doc != except && IsSameFile(doc->GetPathName(), path)) return doc;
    return nullptr;
}

bool CKTDoc::IsReadOnlyFile(const CString& path) {
    std::error_code ec;
    const fs::file_status st = fs::status(path.GetString(), ec);
    if (ec || !fs::is_regular_file(st)) return false;
    const fs::perms write = fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write;
    if ((st.permissions() & write) == fs::perms::none) return true;
    // Another user's file, or one on a read-only mount: a write bit, but not for this user.
    if (::faccessat(AT_FDCWD, path.GetString(), W_OK, AT_EACCESS) == 0) return false;
    return errno == EACCES || errno == EPERM || errno == EROFS;
}

std::optional<CKTDoc::DiskStamp> CKTDoc::StampOf(const CString& path) {
    struct stat st{};
    if (path.IsEmpty() || ::stat(path.GetString(), &st) != 0) return std::nullopt;
    return DiskStamp{static_cast<unsigned long long>(st.st_dev), static_cast<unsigned long long>(st.st_ino),
                     static_cast<unsigned long long>(st.st_size), static_cast<long long>(st.st_mtim.tv_sec),
                     static_cast<long long>(st.st_mtim.tv_nsec)};
}

BOOL CKTDoc::OnOpenDocument(const CString& path) {
    // Noted before the read: a change while it reads is seen as one since.
    std::optional<DiskStamp> stamp = StampOf(path);
    if (!Wyvane::OnOpenDocument(path)) return FALSE;
    m_diskStamp = stamp;
    return TRUE;
}

BOOL CKTDoc::OnSaveDocument(const CString& path) {
    if (!Wyvane::OnSaveDocument(path)) return FALSE;
    m_diskStamp = StampOf(path);
    return TRUE;
}

bool CKTDoc::MayReplaceFile(const CString& path, const CKTDoc* writer, bool asked) {
    if (CKTDoc* open = FindOpenDocument(path, writer)) {
        // A writer that saves no document (a print, a data file) works from the window in front.
        IKTMainFrame* f = Frame();
        if (!writer && f && f->GetActiveDocument() == open)
            Box(path + "\nThis file is the circuit this window shows. Choose another name.",
                vld::ui::MB_OK | vld::ui::MB_ICONWARNING);
        else
            Box(path + "\nThis file is open in another window. Close it there before saving over it, or save under "
                       "another name.",
                vld::ui::MB_OK | vld::ui::MB_ICONWARNING);
        return false;
    }
    // A file the user may not write is not replaced behind its protection, whoever writes.
    if (IsReadOnlyFile(path)) {
        TellReadOnly(path);
        return false;
    }
    const std::optional<DiskStamp> now = StampOf(path);
    if (!now) return true;
    if (writer && IsSameFile(path, writer->m_strPathName)) {
        // Another studio or program wrote it since: its work would be lost unseen.
        if (!writer->m_diskStamp || *writer->m_diskStamp == *now) return true;
        return Box(path + "\nThis file has been changed on the disk since it was opened or last saved here.\n"
                          "Do you want to replace it?",
                   vld::ui::MB_YESNO | vld::ui::MB_ICONWARNING) == vld::ui::IDYES;
    }
    return asked ||
           Box(path + " already exists.\nDo you want to replace it?", vld::ui::MB_YESNO | vld::ui::MB_ICONWARNING) ==
               vld::ui::IDYES;
}

BOOL CKTDoc::DoSave(const CString& pathIn, BOOL replace) {
    m_saveOutcome = SaveOutcome::Failed;
    CString path = pathIn;
    path.Trim();
    if (path.GetLength() == 0) {
        SetModifiedFlag(TRUE);
        const bool saved = saveAs();
        m_saveOutcome = saved ? SaveOutcome::Written : SaveOutcome::Failed;
        return saved;
    }
    bool newName = replace != FALSE;
    // The kind of file follows its name as reading decides it, so that what is written reads back.
    const bool macroName = IsMacroFileName(path);
    bool extensionChanged = false;
    if (!macroName) {
        const CString ext = GetCircuitExtension();
        if (Lower(fs::path(path.GetString()).extension().string()) != Lower(ext.GetString())) {
            Box(CString("File format changed.\nThe file extension will be changed to ") + ext, vld::ui::MB_OK);
            path = currentExtensionPath(path);
            extensionChanged = true;
        }
    }
    // A file is replaced only when the user knows: one another document holds would show what
    // is no longer on the disk; the file dialog asked about the name as typed, before it was
    // trimmed or given the circuit's extension; and this document's own file may hold another
    // program's changes since. A Save with nothing to write replaces nothing, and asks nothing.
    const bool toWrite = NeedsSaving() || replace || extensionChanged;
    // The document's own file gone read-only turns the save into Save As, whichever way it came
    // (Save, the close question, Exit, a host).
    if (toWrite && !replace && IsReadOnlyFile(path) && IsSameFile(path, m_strPathName)) {
        const bool saved = saveAsInsteadOfReadOnly();
        m_saveOutcome = saved ? SaveOutcome::Written : SaveOutcome::Failed;
        return saved;
    }
    if (toWrite && !MayReplaceFile(path, this, replace && path == pathIn)) return FALSE;
    if (extensionChanged) {
        SetModifiedFlag(TRUE);
        newName = true;
    }
    // A circuit saved as a macro becomes a macro design once its file is written: a save that is
    // refused or fails leaves it the circuit it was, saved as one by the next Save.
    const bool becomesMacro = macroName && !IsMacroDesign();
    struct MacroTrial {
        CKTDoc& doc;
        bool active;
        ~MacroTrial() {
            if (!active) return;
            doc.m_nState &= ~(kMacroDesign | kCompiled);
            doc.m_pMacroObject.reset();
            doc.m_macroBodyProblem.Empty();
        }
    } trial{*this, becomesMacro};
    if (macroName) {
        m_nState |= kMacroDesign;
        // A circuit has no macro body until it is built as one, changed or not.
        if (IsModified() || becomesMacro) {
            // The build output names the file the design is being saved to, which a new design
            // gets only once it is written.
            const CString named = m_strPathName;
            m_strPathName = path;
            const bool compiled = Compile() >= 1;
            m_strPathName = named;
            // A body that is not the sheet as it stands would be written as if it were.
            if (!m_macroBodyProblem.IsEmpty()) {
                Box(CString(kNoMacroBody) + "\n\n" + m_macroBodyProblem, vld::ui::MB_OK | vld::ui::MB_ICONERROR);
                return FALSE;
            }
            if (!compiled && Box("Error found in Macro design, continue saving?",
                                 vld::ui::MB_YESNOCANCEL | vld::ui::MB_ICONERROR) != vld::ui::IDYES)
                return FALSE;
        }
        // A macro file holds the body only: without one the file would be empty and the design
        // lost, while it looked saved.
        if (!m_pMacroObject) {
            Box(kNoMacroBody, vld::ui::MB_OK | vld::ui::MB_ICONERROR);
            return FALSE;
        }
    }
    if (!(NeedsSaving() || replace)) {
        m_saveOutcome = SaveOutcome::NothingToWrite;
        return FALSE;
    }
    // Writing clears the marks of unsaved changes (the document's, its sheets', the changed
    // mark): a file that was not put in place leaves them as they were, and its box is shown
    // once they are, so the document looks modified while the user reads it.
    const BOOL wasModified = Wyvane::IsModified();
    const BOOL wasChanged = m_bChangedMark;
    std::vector<BOOL> sheetsModified;
    for (const auto& page : m_pages) sheetsModified.push_back(page->model->IsModified());
    SetChangedMark(FALSE);
    m_deferSaveReport = true;
    m_deferredSaveReport.reset();
    const BOOL written = OnSaveDocument(path);
    m_deferSaveReport = false;
    if (!written) {
        for (std::size_t i = 0; i < m_pages.size() && i < sheetsModified.size(); ++i)
            m_pages[i]->model->SetModifiedFlag(sheetsModified[i]);
        Wyvane::SetModifiedFlag(wasModified);
        SetChangedMark(wasChanged);
        if (m_deferredSaveReport) Box(*std::exchange(m_deferredSaveReport, std::nullopt), vld::ui::MB_OK | vld::ui::MB_ICONERROR);
        return FALSE;
    }
    if (becomesMacro) {
        trial.active = false;
        // The macro layout once the file is written; the view leaves a saved design unmarked.
        EnterMacroDesignMode();
    }
    if (newName) {
        SetPathName(path);
        if (IKTMainFrame* f = Frame()) f->OnDocumentSavedAs(path);
    }
    if (!IsMacroDesign() && Frame() && Frame()->IsEmbedObjectFile()) {
        if (const EmbedResult embedded = embedCompiledObject(path); embedded != EmbedResult::Embedded) {
            // The compile may have succeeded and the disk refused the object.
            CString text = embedded == EmbedResult::NotWritten
                               ? "The compiled circuit could not be written into the circuit file."
                               : "Failed to compile the circuit.";
            text = text + "\r\nKHO file has not been embedded in circuit file.";
            unsigned type = vld::ui::MB_OK;
            if (m_nState & kClosing) {
                text = text + "\r\nDo you still want to close the document.";
                type = vld::ui::MB_YESNO;
            }
            const int answer = Box(text, type);
            if (answer != vld::ui::IDOK && answer != vld::ui::IDYES) {
                SetModifiedFlag(TRUE);
                return FALSE;
            }
        }
        // The object appended is this document's own write.
        m_diskStamp = StampOf(path);
    }
    m_saveOutcome = SaveOutcome::Written;
    return TRUE;
}

int CKTDoc::TarnwellRule() {
    IKTMainFrame* f = Frame();
    CKTDoc* host = f ? f->GetHostDocument() : nullptr;
    if (!host || host->IsStandalone() || !NeedsSaving() || f->IsMakerMode()) return -1;
    const int answer = Box(
        "Modified circuits cannot be saved while Tarnwell is running.\n\nDo you want to close without saving?",
        vld::ui::MB_YESNO | vld::ui::MB_ICONERROR);
    if (answer != vld::ui::IDYES) return 0;
    SetModifiedFlag(FALSE);
    SetChangedMark(FALSE);
    return 1;
}

BOOL CKTDoc::SaveModified() {
    if (const int rule = TarnwellRule(); rule >= 0) return rule;
    IKTMainFrame* f = Frame();
    if (CKTDoc* host = f ? f->GetHostDocument() : nullptr; host && host->GetAppReadOnly()) return TRUE;
    if (!GetAskToSaveFlag() || !NeedsSaving()) return TRUE;
    // The framework's question, naming the document without the mark of its changes.
    std::string name = TitleWithoutMark(GetTitle());
    if (name.empty()) name = GetPathName().GetString();
    switch (vld::ui::messageBox("Save changes to " + name + "?", "", vld::ui::MB_YESNOCANCEL | vld::ui::MB_ICONQUESTION)) {
        case vld::ui::IDYES: return DoFileSave();
        case vld::ui::IDNO: return TRUE;
        default: return FALSE;
    }
}

BOOL CKTDoc::CanCloseFrame() {
    IKTMainFrame* f = Frame();
    if (f && f->IsShuttingDown()) return TRUE;
    if (const int rule = TarnwellRule(); rule >= 0) return rule;
    m_nState |= kClosing;
    return Wyvane::CanCloseFrame();
}

void CKTDoc::ReportSaveLoadException(const CString& path, const CException* e, BOOL saving) {
    // DoSave shows a failed write once the document's marks are back.
    if (saving && m_deferSaveReport) {
        m_deferredSaveReport = SaveLoadErrorText(path, e, saving);
        return;
    }
    Box(SaveLoadErrorText(path, e, saving), vld::ui::MB_OK | vld::ui::MB_ICONERROR);
}

// ---------------------------------------------------------------------------------------------
// The file

void CKTDoc::Serialize(CArchive& ar) {
    if (ar.IsStoring())
        serializeStore(ar);
    else
        serializeLoad(ar);
}

void CKTDoc::serializeStore(CArchive& ar) {
    if (IsMacroDesign()) {
        // Nothing written must not look saved.
        if (!m_pMacroObject) AfxThrowArchiveException(CArchiveException::genericException);
        ar.WriteObject(m_pMacroObject.get());
        Wyvane::SetModifiedFlag(FALSE);
        if (m_pCurPage) m_pCurPage->model->SetModifiedFlag(FALSE);
        m_bChangedMark = FALSE;
    } else {
        ar << (kMagic | static_cast<DWORD>(kFileVersion)) << DWORD{0xFFFFFFFFu} << DWORD{0xFFFFFFFFu};
        ar << static_cast<DWORD>(m_pages.size());
        DWORD current = 0;
        for (std::size_t i = 0; i < m_pages.size(); ++i) {
            if (m_pages[i].get() == m_pCurPage) current = static_cast<DWORD>(i);
            m_pages[i]->model->Serialize(ar);
            ar << m_pages[i]->processorMask;
        }
        ar << current << m_nRateCode << m_nDeviceWord << m_nTSlices << m_fSampleFreq;
        for (int w : m_config) ar << w;
        ar << BYTE{0};
    }
    MakeAllSelectable();
}

void CKTDoc::addSheet() {
    if (m_pView)
        m_pView->AddSheet();
    else
        AddPage();
}

void CKTDoc::serializeLoad(CArchive& ar) {
    if (IsMacroFileName(GetArchivePath())) {
        loadMacro(ar);
        return;
    }
    m_repairs.clear();
    DWORD w = 0;
    ar >> w;
    const int version = static_cast<int>(w & 0xFFFF);
    bool readEnd = version > 8;
    if ((w >> 16) == (kMagic >> 16)) {
        bool appended = false;
        if (version > 8) {
            BYTE position[8];
            ar.ReadExact(position, sizeof position);
            // -1 until a compiled object is appended behind the document.
            appended = std::any_of(std::begin(position), std::end(position), [](BYTE b) { return b != 0xFF; });
        }
        DWORD count = 0;
        ar >> count;
        if (static_cast<std::uint64_t>(count) * kMinSheetBytes > ar.BytesLeft())
            AfxThrowArchiveException(CArchiveException::endOfFile);
        const int had = GetPageCount();
        // The sheets share one archive: an object one sheet took as its own cannot be taken by
        // another, which would delete it twice.
        CODLoadSession session;
        for (int i = 0; i < static_cast<int>(count); ++i) {
            if (i >= had)
                addSheet();
            else
                SelectPage(i);
            SheetPage* page = GetPage(i);
            if (!page) AfxThrowArchiveException(CArchiveException::genericException);
            page->model->Serialize(ar);
            noteCanvasRepair(i);
            if (version < 8) {
                page->processorMask = MaskFromSetupWord(page->model->m_nSetupRate);
            } else {
                DWORD m = 0;
                ar >> m;
                page->processorMask = MendProcessorMask(m);
                // Bits beyond the processors and the first processor's number are damage, and
                // the sheet is changed until it is saved; a first processor made to agree with
                // the processor bits is not damage.
                if (m & ~kProcessorFields) {
                    m_repairs.push_back(SheetLabel(i) + ": its processor assignment");
                    page->model->SetModifiedFlag(TRUE);
                }
            }
            if (version == 6) {
                BYTE skipped[16];
                ar.ReadExact(skipped, sizeof skipped);
            }
        }
        if (m_pView) m_pView->SetSheetCount(static_cast<int>(count));
        DWORD current = 0;
        ar >> current;
        // An index outside the sheets opens the first one.
        if (current >= count) current = 0;
        if (count > 0) {
            if (m_pView) m_pView->SelectTab(static_cast<int>(current));
            SelectPage(static_cast<int>(current));
        }
        ar >> m_nRateCode >> m_nDeviceWord >> m_nTSlices >> m_fSampleFreq;
        m_nTSlices = ClampTSlices(m_nTSlices);
        for (int& word : m_config) ar >> word;
        if (readEnd) {
            BYTE end = 0;
            ar >> end;
            // Without an appended object the file ends here: more bytes mean the counts before
            // were damaged (a sheet count of 0 reads the set-up out of the first sheet).
            if (!appended && ar.BytesLeft() > 0) AfxThrowArchiveException(CArchiveException::genericException);
            if (end != 0) Box("This file created with pre-released version of TAvix 6.06", vld::ui::MB_OK);
        }
    } else {
        loadLegacy(readEnd);
    }
    finishLoad();
}

void CKTDoc::loadLegacy(bool readEnd) {
    // One sheet without a document around it: read the whole file again as that sheet.
    CArchive again(GetArchiveBytes());
    if (GetPageCount() == 0) addSheet();
    SheetPage* page = GetPage(0);
    if (!page) AfxThrowArchiveException(CArchiveException::genericException);
    CKTModel& model = *page->model;
    model.Serialize(again);
    model.SetSheetName("Sheet0");
    noteCanvasRepair(0);
    m_nRateCode = model.m_nSetupRate;
    m_nDeviceWord = model.m_nSetupDevice;
    m_nTSlices = ClampTSlices(model.m_nSetupTSlices);
    m_fSampleFreq = model.m_fSetupFreq;
    model.m_nSetupRate = 0;
    std::copy(model.m_setupConfig.begin(), model.m_setupConfig.end(), m_config.begin());
    if (m_pView) m_pView->ReapplyZoom();
    if (readEnd) {
        BYTE end = 0;
        again >> end;
        if (end != 0) Box("This file created with pre-released version of TAvix 6.06", vld::ui::MB_OK);
    }
}

void CKTDoc::loadMacro(CArchive& ar) {
    IKTMacroServices* macros = KTGetMacroServices();
    if (!macros) AfxThrowArchiveException(CArchiveException::badClass);
    m_pMacroObject = macros->ReadBigSymbol(ar);
    m_nState |= kMacroDesign;
    if (GetPageCount() == 0) addSheet();
    if (m_pView) {
        m_pView->EnterMacroDesignMode();
        m_pView->SetLoaded(true);
        m_pView->InsertMacroBody(m_pMacroObject.get());
    }
    if (CKTModel* first = GetPageModel(0)) first->SetModifiedFlag(FALSE);
    m_bChangedMark = FALSE;
}

void CKTDoc::noteCanvasRepair(int page) {
    if (const CKTModel* model = GetPageModel(page); model && model->WasCanvasRepaired())
        m_repairs.push_back(SheetLabel(page) + ": its canvas");
}

CString CKTDoc::SheetLabel(int page) const {
    CString label;
    label.Format("Sheet %d", page + 1);
    if (const CString name = GetPageName(page); !name.IsEmpty()) label += " (" + name + ")";
    return label;
}

void CKTDoc::finishLoad() {
    if (m_pView) m_pView->SetLoaded(true);
    // Told once, as the file opens: the repair shows only as a change to save.
    if (!m_repairs.empty()) {
        CString text = "This file was damaged and has been repaired:";
        for (const CString& r : m_repairs) text += "\n    " + r;
        text += "\nSave it to keep the repair.";
        m_repairs.clear();
        Box(text, vld::ui::MB_OK | vld::ui::MB_ICONWARNING);
    }
    m_bChangedMark = FALSE;
    if (m_bConnectOnLoad) ConnectDevice();
    MakeAllSelectable();
    IKTMainFrame* f = Frame();
    if (CKTDoc* host = f ? f->GetHostDocument() : nullptr; host && !host->IsStandalone()) MaximizeChildWindow();
    // Only what differs is set: setting a value a sheet already has would part the sheet's
    // property from the components that share it in the file, and the next save would differ.
    for (const auto& page : m_pages) {
        if (page->model->GetEditReadOnly()) page->model->SetEditReadOnly(FALSE);
        if (!page->model->GetControlsDisabled()) page->model->SetControlsDisabled(TRUE);
    }
    m_nState |= kHelpersOff;
    SetModifiedFlag(TRUE);
}

// Compile, build, load and run: document/ktdoc_commands.cpp.

// ---------------------------------------------------------------------------------------------
// Macros, find and replace

void CKTDoc::SetMacroObject(std::unique_ptr<CObject> body) { m_pMacroObject = std::move(body); }

bool CKTDoc::MakePageSymbol(CCircuitCompiler* reporter) {
    IKTMacroServices* macros = KTGetMacroServices();
    if (!IsMacroDesign() || !m_pCurPage || !macros) return false;
    const CODComponentSet& sheet = m_pCurPage->model->GetChildren();
    // The problem is kept before it is reported: a reporter may end the compile on it.
    const auto refuse = [&](const char* why, CODComponent* where) {
        m_macroBodyProblem = why;
        if (reporter) reporter->ReportProblem(m_macroBodyProblem, where, true);
        return false;
    };
    if (sheet.IsEmpty()) return refuse(kEmptyMacroDesign, nullptr);
    for (INT_PTR i = 0; i < sheet.GetSize(); ++i)
        if (macros->IsMacroSymbol(sheet[i])) return refuse(kMacroInMacroDesign, sheet[i]);
    // The ports' own problems reach the reporter from the body's making.
    m_macroBodyProblem = kMacroPortsNotMade;
    std::unique_ptr<CObject> body = macros->MakeMacroBody(sheet, m_pMacroObject.get(), reporter);
    if (!body) return false;
    m_pMacroObject = std::move(body);
    m_macroBodyProblem.Empty();
    return true;
}

void CKTDoc::InsertMacroFromFile(const CString& path) {
    // A folder, a pipe or a read that fails is told, and the sheet stays as it was.
    vld::files::ReadFailure failure;
    const std::optional<std::string> read = vld::files::ReadWholeFile(path.GetString(), &failure);
    if (!read) {
        const CFileReasonException e(failure.error, path, failure.why.c_str());
        ReportSaveLoadException(path, &e, FALSE);
        return;
    }
    IKTMacroServices* macros = KTGetMacroServices();
    std::unique_ptr<CObject> body;
    try {
        if (!macros) AfxThrowArchiveException(CArchiveException::badClass);
        CArchive ar{std::span<const BYTE>(reinterpret_cast<const BYTE*>(read->data()), read->size())};
        body = macros->ReadBigSymbol(ar);
    } catch (const CException& e) {
        ReportSaveLoadException(path, &e, FALSE);
        return;
    }
    if (!m_pCurPage || !body) return;
    SmartPtr<CODComponent> symbol = macros->CreateMacroSymbol();
    if (!symbol) return;
    if (Lower(fs::path(path.GetString()).extension().string()) == ".ktm")
        SetBoolProperty(symbol.get(), kPropMacroDesign, TRUE);
    float gx = kMacroGridHeadless, gy = kMacroGridHeadless;
    CODViewport* viewport = m_pCurPage->viewport.get();
    if (viewport && viewport->GetRuler()) {
        const CODRuler* ruler = viewport->GetRuler();
        float x = 0, y = 0;
        if (ruler->ConvertToLogical(ruler->GetUnits(), kMacroGrid, x, 0) &&
            ruler->ConvertToLogical(ruler->GetUnits(), kMacroGrid, y, 1))
            gx = x, gy = y;
    }
    if (!macros->AttachBigSymbol(symbol.get(), body.get(), viewport, gx, gy, path)) return;
    macros->SetMacroVars(symbol.get(), *this);
    const bool placed = m_pView ? m_pView->PlaceSymbol(symbol.get()) : m_pCurPage->model->AppendChild(symbol.get()) != FALSE;
    if (!placed) return;
    symbol->SetValue(OD_PROP_EDIT_CANSELECT, TRUE);
    for (int id = OD_PROP_EDIT_CANROTATE; id <= OD_PROP_EDIT_CANEDITVERTICES; ++id) symbol->SetValue(id, FALSE);
}

bool CKTDoc::CheckMacroFilesChanged() {
    IKTMacroServices* macros = KTGetMacroServices();
    bool changed = false;
    if (macros && !(m_nState & kRunning) && !IsMacroDesign()) {
        for (const auto& page : m_pages) {
            CKTModel* m = page->model.get();
            for (int i = 0; i < m->GetChildCount() && !changed; ++i) {
                CODComponent* c = m->GetChild(i);
                changed = c && macros->IsMacroSymbol(c) && macros->IsLinkedFileNewer(c);
            }
            if (changed) break;
        }
    }
    if (changed)
        m_nState |= kMacroFilesChanged;
    else
        m_nState &= ~kMacroFilesChanged;
    return changed;
}

void CKTDoc::ReloadChangedMacros() {
    IKTMacroServices* macros = KTGetMacroServices();
    if (!macros || (m_nState & kRunning) || IsMacroDesign()) return;
    bool yesToAll = false, anything = false;
    for (const auto& page : m_pages) {
        CKTModel* m = page->model.get();
        // The symbols first: a reload may change the sheet's children.
        std::vector<SmartPtr<CODComponent>> symbols;
        for (int i = 0; i < m->GetChildCount(); ++i)
            if (CODComponent* c = m->GetChild(i); c && macros->IsMacroSymbol(c)) symbols.emplace_back(c);
        for (const SmartPtr<CODComponent>& s : symbols) {
            if (!macros->IsLinkedFileNewer(s.get())) continue;
            int choice = 0;
            if (!yesToAll) {
                const bool design = macros->IsMacroDesignSymbol(s.get());
                choice = macros->ReloadChoice(macros->GetDisplayName(s.get()),
                                              design ? macros->GetDisplayName(s.get()) : macros->GetLinkedPath(s.get()),
                                              design);
            }
            switch (choice) {
                case 1:
                    yesToAll = true;
                    [[fallthrough]];
                case 0:
                    if (macros->ReloadFromLinkedFile(s.get(), page->viewport.get())) {
                        macros->SetMacroVars(s.get(), *this);
                        anything = true;
                    }
                    break;
                case 3:
                    // The link is kept with the symbol in the file: breaking it is a change to save.
                    macros->SetFileLink(s.get(), false);
                    SetModifiedFlag(TRUE);
                    anything = true;
                    break;
                case 4:
                    if (Box("Are you sure you want to overwrite the macro's disk file?",
                            vld::ui::MB_YESNO | vld::ui::MB_ICONERROR) == vld::ui::IDYES)
                        macros->SaveToLinkedFile(s.get());
                    break;
                default:
                    break;
            }
            // An answer that left the symbol as it was (No, a closed box, an overwrite refused
            // or failed) holds until the file changes again: the question is not asked anew
            // each time the sheet gets the focus.
            if (macros->IsLinkedFileNewer(s.get())) macros->KeepLinkedFileVersion(s.get());
        }
    }
    if (anything && m_pView) m_pView->RedrawCurrentPage();
    m_nState &= ~kMacroFilesChanged;
}

int CKTDoc::findReplaceOnce(const KTFindReplaceSettings& settings, bool replace,
                            std::vector<std::string>* told) {
    IKTMacroServices* macros = KTGetMacroServices();
    std::vector<SmartPtr<CODComponent>> scope;
    auto take = [&](CKTModel* m) {
        for (int i = 0; i < m->GetChildCount(); ++i)
            if (CODComponent* c = m->GetChild(i)) scope.emplace_back(c);
    };
    if (settings.scope == 2) {
        for (const auto& page : m_pages) take(page->model.get());
    } else if (settings.scope == 1) {
        if (m_pCurPage) take(m_pCurPage->model.get());
    } else if (m_pView) {
        for (CODComponent* c : m_pView->GetSelection())
            if (c) scope.emplace_back(c);
    }
    int count = 0;
    for (const SmartPtr<CODComponent>& c : scope) {
        if (macros && macros->IsMacroSymbol(c.get()))
            count += macros->FindReplace(c.get(), settings, *this, replace);
        else if (auto* s = dynamic_cast<KTSymbol*>(c.get()))
            count += s->FindReplace(settings, replace, told);
    }
    return count;
}

void CKTDoc::FindReplaceInComponents(const KTFindReplaceSettings& settings, bool countOnly) {
    std::vector<std::string> told;
    const int count = findReplaceOnce(settings, !countOnly, &told);
    // Each thing told once, however many components it concerns.
    const auto tell = [&] {
        std::vector<std::string> shown;
        for (const std::string& t : told)
            if (std::find(shown.begin(), shown.end(), t) == shown.end()) shown.push_back(t);
        for (const std::string& t : shown) Box(CString(t), vld::ui::MB_OK | vld::ui::MB_ICONWARNING);
    };
    if (countOnly) {
        if (count == 0) {
            if (told.empty())
                Box("No Occurrences Found", vld::ui::MB_OK);
            else
                tell();
            return;
        }
        char text[96];
        std::snprintf(text, sizeof text, "Found/Replaced %d Occurrence(s),  Continue with Replace?", count);
        if (Box(text, vld::ui::MB_YESNO | vld::ui::MB_ICONQUESTION) == vld::ui::IDYES)
            FindReplaceInComponents(settings, false);
        return;
    }
    tell();
    if (count > 0) {
        RefreshSymbolLabels();
        SetModifiedFlag(TRUE);
    }
}
