#pragma once
// The "NUV." object: the older array-processor card's command set as script methods, run on
// the array-processor emulator's current device. Each method sends its command words, runs one
// interpreter step and reads its replies. Once an error is known every method but GetError and
// Init is refused, so a script sees the first failure, not its consequences.
//
// Setaddr, Optest, Usercall and Userfunc send codes (37, 165, 230, 231) the emulator refuses:
// on it they end in the device's error, as on a card without those functions.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vld/cstring.h"
#include "vld/object.h"
#include "vld/script.h"

class CNuvScriptExt : public CCmdTarget, public vld::script::Object {
public:
    using Variant = vld::script::Variant;

    CNuvScriptExt();
    CNuvScriptExt(const CNuvScriptExt&) = delete;
    CNuvScriptExt& operator=(const CNuvScriptExt&) = delete;
    // Finishes (see Finish).
    ~CNuvScriptExt() override;

    int32_t findMember(std::string_view name) override;
    bool invoke(int32_t member, vld::script::CallKind kind, std::span<Variant> args, Variant& result,
                vld::script::CallError& error) override;

    // After each run: keeps a pending error as the error text and closes the emulator.
    void Finish();

    CString GetError();
    // Clears the error and opens the emulator afresh.
    void Init();
    void Push(const Variant& value);
    Variant Pop();
    void Popdisk16(const CString& file);
    void Popdiskf(const CString& file);
    void Popdiska(const CString& file);
    void Pushdisk16(const CString& file);
    void Pushdiskf(const CString& file);
    void Pushdiska(const CString& file);
    void Dama2disk16(int32_t buffer, const CString& file, int32_t append);
    void Disk2dama16(int32_t buffer, const CString& file, int32_t position);
    void Parse(const CString& text);

    const CString& GetErrorText() const { return m_error; }
    // Before a macro tag's run: the last run's error is no longer this run's.
    void ClearError() { m_error.Empty(); }
    const CString& GetLastMethod() const { return m_lastMethod; }

    // Asked before a method writes or appends to a file; false refuses the write, and the method
    // fails with "File access error.". A program whose open documents a script must not write
    // over installs its rule (it tells the user why); without one every write may go ahead.
    using WriteGuard = bool (*)(const CString& path);
    static void SetWriteGuard(WriteGuard guard);

private:
    bool Pending() const;
    void SetPending(const char* message);
    void FillError();
    // One command: its code, then its argument words, then one interpreter step.
    struct Word {
        bool isFloat;
        int32_t i;
        float f;
    };
    bool Send(int code, std::initializer_list<Word> words = {});
    bool Send(int code, std::span<const Word> words);
    int32_t ReceiveInt();
    float ReceiveFloat();
    // Moves 16-bit words between the host and device memory in staging-block chunks.
    bool SendWords(const uint16_t* words, std::size_t count, uint32_t address);
    bool ReceiveWords(uint16_t* words, std::size_t count, uint32_t address);
    void PushFloats(const std::vector<float>& values);
    // The address and byte size a command replied; false on an error or a size beyond memory.
    bool ReceivePlace(uint32_t& address, uint32_t& size);
    // The top buffer's words after a pop preparation code (7 floats, 9 16-bit); false on an error.
    bool PopWords(int prepare, std::vector<uint16_t>& words);

    CString m_error;
    CString m_lastMethod;
    bool m_started = false;  // this object's Init registered with the emulator
};
