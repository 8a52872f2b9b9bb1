/*
 * Keeps clipboard data in a map behind IClipboard, so a test can read what was put there. Empty,
 * SetData and Close work only between a successful Open and its Close, while the reading calls
 * work at any time. The test side reaches the same map without opening and without a log line.
 * ScopedFakeClipboard makes its own clipboard the current one and puts the previous one back.
 */
#pragma once
// An in-memory clipboard for headless tests: registered names get ids from 0xC000 on, one
// block of bytes per format, and a line per call that changes something:
//
//   Open / Close / Empty / Set 49152 120
#include <map>
#include <string>
#include <vector>

#include "vld/clipboard.h"

namespace vld::testing {

class FakeClipboard : public IClipboard {
public:
    UINT RegisterFormat(const char* name) override {
        if (!name || !*name) return 0;
        auto it = m_names.find(name);
        if (it != m_names.end()) return it->second;
        // Names are never removed, so the count gives a free id: the third new name gets
        // CF_FIRST_REGISTERED + 2.
        const UINT id = CF_FIRST_REGISTERED + static_cast<UINT>(m_names.size());
        m_names.emplace(name, id);
        return id;
    }
    BOOL Open(IWindowHost*) override {
        // A second Open before Close fails like a refused one, and neither is logged.
        if (m_open || m_refuseOpen) return FALSE;
        m_open = true;
        m_log.push_back("Open");
        return TRUE;
    }
    BOOL Close() override {
        if (!m_open) return FALSE;
        m_open = false;
        m_log.push_back("Close");
        return TRUE;
    }
    BOOL Empty() override {
        if (!m_open) return FALSE;
        m_data.clear();
        m_log.push_back("Empty");
        return TRUE;
    }
    BOOL SetData(UINT format, std::vector<BYTE> bytes) override {
        if (!m_open) return FALSE;
        // The size is read before the bytes are moved away.
        m_log.push_back("Set " + std::to_string(format) + " " + std::to_string(bytes.size()));
        m_data[format] = std::move(bytes);
        return TRUE;
    }
    BOOL IsFormatAvailable(UINT format) const override { return m_data.count(format) > 0; }
    BOOL GetData(UINT format, std::vector<BYTE>& out) const override {
        // Cleared first, so a missing format leaves no stale bytes.
        out.clear();
        auto it = m_data.find(format);
        if (it == m_data.end()) return FALSE;
        out = it->second;
        return TRUE;
    }

    // ---- test side ----
    bool IsOpen() const { return m_open; }
    void SetRefuseOpen(bool on) { m_refuseOpen = on; }
    // Puts data as another program would.
    void Put(UINT format, std::vector<BYTE> bytes) { m_data[format] = std::move(bytes); }
    void PutText(const std::string& text) {
        std::vector<BYTE> b(text.begin(), text.end());
        // The closing zero is stored too: "abc" takes 4 bytes.
        b.push_back(0);
        m_data[CF_TEXT] = std::move(b);
    }
    std::vector<UINT> Formats() const {
        std::vector<UINT> f;
        for (const auto& [id, bytes] : m_data) f.push_back(id);
        return f;
    }
    const std::vector<std::string>& Log() const { return m_log; }
    void ClearLog() { m_log.clear(); }

private:
    std::map<std::string, UINT> m_names;
    std::map<UINT, std::vector<BYTE>> m_data;
    std::vector<std::string> m_log;
    bool m_open = false;
    bool m_refuseOpen = false;
};

// Installs a fake clipboard for the life of the scope.
class ScopedFakeClipboard {
public:
    ScopedFakeClipboard() : m_previous(AfxGetClipboard()) { AfxSetClipboard(&clipboard); }
    // Scopes must end in reverse order of their making.
    ~ScopedFakeClipboard() { AfxSetClipboard(m_previous); }
    ScopedFakeClipboard(const ScopedFakeClipboard&) = delete;
    ScopedFakeClipboard& operator=(const ScopedFakeClipboard&) = delete;
    FakeClipboard clipboard;

private:
    IClipboard* m_previous;
};

}  // namespace vld::testing
