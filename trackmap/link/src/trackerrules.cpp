/*
 * Holds the text rules of a tracker link: it reads replies of the form WORD:value, cleans names,
 * builds messages and maps tracker shares to local folders. A share path such as ShareUnc builds
 * goes through ResolveShare, which places it below a root folder, and ListConfigs gives the config
 * names found in a folder. Apart from the root setting and the folder listing, the functions work
 * on their arguments alone and keep no state between calls.
 */
#include "vld/trackmap/trackerrules.h"

#include <arpa/inet.h>
#include <fcntl.h>

#include <algorithm>
#include <cctype>
#include <climits>

#include "vld/settings.h"

namespace kdlink {

std::string CommunicationsMessage(std::string_view request) {
    return "Communications Error.  There are no KD2 devices responding on the network.\r\nCommand: " +
           std::string(request);
}

std::string ConfigNameTooLong(std::size_t length) {
    return "The config name is too long: " + std::to_string(length) + " characters, at most " +
           std::to_string(kMaxConfigName) + ".";
}

namespace fs = std::filesystem;

bool SameLetters(std::string_view a, std::string_view b) {
    // The sizes are compared first because std::equal takes as many characters from b as a has.
    // The casts matter because std::toupper is undefined for a negative char.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::toupper(static_cast<unsigned char>(x)) == std::toupper(static_cast<unsigned char>(y));
           });
}

namespace {

bool Control(char c) {
    const auto u = static_cast<unsigned char>(c);
    return u < 0x20 || u == 0x7F;
}

// The integer after a key, as a C conversion reads it; nothing when it does not fit an int.
std::optional<int> LeadingInt(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    // Text without digits gives 0, not nothing, and reading stops at the first other character, so
    // "12ab" gives 12.
    long long value = 0;
    for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
        value = value * 10 + (text[i] - '0');
        // Stopping here keeps value far from overflow however long the digits run. The limit is
        // one above INT_MAX so that "-2147483648" gets through; without the minus sign the check
        // below refuses it.
        if (value > static_cast<long long>(INT_MAX) + 1)
            return std::nullopt;
    }
    value = negative ? -value : value;
    if (value > INT_MAX || value < INT_MIN)
        return std::nullopt;
    return static_cast<int>(value);
}

}  // namespace

bool MatchReply(std::string_view reply, std::string_view word, std::string* value) {
    // The size test must come before the colon test, which reads the character after the word. On
    // a match value gets everything after the colon, which may be empty; otherwise it is left as
    // it was.
    if (reply.find('\0') != std::string_view::npos || reply.size() <= word.size() || reply[word.size()] != ':' ||
        !SameLetters(reply.substr(0, word.size()), word))
        return false;
    if (value)
        *value = std::string(reply.substr(word.size() + 1));
    return true;
}

std::string CleanName(std::string_view name) {
    std::string out(name.substr(0, kMaxTrackerName));
    for (char& c : out) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u >= 0x7F)
            c = '?';
    }
    return out;
}

bool ParseHostnameReply(std::string_view reply, std::string& name) {
    std::string value;
    if (!MatchReply(reply, "HOSTNAME", &value))
        return false;
    name = CleanName(value);
    return true;
}

int ParseCameraParams(std::string_view value, KDCameraParams& params) {
    // One digit is read, so "12" gives 1. Without a leading digit the index is -1, but the keys
    // below are still looked for.
    const int index = !value.empty() && std::isdigit(static_cast<unsigned char>(value[0])) ? value[0] - '0' : -1;
    auto take = [&](std::string_view key, int& out) {
        if (value.empty())
            return;
        const std::size_t at = value.find(key, 1);
        if (at == std::string_view::npos)
            return;
        // A key that is absent, or whose number does not fit an int, leaves the caller's value in
        // place: "0 GAIN:5" sets gain to 5 and keeps the other three.
        if (const auto n = LeadingInt(value.substr(at + key.size())))
            out = *n;
    };
    take("GAIN:", params.gain);
    take("EXPOSURE:", params.exposure);
    take("WHITER:", params.whiteRed);
    take("WHITEB:", params.whiteBlue);
    return index;
}

std::string TrimBlanks(std::string_view text) {
    const auto space = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
    const auto first = std::find_if_not(text.begin(), text.end(), space);
    const auto last = std::find_if_not(text.rbegin(), text.rend(), space).base();
    // For blank text first is the end and last the beginning, so this test avoids building a
    // string from a reversed range.
    return first < last ? std::string(first, last) : std::string();
}

bool IsPlainName(std::string_view name) {
    if (name.empty() || name == "." || name == "..")
        return false;
    return std::none_of(name.begin(), name.end(),
                        [](char c) { return Control(c) || c == '/' || c == '\\' || c == ':'; });
}

bool IsDottedAddress(std::string_view text) {
    int parts = 0;
    std::size_t i = 0;
    while (parts < 4) {
        std::size_t digits = 0;
        int value = 0;
        // After three digits the loop stops, so a fourth one fails the dot or end test below.
        // Leading zeros pass, as in "001".
        while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])) && digits < 3) {
            value = value * 10 + (text[i++] - '0');
            ++digits;
        }
        if (digits == 0 || value > 255)
            return false;
        if (++parts < 4) {
            if (i >= text.size() || text[i] != '.')
                return false;
            ++i;
        }
    }
    return i == text.size();
}

std::string DottedAddress(std::uint32_t address) {
    in_addr a{};
    a.s_addr = htonl(address);
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &a, text, sizeof text);
    return text;
}

std::string ShareUnc(std::string_view address, std::string_view share) {
    return "\\\\" + std::string(address) + "\\" + std::string(share);
}

fs::path ShareRoot() {
    const auto root = vld::settings::readUtf8String(vld::settings::Hive::CurrentUser, kSharesKey, "Root");
    return root ? fs::path(*root) : fs::path();
}

std::optional<fs::path> ResolveShare(const fs::path& root, std::string_view unc) {
    if (root.empty() || unc.size() < 2 || unc.substr(0, 2) != "\\\\")
        return std::nullopt;
    std::vector<std::string_view> parts;
    std::string_view rest = unc.substr(2);
    // A doubled or trailing backslash yields an empty part, which the checks below refuse.
    while (true) {
        const std::size_t slash = rest.find('\\');
        parts.push_back(rest.substr(0, slash));
        if (slash == std::string_view::npos)
            break;
        rest = rest.substr(slash + 1);
    }
    if (parts.size() < 2 || !IsDottedAddress(parts[0]) || (parts[1] != "configs" && parts[1] != "snapshots"))
        return std::nullopt;
    fs::path out = root;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i >= 2 && !IsPlainName(parts[i]))
            return std::nullopt;
        out /= std::string(parts[i]);
    }
    return out;
}

std::vector<std::string> ListConfigs(const fs::path& folder) {
    return ListConfigs(vld::files::Folder(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)));
}

std::vector<std::string> ListConfigs(const vld::files::Folder& folder) {
    std::vector<std::string> names;
    for (const vld::files::FileEntry& entry : vld::files::ListFiles(folder)) {
        const std::string& file = entry.name;
        // The size test drops a file named just ".kdm" and keeps size() - 4 from wrapping. The
        // extension must be in lower case.
        if (file.size() <= 4 || file.compare(file.size() - 4, 4, ".kdm") != 0)
            continue;
        const std::string name = file.substr(0, file.size() - 4);
        if (IsPlainName(name))
            names.push_back(name);
    }
    return names;
}

}  // namespace kdlink
