#pragma once
// Hunt chains as track specification text, one hunt per line (docs/kdm-format.md), and the
// parser's own copies of chains.
#include <memory>
#include <string>
#include <string_view>

#include "VLDHunts.h"

namespace kdm {

struct ChainDeleter {
    void operator()(Hunt* head) const {
        if (head != nullptr) head->deleteChain();
    }
};
using Chain = std::unique_ptr<Hunt, ChainDeleter>;

// A copy of the chain whose references to targets of the chain point at the copy's targets.
Chain CopyChain(const Hunt* head);

// An empty text gives no chain. On failure error names the line and chain is left alone.
bool ParseTrackText(std::string_view text, Chain& chain, std::string& error);

// Fails when the chain cannot be said in text: a hunt without a target, a name with a control
// character, a reference to a target outside the chain or to a name more than one target has.
bool WriteTrackText(const Hunt* head, std::string& text, std::string& error);

}  // namespace kdm
