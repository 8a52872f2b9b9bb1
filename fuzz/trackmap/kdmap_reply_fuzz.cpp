// The tracker link's rules on what a tracker sends back: the reply match, discovery answers,
// camera values, and the names and share paths built from them. The first byte picks the rule;
// every rule also checks what it promises.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "vld/trackmap/trackerrules.h"

namespace {

void Check(bool ok) {
    if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
    switch (data[0] % 5) {
    case 0: {
        static const char* const kWords[] = {"HOSTNAME", "GOTSTATE", "AUTO", "SELECTEDCONFIG", "GOTIMAGE", "GOTCAMPARAMS"};
        for (const char* word : kWords) {
            std::string value;
            if (kdlink::MatchReply(text, word, &value)) {
                Check(text.find('\0') == std::string_view::npos);
                Check(value.size() + std::string_view(word).size() + 1 == text.size());
            }
        }
        break;
    }
    case 1: {
        std::string name;
        if (kdlink::ParseHostnameReply(text, name)) {
            Check(name.size() <= kdlink::kMaxTrackerName);
            for (char c : name) Check(static_cast<unsigned char>(c) >= 0x20 && static_cast<unsigned char>(c) < 0x7F);
        }
        break;
    }
    case 2: {
        kdlink::KDCameraParams p;
        const int index = kdlink::ParseCameraParams(text, p);
        Check(index >= -1 && index <= 9);
        break;
    }
    case 3: {
        if (kdlink::IsPlainName(text)) {
            Check(text.find('/') == std::string_view::npos && text.find('\\') == std::string_view::npos);
            Check(text != "." && text != "..");
        }
        if (kdlink::IsDottedAddress(text)) Check(text.size() >= 7 && text.size() <= 15);
        break;
    }
    default: {
        // Whatever the text, a resolved share stays below the root, one plain name per level.
        const std::filesystem::path root = "/srv/kd2";
        if (const auto path = kdlink::ResolveShare(root, text)) {
            const auto relative = path->lexically_relative(root);
            Check(!relative.empty());
            int depth = 0;
            for (const auto& part : relative) {
                const std::string s = part.string();
                Check(depth == 0 ? kdlink::IsDottedAddress(s) : depth == 1 ? (s == "configs" || s == "snapshots")
                                                                           : kdlink::IsPlainName(s));
                ++depth;
            }
        }
        break;
    }
    }
    return 0;
}
