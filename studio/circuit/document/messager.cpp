#include "vld/circuit/messager.h"

#include <algorithm>
#include <cstring>

namespace {

// One NUL-terminated text field; a longer text is cut so that the terminator stays.
void PutText(BYTE* field, const CString& text) {
    const auto n = std::min<std::size_t>(static_cast<std::size_t>(text.GetLength()), kDocumentInfoText - 1);
    std::memcpy(field, text.GetString(), n);
    field[n] = 0;
}

}  // namespace

std::optional<DocumentInfoReply> AnswerDocumentInfo(CMessager& messager, DWORD kind,
                                                    std::span<const BYTE> request) {
    // The request begins with the asker's window handle; a shorter block is no request.
    if (kind != kDocumentInfoRequest || request.size() < 4)
        return std::nullopt;
    DocumentInfoReply reply{};
    const auto wnd = static_cast<DWORD>(messager.GetMainWnd());
    for (int i = 0; i < 4; ++i)
        reply[i] = static_cast<BYTE>(wnd >> (8 * i));
    PutText(&reply[4], messager.GetAppName());
    PutText(&reply[4 + kDocumentInfoText], messager.GetActiveDocPath());
    PutText(&reply[4 + 2 * kDocumentInfoText], messager.GetProjectName());
    return reply;
}
