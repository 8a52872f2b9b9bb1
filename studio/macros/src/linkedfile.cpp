// A macro symbol and the macro file it came from: file times, saving the body back, reading
// it again, and the hops and tags of its body.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

#include "vld/circuit/ktdoc.h"
#include "vld/circuit/ktshell.h"
#include "vld/circuit/ktsymbol.h"
#include "vld/diagram/link.h"
#include "vld/document.h"
#include "vld/fwexcept.h"
#include "vld/macros/bigsymbol.h"
#include "vld/macros/support.h"
#include "vld/msgbox.h"
#include "vld/replacingfile.h"
#include "vld/filereason.h"
#include "vld/wholefile.h"

namespace fs = std::filesystem;

namespace {

int Ask(const CString& text, unsigned type) { return vld::ui::messageBox(text.str(), "", type); }

void ShowFileError(const CString& path, const CException& e, BOOL saving) {
    vld::ui::messageBox(CDocument::SaveLoadErrorText(path, &e, saving).str(), "", vld::ui::MB_OK | vld::ui::MB_ICONERROR);
}

bool FileTime(const CString& path, int64_t& time) {
    std::error_code ec;
    const auto t = fs::last_write_time(fs::path(path.str()), ec);
    if (ec) return false;
    const auto sys = std::chrono::file_clock::to_sys(t);
    time = std::chrono::duration_cast<std::chrono::seconds>(sys.time_since_epoch()).count();
    return true;
}

// Writes the body as a macro file, replacing the file the one way files are: a failed write
// leaves the old file as it was, and is shown with what failed and why.
bool WriteBody(const CBigSymbol& body, const CString& path) {
    // A file open in a tab is refused as a document's save refuses it: the tab would show what
    // is no longer on the disk.
    if (!CKTDoc::MayReplaceFile(path, nullptr, true)) return false;
    const std::vector<BYTE> bytes = WriteMacroFile(body);
    std::string why;
    if (vld::ReplaceFileContents(path.str(), std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()),
                                 &why))
        return true;
    vld::ui::messageBox((CDocument::SaveLoadErrorText(path, nullptr, TRUE) + "\n" + CString(why.c_str())).str(), "",
                        vld::ui::MB_OK | vld::ui::MB_ICONERROR);
    return false;
}

// The path to use when the linked file is missing: the user may pick another and link it.
bool FindMissingFile(CString& path, bool& relink) {
    relink = false;
    if (path.IsEmpty()) {
        Ask("Disk file path is not specified", vld::ui::MB_OK | vld::ui::MB_ICONINFORMATION);
        return false;
    }
    std::error_code ec;
    if (fs::exists(fs::path(path.str()), ec)) return true;
    if (Ask(path + "\r\ndoes not exist.\r\nDo you want to browse for the file yourself?",
            vld::ui::MB_YESNO | vld::ui::MB_ICONQUESTION) != vld::ui::IDYES)
        return false;
    IKTMainFrame* frame = KTGetMainFrame();
    const std::optional<CString> chosen = frame ? frame->PromptMacroFileName() : std::nullopt;
    if (!chosen) return false;
    relink = Ask("Do you want to link file " + *chosen + " to this Macro symbol?",
                 vld::ui::MB_YESNO | vld::ui::MB_ICONQUESTION) == vld::ui::IDYES;
    path = *chosen;
    return true;
}

}  // namespace

bool CDiagramSymbol::GetLinkedFileTime(int64_t& time) const { return m_linked && FileTime(m_linkedPath, time); }

bool CDiagramSymbol::IsLinkedFileNewer() const {
    int64_t time = 0;
    return GetLinkedFileTime(time) && time > m_linkedTime && time != m_keptFileTime;
}

void CDiagramSymbol::KeepLinkedFileVersion() {
    int64_t time = 0;
    if (GetLinkedFileTime(time)) m_keptFileTime = time;
}

bool CDiagramSymbol::StampLinkedFileTime() {
    m_linkedTime = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    int64_t time = 0;
    if (!FileTime(m_linkedPath, time)) return false;
    m_linkedTime = time;
    return true;
}

void CDiagramSymbol::OpenLinkedMacroFile() {
    CString path = m_linkedPath;
    bool relink = false;
    if (!FindMissingFile(path, relink)) return;
    if (relink) m_linkedPath = path;
    if (IKTMainFrame* frame = KTGetMainFrame()) frame->OpenFileAsDocument(path);
}

void CDiagramSymbol::ExportMacroFile() {
    if (!m_body) return;
    IKTMainFrame* frame = KTGetMainFrame();
    KTSaveFileDialog dialog;
    dialog.defaultExtension = "khm";
    dialog.filter = "TAvix Macro Files (*.khm)|*.khm;|All Files (*.*) |*.*|";
    const std::optional<CString> path = frame ? frame->PromptSaveFileName(dialog) : std::nullopt;
    if (!path) return;
    // A symbol is linked only to a file that holds its body.
    if (WriteBody(*m_body, *path) && m_linkedPath.IsEmpty()) m_linkedPath = *path;
}

void CDiagramSymbol::SaveToLinkedFile() {
    if (m_linkedPath.IsEmpty()) {
        ExportMacroFile();
        if (!m_linkedPath.IsEmpty()) StampLinkedFileTime();
        return;
    }
    // The file's time is taken as the symbol's only once the file holds the body: a write
    // that failed leaves the file seen as changed.
    if (m_body && WriteBody(*m_body, m_linkedPath)) StampLinkedFileTime();
}

bool CDiagramSymbol::ReloadFromLinkedFile(CDC* dc, CKTDoc* doc) {
    CString path = m_linkedPath;
    bool relink = false;
    if (!FindMissingFile(path, relink)) return false;
    if (relink) m_linkedPath = path;

    // A file that cannot be read is told once: until it changes again it is not offered anew.
    const auto failed = [this] {
        KeepLinkedFileVersion();
        return false;
    };
    // A folder or a pipe where the file was, or a read that fails, is told and the symbol
    // stays as it was.
    vld::files::ReadFailure failure;
    const std::optional<std::string> read = vld::files::ReadWholeFile(path.str(), &failure);
    if (!read) {
        const CFileReasonException e(failure.error, path, failure.why.c_str());
        ShowFileError(path, e, FALSE);
        return failed();
    }
    const std::span<const BYTE> bytes(reinterpret_cast<const BYTE*>(read->data()), read->size());
    int cause = 0;
    std::unique_ptr<CBigSymbol> body = ReadMacroFile(path, bytes, &cause);
    if (!body) {
        if (cause != CArchiveException::none) {
            const CArchiveException e(cause);
            ShowFileError(path, e, FALSE);
        }
        return failed();
    }
    // The name stays the one the symbol shows.
    body->m_name = GetDisplayName();
    m_body = std::move(body);
    m_hops.clear();
    m_tags.clear();
    m_hopTagsComputed = false;

    // Ports that the new body still has keep their circle (and links), label and marker.
    PortReuseMap reuse;
    std::vector<SmartPtr<CODComponent>> faceParts;  // alive until the new face holds them
    for (int k = GetPortCount() - 1; k >= 0; --k) {
        CODPortComponent* port = GetPort(k);
        const CString name = MacroPortName(port);
        const CDiagramPortStruct* match = nullptr;
        for (int g : {2, 1, 4, 3}) {
            for (const auto& record : m_body->Group(g))
                if (!match && record->m_name == name) match = record.get();
        }
        CODComponent* label = FaceChild(kFirstPort + 2 * k);
        CODComponent* marker = FaceChild(kFirstPort + 2 * k + 1);
        if (match && label && marker) {
            reuse.emplace_back(match, KeptPort{SmartPtr<CODPortComponent>(port), SmartPtr<CODComponent>(label),
                                               SmartPtr<CODComponent>(marker)});
        } else if (port) {
            // A port gone from the body goes with its links' ends.
            CODConnectionSet connections;
            GetPortConnections(port, connections);
            for (INT_PTR i = 0; i < connections.GetSize(); ++i) Disconnect(connections[i]);
        }
    }
    MergeVarDefinitions();
    BuildFace(*m_body, dc, &reuse);
    if (doc) SetMacroVars(doc);
    StampLinkedFileTime();
    m_linked = true;
    // The links on the kept ports follow them to their new places. The user made no move, so
    // none is recorded: the next Undo is the user's own edit.
    UpdateRegionAndNotify();
    CODConnectionMap map;
    map.AddConnectionsOf(this);
    FlushConnectionEvents(this, map);
    return true;
}

bool CDiagramSymbol::GetHopTagLists(std::vector<HopTagHelp>* hops, std::vector<HopTagHelp>* tags) {
    if (!m_hopTagsComputed) {
        m_hopTagsComputed = true;
        m_hops.clear();
        m_tags.clear();
        const CODComponentSet* inner = m_body ? m_body->GetComponents() : nullptr;
        std::vector<HopTagHelp> foundHops, foundTags;
        std::vector<CODLinkComponent*> links;
        auto typeAt = [&](KTSymbol* s, bool startsHere) {
            int type = 0;
            CollectLinksAtSymbol(inner, s, links, !startsHere);
            if (!links.empty()) {
                CODLinkComponent* l = links.front();
                if (startsHere)
                    LookupPortType(l->GetEndSymbol(), l->GetEndPort(), type);
                else
                    LookupPortType(l->GetStartSymbol(), l->GetStartPort(), type);
            }
            return type;
        };
        for (INT_PTR i = 0; inner && i < inner->GetSize(); ++i) {
            auto* s = dynamic_cast<KTSymbol*>((*inner)[i]);
            if (!s) continue;
            const int code = s->GetCode() & 0xFFF;
            const CString& name = s->GetLabel();
            const bool at = name.Find('@') == 0;
            if (code == KTSymbol::kHopIn && at)
                foundHops.push_back({typeAt(s, true), name, 1, s->GetStringParameter(1)});
            else if (code == KTSymbol::kHopOut && at)
                foundHops.push_back({typeAt(s, false), name, 0, s->GetStringParameter(1)});
            else if (code == KTSymbol::kParTag || code == 417)
                foundTags.push_back({typeAt(s, true), name, code == KTSymbol::kParTag ? 1 : 0, s->GetStringParameter(1)});
            else if (code == kMacroTag)
                foundTags.push_back({0, name, 2, s->GetStringParameter(2)});
        }
        // Newest first, by kind; one entry per name (tags of kind 2 only against each other).
        auto collect = [](const std::vector<HopTagHelp>& found, std::vector<HopTagHelp>& out, int kind) {
            for (auto it = found.rbegin(); it != found.rend(); ++it) {
                if (it->kind != kind) continue;
                const bool seen = std::any_of(out.begin(), out.end(), [&](const HopTagHelp& h) {
                    return h.name == it->name && ((h.kind == 2) == (kind == 2));
                });
                if (!seen) out.push_back(*it);
            }
        };
        for (int kind : {0, 1}) collect(foundHops, m_hops, kind);
        for (int kind : {0, 1, 2}) collect(foundTags, m_tags, kind);
    }
    if (hops) *hops = m_hops;
    if (tags) *tags = m_tags;
    return true;
}
