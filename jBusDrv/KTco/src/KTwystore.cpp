// Data-store descriptions and their queries on CKTco.
#include <cstdio>
#include <cstring>
#include <string>

#include "KTco.h"
#include "KTtext.h"

namespace {
// Channel tags are numbered from 1: "dPUMP" with channel 3 gives "dPUMP~3", the same form GetWYTag
// prints.
std::string Channel(const std::string& name, long channel) { return name + "~" + std::to_string(channel); }
}  // namespace

KTwystore::KTwystore() = default;
KTwystore::~KTwystore() = default;

// The result is a position counted from 1, so 0 can mean not found and callers test it as a truth
// value. The match is case-sensitive, unlike the store lookup in GetWYIndex, and the first of
// equal names wins.
long KTwystore::FindTag(const char* name) {
    // An empty (dropped) name is never found.
    if (!m_tags || !name || !*name) return 0;
    for (std::size_t i = 0; i < m_tags->size(); ++i)
        if (std::strcmp((*m_tags)[i]->GetName(), name) == 0) return long(i) + 1;
    return 0;
}

// The constant 0 lets VerifyTags record the message and fail in one return statement. Text too
// long for m_error is cut, still terminated.
long KTwystore::RetErr(const char* message, const char* name) {
    std::snprintf(m_error, sizeof m_error, "%s%s", message, name);
    return 0;
}

// Returns 1 when the required tags exist, or 0 at the first missing one with the reason in
// m_error. It also sets m_sharedSync, m_S and m_F from the mode; these stay changed even when a
// later check fails, and GetWYTag then builds sync names from m_sharedSync.
long KTwystore::VerifyTags() {
    m_error[0] = '\0';
    if (!m_tags) return RetErr("Wyvane Store object not properly initialized.  Contact VLD.", "");
    if (!m_name[0]) return RetErr("No root tag name specified.", "");

    const std::string root = m_name;
    std::string data = "d" + root, sync = "s" + root, stamp = "t" + root, block = "n" + root;
    bool stampCheck = true;
    switch (m_mode) {
        case 1:
            if (m_syncPresent == 0) sync.clear();
            m_F = 0;
            [[fallthrough]];
        case 3:
            // With the name emptied, FindTag cannot succeed, so modes 1 and 3 pass the block check
            // below only with a nonzero m_blockSize.
            block.clear();
            m_sharedSync = 1;
            m_S = 0;
            break;
        case 2:
            m_S = 0;
            m_sharedSync = 1;
            if (m_syncPresent == 0) sync.clear();
            break;
        case 4:
            m_sharedSync = 0;
            stampCheck = false;
            break;
        case 5:
            m_sharedSync = 1;
            stampCheck = false;
            break;
        default:
            break;
    }
    if (stampCheck && !FindTag(stamp.c_str()))
        return RetErr("Require timestamp tag not found:  ", stamp.c_str());
    if (m_blockSize == 0 && !FindTag(block.c_str()))
        return RetErr("Block sizing tag not found with BlkSize=0:  ", block.c_str());

    // Option bit 1 makes the unsuffixed tags sufficient even when there are channels, and bit 4
    // drops the data tag check. Options of 5 with 8 channels thus test only the sync tag here, if
    // the mode kept one.
    if (m_channels == 0 || (m_options & 1)) {
        if (!(m_options & 4) && !FindTag(data.c_str())) return RetErr("Primary data tag not found:  ", data.c_str());
        if (!sync.empty() && !FindTag(sync.c_str())) return RetErr("Required sync tag not found:  ", sync.c_str());
        return 1;
    }
    for (long i = 1; i <= m_channels; ++i) {
        if (!(m_options & 4)) {
            std::string d = Channel(data, i);
            if (!FindTag(d.c_str())) return RetErr("Primary data tag within channel range not found:  ", d.c_str());
        }
        // A shared sync tag has no channel suffix, so one lookup on the first pass serves all
        // channels.
        if (m_sharedSync) {
            if (i == 1 && !sync.empty() && !FindTag(sync.c_str()))
                return RetErr("Required shared sync tag not found:  ", sync.c_str());
        } else {
            // Formed from the root even when the mode dropped the sync tag.
            std::string s = Channel("s" + root, i);
            if (!FindTag(s.c_str())) return RetErr("Required sync tag within channel range not found:  ", s.c_str());
        }
    }
    return 1;
}

// ---- CKTco queries --------------------------------------------------------------------------

KTwystore* CKTco::Store(long n) {
    // Numbers start at 1, so the 0 that GetWYIndex gives for an unknown name ends here as null.
    if (n < 1 || n > m_wyStores.Count()) return nullptr;
    return static_cast<KTwystore*>(m_wyStores.At(int(n - 1)));
}

char* CKTco::GetWYRootName(long n) {
    KTwystore* store = Store(n);
    return store ? store->GetName() : nullptr;
}

long CKTco::GetWYIndex(char* name) {
    if (!name) return 0;
    for (int i = 0; i < m_wyStores.Count(); ++i)
        if (ktco::EqualNoCase(m_wyStores.At(i)->GetName(), name)) return i + 1;
    return 0;
}

// A 0 may be the field's real value, a bad store number or an unknown letter; the caller cannot
// tell which.
long CKTco::GetWYItem(long n, long letter) {
    KTwystore* s = Store(n);
    if (!s) return 0;
    switch (letter) {
        case 'B': return s->m_blockSize;
        case 'C': return s->m_channels;
        case 'D': return s->m_D;
        case 'F': return s->m_F;
        case 'H': return s->m_syncPresent;
        case 'M': return s->m_options;
        case 'S': return s->m_S;
        case 'T': return s->m_mode;
        case 'Y': return s->m_sharedSync;
        default: return 0;
    }
}

// The name is built in m_tagName and the next successful call overwrites it, so copy it to keep
// it. For root "PUMP", letter 's' and channel 2, the result is "sPUMP~2" when m_sharedSync is 0
// and "sPUMP" otherwise.
char* CKTco::GetWYTag(long n, char letter, long channel) {
    KTwystore* s = Store(n);
    if (!s || channel < 0 || channel > s->m_channels) return nullptr;
    const char* root = s->GetName();
    bool suffix;
    switch (letter) {
        case 'd': suffix = channel > 0; break;
        case 's': suffix = channel > 0 && s->m_sharedSync == 0; break;
        case 'n':
        case 't': suffix = false; break;
        default: return nullptr;
    }
    if (suffix)
        std::snprintf(m_tagName, sizeof m_tagName, "%c%s~%ld", letter, root, channel);
    else
        std::snprintf(m_tagName, sizeof m_tagName, "%c%s", letter, root);
    return m_tagName;
}

// Null means no problem was found; otherwise the result is a static message, which the caller must
// not free.
char* CKTco::CheckWYBuffers() {
    static char kAccess[] = "Problem accessing data tag";
    static char kBlock[] =
        "Illegal blocksize/ram buffer size in Wyvane store.\nRam size must be integer multiple of blocksize.";
    for (long n = 1; n <= m_wyStores.Count(); ++n) {
        KTwystore* s = Store(n);
        // Without channels the range is 0 to 0, giving one pass over the unsuffixed data tag; with
        // 4 it is 1 to 4.
        long first = s->m_channels ? 1 : 0, last = s->m_channels ? s->m_channels : 0;
        for (long j = first; j <= last; ++j) {
            char* name = GetWYTag(n, 'd', j);
            int size = name ? GetTagSize(name) : 0;
            // A size of 0 has to stop here, since it would pass the remainder test below. There,
            // size 1024 with block size 256 passes, while 1000 leaves 232 and is refused.
            if (size == 0) return kAccess;
            // Without a block size it is given at run time by the block-size tag: nothing to check.
            if (s->m_blockSize != 0 && size % s->m_blockSize != 0) return kBlock;
        }
    }
    return nullptr;
}
