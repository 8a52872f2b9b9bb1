// CKTco: tags, parameter tables and source files reached by name on the connected device.
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "KTco.h"
#include "KTdevice.h"

namespace {

// Names, suffixes and generated names of a numbered family stay below this length.
constexpr std::size_t kPatternText = 112;

// A '#' from the second character on marks a numbered family of names; one in the first
// character is part of the name.
const char* PatternMark(const char* name) { return name && name[0] ? std::strchr(name + 1, '#') : nullptr; }

// One number of a "(%ld:%ld)" range: leading white space, a sign and decimal digits.
bool ReadNumber(const char*& p, long& out) {
    char* end = nullptr;
    errno = 0;
    long v = std::strtol(p, &end, 10);
    if (end == p) return false;
    p = end;
    // Numbers beyond 32 bits would make names and counts that cannot be represented.
    if (errno == ERANGE || v < INT32_MIN || v > INT32_MAX) v = v < 0 ? INT32_MIN : INT32_MAX;
    out = v;
    return true;
}

// Reads "(first:last)" as far as it goes; what cannot be read keeps its default.
void ReadRange(const char* p, long& first, long& last) {
    if (*p++ != '(') return;
    if (!ReadNumber(p, first)) return;
    if (*p++ != ':') return;
    ReadNumber(p, last);
}

}  // namespace

int CKTco::SetTagVal(char* name, float value) {
    if (const char* mark = PatternMark(name)) return WriteTagHelper(name, mark - name, &value, 0, 0);
    KTtag* tag = FindTag("SetTagVal", name);
    if (!tag) return 0;
    ktco::CallScope scope(m_sizes.get());
    const int written = tag->Write(m_device, &value, 0, 1);
    EndTagCall(scope, "SetTagVal", tag);
    return written;
}

int CKTco::WriteTag(char* name, float* buffer, int offset, int count) {
    if (const char* mark = PatternMark(name)) return WriteTagHelper(name, mark - name, buffer, offset, count);
    KTtag* tag = FindTag("WriteTag", name);
    if (!tag) return 0;
    ktco::CallScope scope(m_sizes.get());
    const int written = tag->Write(m_device, buffer, offset, count);
    EndTagCall(scope, "WriteTag", tag);
    return written;
}

int CKTco::WriteTagHelper(char* name, long position, float* buffer, long offset, long count) {
    if (!name || !buffer || position < 1) return 0;
    if (strnlen(name, kPatternText) >= kPatternText) return 0;
    const std::string base(name, std::size_t(position));
    const char* p = name + position + 1;
    const bool plus = *p == '+';
    if (plus) ++p;
    long first = 0, last = 999;
    const char* suffix = p;
    if (*p == '(') {
        const char* close = std::strchr(p, ')');
        ReadRange(p, first, last);
        suffix = close ? close + 1 : p + std::strlen(p);
    }
    if (last < first) return int(last - first + 1);

    // The longest generated names are those of the two ends of the range.
    char generated[kPatternText];
    auto form = [&](long i) {
        return std::snprintf(generated, sizeof generated, "%s%ld%s", base.c_str(), i, suffix);
    };
    if (std::size_t(form(first)) >= sizeof generated || std::size_t(form(last)) >= sizeof generated) return 0;

    float x = 0.0f;
    int allowance = 2;
    for (long i = first;; ++i) {
        form(i);
        // A name the family lacks is how an open family ends, not a failure: it leaves no text.
        int r = 0;
        if (PatternMark(generated) || FindTag(generated))
            r = count == 0 ? SetTagVal(generated, x + buffer[0]) : WriteTag(generated, buffer, int(offset), int(count));
        if (r == 0)
            --allowance;
        else if (plus)
            x += 1.0f;
        // An open family ends at its second missing name.
        if (last == 999 && allowance <= 0) return int(i);
        if (i == last) break;
    }
    return int(last - first + 1);
}

float CKTco::GetTagVal(char* name) {
    if (m_device == 0) return 0.0f;
    KTtag* tag = FindTag("GetTagVal", name);
    if (!tag) return 0.0f;
    // The caller cannot tell a failure from a 0: its reason becomes the object's error text.
    ktco::CallScope scope(m_sizes.get());
    float v = 0.0f;
    const int read = tag->Read(m_device, &v, 0, 1);
    EndTagCall(scope, "GetTagVal", tag);
    return read ? v : 0.0f;
}

int CKTco::ReadTag(char* name, float* buffer, int offset, int count) {
    KTtag* tag = FindTag("ReadTag", name);
    if (!tag) return 0;
    ktco::CallScope scope(m_sizes.get());
    const int read = tag->Read(m_device, buffer, offset, count);
    EndTagCall(scope, "ReadTag", tag);
    return read;
}

int CKTco::ZeroTag(char* name) {
    KTtag* tag = FindTag("ZeroTag", name);
    if (!tag) return 0;
    ktco::CallScope scope(m_sizes.get());
    const int zeroed = tag->Zero(m_device);
    EndCall(scope);
    return zeroed;
}

int CKTco::GetTagFlag(char* name, char* text) {
    KTtag* tag = FindTag("GetTagFlag", name);
    return tag && tag->GetInfFlag(text) ? 1 : 0;
}

double CKTco::GetTagTime(char* name) {
    if (m_device == 0) return 0.0;
    KTtag* tag = FindTag("GetTagTime", name);
    if (!tag) return 0.0;
    ktco::CallScope scope(m_sizes.get());
    long raw = 0;
    const int read = tag->m_target.ReadInt32(m_device, &raw);
    EndCall(scope);
    return read ? tag->GetAccureVal(raw) * m_samplePeriod : 0.0;
}

int CKTco::SendParTable(char* name, float value) {
    auto* table = m_parTables.FindAs<KTpartable>(name);
    if (!table) {
        NotFound("SendParTable", "Table", name);
        return 0;
    }
    ktco::CallScope scope(m_sizes.get());
    const int sent = table->Send2Target(m_device, value, 0);
    EndCall(scope);
    return sent;
}

int CKTco::SendSrcFile(char* name, int offset, int length) {
    auto* file = m_srcFiles.FindAs<KTsrcfile>(name);
    if (!file) {
        NotFound("SendSrcFile", "Source file", name);
        return 0;
    }
    ktco::CallScope scope(m_sizes.get());
    const int loaded = file->LoadFile(m_device, offset, length);
    EndCall(scope);
    return loaded;
}

int CKTco::SetSrcFileName(char* name, char* fileName) {
    auto* file = m_srcFiles.FindAs<KTsrcfile>(name);
    if (!file) {
        NotFound("SetSrcFileName", "Source file", name);
        return 0;
    }
    file->Set(fileName, nullptr, 0, -1);
    return 1;
}
