#pragma once
// The document-information request of a host program (data kind 2) and the studio's reply
// (data kind 3): the main frame answers through CMessager, the reply block is built here.
#include <array>
#include <optional>
#include <span>

#include "vld/cstring.h"
#include "vld/wintypes.h"

// What the main frame tells about the studio, in this order.
class CMessager {
public:
    // The last folder name of the host document's project path; empty when none.
    virtual CString GetProjectName() = 0;
    // The active document's path name.
    virtual CString GetActiveDocPath() = 0;
    // The application id text, "TAvIX_Ex".
    virtual CString GetAppName() = 0;
    // The main window handle as the host sees it.
    virtual LONG GetMainWnd() = 0;

protected:
    ~CMessager() = default;
};

constexpr DWORD kDocumentInfoRequest = 2, kDocumentInfoReply = 3;
constexpr int kDocumentInfoText = 260;
constexpr std::size_t kDocumentInfoReplySize = 4 + 3 * kDocumentInfoText;  // 784

using DocumentInfoReply = std::array<BYTE, kDocumentInfoReplySize>;

// The reply to a request of the given kind: kind 2 with at least the asker's 4-byte window
// handle gets the block (window handle, then "TAvIX_Ex", the active document's path and the
// project name, each NUL-terminated and cut to 259 bytes); anything else gets none.
std::optional<DocumentInfoReply> AnswerDocumentInfo(CMessager& messager, DWORD kind,
                                                    std::span<const BYTE> request);
