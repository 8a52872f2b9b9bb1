#include "ktcompile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <system_error>

#include "BusDeviceNameTable.h"
#include "vld/circuit/compiler.h"
#include "vld/circuit/ktdoc.h"
#include "vld/circuit/ktshell.h"
#include "vld/circuit/ktstudio.h"
#include "vld/circuit/spectable.h"
#include "vld/codepage.h"
#include "vld/macros/services.h"
#include "vld/msgbox.h"
#include "vld/replacingfile.h"
#include "vld/namebeside.h"
#include "vld/wholefile.h"

namespace vld::ktcompile {

namespace fs = std::filesystem;

namespace {

constexpr const char* kNoComponentFolder = "Unable to locate component specification files.";

std::string Lower(std::string s) {
    for (char& c : s) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return s;
}

// A whole decimal or "0x" hexadecimal number in [low, high]; a leading zero is a decimal digit.
std::optional<long> Number(const std::string& text, long low, long high) {
    const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    const std::string digits = hex ? text.substr(2) : text;
    if (digits.empty() || !std::isxdigit(static_cast<unsigned char>(digits[0]))) return std::nullopt;
    errno = 0;
    char* end = nullptr;
    const long v = std::strtol(digits.c_str(), &end, hex ? 16 : 10);
    if (errno != 0 || end != digits.c_str() + digits.size() || v < low || v > high) return std::nullopt;
    return v;
}

// A device word names a device type in bits 16 to 23: those with a model name are known.
bool KnownDeviceType(long word) {
    return !vld::bus::DeviceTypeModelName(static_cast<int>((word >> 16) & 0xFF)).empty();
}

std::string DeviceWordsText() {
    std::string text;
    char word[16];
    for (int type = 0; type <= 0xFF; ++type) {
        const std::string_view name = vld::bus::DeviceTypeModelName(type);
        if (name.empty()) continue;
        std::snprintf(word, sizeof word, "0x%02Xnnnn", type);
        text += (text.empty() ? "" : ", ") + std::string(word) + " " + std::string(name);
    }
    return text + " (nnnn: the device number, 0 for the default device)";
}

// Whether two paths name one file: the same file where both exist, else the same path once
// made absolute and resolved as far as it exists.
bool SameFile(const fs::path& a, const fs::path& b) {
    std::error_code ec;
    if (fs::exists(a, ec) && fs::exists(b, ec)) return fs::equivalent(a, b, ec);
    const fs::path x = fs::weakly_canonical(fs::absolute(a, ec), ec);
    const fs::path y = fs::weakly_canonical(fs::absolute(b, ec), ec);
    return !ec && x == y;
}

// Writes the text as the file at path, replacing the file the one way files are: a failed write
// leaves the previous file as it was. A device or a pipe is written in place.
bool WriteBeside(const fs::path& path, const CString& text, std::string& why) {
    const std::string_view bytes(text.GetString(), static_cast<std::size_t>(text.GetLength()));
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
        const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
        bool ok = fd >= 0;
        for (std::size_t done = 0; ok && done < bytes.size();) {
            const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
            if (n < 0 && errno == EINTR) continue;
            ok = n > 0;
            if (ok) done += static_cast<std::size_t>(n);
        }
        if (!ok) why = std::string("The file could not be written: ") + std::strerror(errno) + ".";
        if (fd >= 0 && ::close(fd) != 0 && ok) {
            why = std::string("The file could not be written: ") + std::strerror(errno) + ".";
            ok = false;
        }
        return ok;
    }
    return vld::ReplaceFileContents(path, bytes, &why);
}

// The build output pane of a program without windows: each line of the build output, turned
// from the documents' 8-bit text into UTF-8.
class LinePane : public IKTBuildOutput {
public:
    explicit LinePane(std::ostream& out) : m_out(out) {}
    void AppendOutput(const CString& text, bool) override {
        const std::string& s = text.str();
        std::size_t from = 0;
        for (;;) {
            const std::size_t end = s.find("\r\n", from);
            const std::string_view line =
                std::string_view(s).substr(from, end == std::string::npos ? std::string::npos : end - from);
            m_out << vld::text::NameToUtf8(line) << '\n';
            if (end == std::string::npos) break;
            from = end + 2;
        }
        m_out.flush();
    }
    void ShowPage(int, bool) override {}
    void RenumberErrorLines() override {}
    void ClearResults() override {}
    void SetDocument(CKTDoc*) override {}

private:
    std::ostream& m_out;
};

// The studio as a compile without windows sees it: the component table of one folder, no
// dialogs, no host program, and the compiler's preference given on the command line.
class HeadlessStudio : public IKTMainFrame, public IKTStudio {
public:
    HeadlessStudio(const fs::path& folder, std::optional<int> miniDelay, std::ostream& out)
        : m_folder(folder), m_miniDelay(miniDelay), m_pane(out) {}

    bool Load(std::vector<CString>& messages) { return m_table.LoadComponentSpecs(m_folder, messages); }
    void SetDocument(CKTDoc* doc) { m_doc = doc; }

    // IKTStudio and IKTMainFrame
    const CmpSpec* GetCmpSpec(int code) const override { return m_table.GetCmpSpec(code); }
    int GetDeviceFamily() const override { return m_doc ? m_doc->GetDeviceFamily() : 0; }
    bool IsMacroDesign() const override { return m_doc && m_doc->IsMacroDesign(); }

    // IKTMainFrame
    bool IsMakerMode() const override { return true; }
    bool IsEmbedObjectFile() const override { return false; }
    bool IsOpticalInterface() const override { return false; }
    fs::path GetComponentFolder() const override { return m_folder; }
    bool IsSaveBlocked() const override { return false; }
    bool IsNewBlocked() const override { return false; }
    CKTDoc* GetHostDocument() const override { return nullptr; }
    void SetHostDocument(CKTDoc*) override {}
    CKTDoc* GetActiveDocument() const override { return m_doc; }
    std::vector<CKTDoc*> GetDocuments() const override {
        return m_doc ? std::vector<CKTDoc*>{m_doc} : std::vector<CKTDoc*>{};
    }
    void OnDocumentClosing(CKTDoc* doc) override {
        if (doc == m_doc) m_doc = nullptr;
    }
    bool HasMainWindow() const override { return false; }
    bool IsShuttingDown() const override { return false; }
    void SetShuttingDown() override {}
    void CloseWithoutPrompt() override {}
    void PostHostMessage(long, UINT, long, long) override {}
    void SaveApplicationStyle() override {}
    std::optional<CString> PromptCircuitFileName(const CString&, bool) override { return std::nullopt; }
    std::optional<CString> PromptMacroFileName() override { return std::nullopt; }
    IKTBuildOutput* GetBuildOutput() override { return &m_pane; }
    std::optional<int> GetCompilerMiniDelay() const override { return m_miniDelay; }

private:
    fs::path m_folder;
    std::optional<int> m_miniDelay;
    LinePane m_pane;
    CCmpSpecTable m_table;
    CKTDoc* m_doc = nullptr;
};

// Installs the studio for the documents and the message boxes as lines on err while a
// compile runs; the previous ones come back afterwards.
class Installed {
public:
    Installed(HeadlessStudio& studio, std::ostream& err)
        : m_frame(KTGetMainFrame()), m_studio(KTGetStudio()), m_macros(KTGetMacroServices()),
          m_compileMacros(KTGetCompileMacros()) {
        KTSetMainFrame(&studio);
        KTSetStudio(&studio);
        InstallMacroServices();
        vld::ui::setMessageBoxPresenter([&err](const std::string& text, const std::string&, unsigned type) {
            err << "ktcompile: " << vld::text::NameToUtf8(text) << '\n';
            // A macro's design script past its time limit is stopped: nobody could stop it later.
            if (text.rfind("Script is running for an unreasonably long time.", 0) == 0) return static_cast<int>(vld::ui::IDYES);
            // Nobody can answer: a question is declined.
            switch (type & 0xF) {
            case vld::ui::MB_YESNO:
            case vld::ui::MB_YESNOCANCEL: return static_cast<int>(vld::ui::IDNO);
            case vld::ui::MB_OKCANCEL:
            case vld::ui::MB_RETRYCANCEL: return static_cast<int>(vld::ui::IDCANCEL);
            default: return static_cast<int>(vld::ui::IDOK);
            }
        });
    }
    ~Installed() {
        vld::ui::setMessageBoxPresenter({});
        KTSetCompileMacros(m_compileMacros);
        KTSetMacroServices(m_macros);
        KTSetStudio(m_studio);
        KTSetMainFrame(m_frame);
    }
    Installed(const Installed&) = delete;
    Installed& operator=(const Installed&) = delete;

private:
    IKTMainFrame* m_frame;
    IKTStudio* m_studio;
    IKTMacroServices* m_macros;
    ICompileMacros* m_compileMacros;
};

// A file name as the document and the device control object take it: the system's own bytes,
// which open the file as they stand.
CString FilePath(const fs::path& p) { return CString(p.string().c_str()); }

}  // namespace

const char* Usage() {
    return "usage: ktcompile [--cmpsym DIR] [--device WORD] [--mini-delay 0|1] [-o OUT.kho] [--c OUT.c] DOCUMENT\n"
           "  Compiles a circuit document (.khx, .ktx, .ktd) into a control object file (.kho).\n"
           "  --cmpsym DIR       the component folder (default: CmpSym found from the program's folder)\n"
           "  --device WORD      the device word to compile for, e.g. 0x10001 (default: the document's)\n"
           "  --mini-delay 0|1   minimise the circuit delay (default: the \"Compiler Mini Delay\" preference)\n"
           "  -o OUT.kho         the control object file (default: the document's name with \".kho\")\n"
           "  --c OUT.c          also write the circuit as C source\n"
           "Exit status: 0 built, 1 the compile or build failed, 2 usage, a missing file, an output that would\n"
           "overwrite the document or the other output, or an unreadable document.\n";
}

std::optional<Options> ParseArguments(const std::vector<std::string>& args, std::string& error) {
    Options o;
    bool haveDocument = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        auto value = [&](std::string& v) {
            if (i + 1 >= args.size()) {
                error = "option " + a + " needs a value";
                return false;
            }
            v = args[++i];
            return true;
        };
        std::string v;
        if (a == "-h" || a == "--help") {
            o.help = true;
        } else if (a == "--cmpsym") {
            if (!value(v)) return std::nullopt;
            o.cmpsym = v;
        } else if (a == "--device") {
            if (!value(v)) return std::nullopt;
            // Type in bits 16 to 23, number in the low byte.
            const auto n = Number(v, 0, 0xFFFFFF);
            if (!n) {
                error = "--device needs a device word from 0 to 0xFFFFFF, not \"" + v + "\"";
                return std::nullopt;
            }
            if (!KnownDeviceType(*n)) {
                error = "--device " + v + " names no device; the device words are " + DeviceWordsText();
                return std::nullopt;
            }
            o.deviceWord = static_cast<int>(*n);
        } else if (a == "--mini-delay") {
            if (!value(v)) return std::nullopt;
            if (v != "0" && v != "1") {
                error = "--mini-delay needs 0 or 1, not \"" + v + "\"";
                return std::nullopt;
            }
            o.miniDelay = v == "1" ? 1 : 0;
        } else if (a == "-o") {
            if (!value(v)) return std::nullopt;
            o.output = v;
        } else if (a == "--c") {
            if (!value(v)) return std::nullopt;
            o.csource = v;
        } else if (a == "--") {
            for (++i; i < args.size(); ++i) {
                if (haveDocument) {
                    error = "more than one document given";
                    return std::nullopt;
                }
                o.document = args[i];
                haveDocument = true;
            }
        } else if (a.size() > 1 && a[0] == '-') {
            error = "unknown option " + a;
            return std::nullopt;
        } else {
            if (haveDocument) {
                error = "more than one document given";
                return std::nullopt;
            }
            o.document = a;
            haveDocument = true;
        }
        for (const auto* p : {&o.output, &o.csource, &o.cmpsym})
            if (*p && (*p)->empty()) {
                error = "option " + a + " needs a value";
                return std::nullopt;
            }
    }
    if (!haveDocument && !o.help) {
        error = "no document given";
        return std::nullopt;
    }
    if (haveDocument && o.document.empty()) {
        error = "empty document name";
        return std::nullopt;
    }
    return o;
}

fs::path DefaultOutputPath(const fs::path& document) {
    fs::path out = document;
    const std::string ext = Lower(document.extension().string());
    if (ext == ".khx" || ext == ".ktx" || ext == ".ktd")
        out.replace_extension(".kho");
    else
        out += ".kho";
    return out;
}

std::optional<fs::path> FindComponentFolder(const fs::path& programFolder) {
    std::error_code ec;
    fs::path here = fs::weakly_canonical(fs::absolute(programFolder, ec), ec);
    if (ec) return std::nullopt;
    for (;;) {
        const fs::path candidate = here / "CmpSym";
        if (fs::is_directory(candidate, ec)) return candidate;
        if (!here.has_relative_path()) return std::nullopt;  // the root was the last try
        here = here.parent_path();
    }
}

fs::path ProgramFolder() {
    std::error_code ec;
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    return ec ? fs::current_path(ec) : exe.parent_path();
}

int Run(const Options& options, std::ostream& out, std::ostream& err) {
    std::error_code ec;
    const fs::path document = fs::absolute(options.document, ec);
    if (ec || !fs::is_regular_file(document, ec)) {
        // What stands there instead (nothing, a folder, a pipe), as the reader names it.
        std::string why;
        if (!ec) (void)vld::files::ReadWholeFile(document, &why, 0);
        err << "ktcompile: cannot open document " << options.document.string() << (why.empty() ? "" : ": " + why)
            << '\n';
        return kUsage;
    }

    std::optional<fs::path> folder = options.cmpsym;
    if (!folder) folder = FindComponentFolder(ProgramFolder());
    if (!folder || !fs::is_directory(*folder, ec)) {
        err << "ktcompile: " << kNoComponentFolder;
        if (folder) err << " (" << folder->string() << ")";
        err << '\n';
        return kUsage;
    }

    HeadlessStudio studio(*folder, options.miniDelay, out);
    std::vector<CString> messages;
    const bool loaded = studio.Load(messages);
    for (const CString& m : messages) err << "ktcompile: " << vld::text::NameToUtf8(m.str()) << '\n';
    if (!loaded) return kUsage;

    const fs::path object = options.output ? fs::absolute(*options.output, ec) : DefaultOutputPath(document);
    const std::optional<fs::path> csource =
        options.csource ? std::optional<fs::path>(fs::absolute(*options.csource, ec)) : std::nullopt;
    // An output must never overwrite the document, nor the other output.
    if (SameFile(object, document) || (csource && SameFile(*csource, document))) {
        err << "ktcompile: an output file would overwrite the document " << document.string() << '\n';
        return kUsage;
    }
    if (csource && SameFile(*csource, object)) {
        err << "ktcompile: the C source and the control object file are one file " << object.string() << '\n';
        return kUsage;
    }

    Installed installed(studio, err);
    CKTDoc doc;
    // A compile reads the document only: it leaves the devices and the running programs alone.
    doc.SetConnectOnLoad(false);
    studio.SetDocument(&doc);
    const CString path = FilePath(document);
    if (!doc.OnOpenDocument(path)) {
        err << "ktcompile: cannot read document " << document.string() << '\n';
        return kUsage;
    }
    doc.SetPathName(path);
    if (doc.IsMacroDesign()) {
        err << "ktcompile: " << document.string() << " is a macro design, which has no control object\n";
        return kUsage;
    }
    if (options.deviceWord) doc.SetDeviceWord(*options.deviceWord);

    // As the studio's "Build Control Object": compile, fill the document's control object for
    // the loader's default device, finish it, save it.
    CCircuitCompiler& compiler = doc.GetCompiler();
    if (compiler.Compile(doc) < 1) return kBuildFailed;
    const bool built = compiler.Generate(1, 0, doc.GetRateCode(), doc.GetTSlices(), doc.GetStoredFrequency(),
                                         doc.ConfigWords().data(), nullptr) >= 1 &&
                       compiler.BuildControlObjects() && compiler.SaveObject(FilePath(object), false);
    if (!built) return kBuildFailed;
    compiler.ReportGenerated(1);

    // The C source, for the document's own device; its lines end in CR LF as the studio
    // writes them.
    if (options.csource) {
        CString source;
        if (compiler.Generate(0, doc.GetDeviceWord(), doc.GetRateCode(), doc.GetTSlices(), doc.GetStoredFrequency(),
                              doc.ConfigWords().data(), &source) < 1)
            return kBuildFailed;
        if (std::string why; !WriteBeside(*csource, source, why)) {
            out << "Trouble creating file: " << csource->string() << '\n' << why << '\n';
            return kBuildFailed;
        }
        compiler.ReportGenerated(0);
    }
    return kSucceeded;
}

}  // namespace vld::ktcompile
