// Reads archives of a few registered classes from untrusted bytes. The first byte picks what
// is read: objects of any class, shapes only, or strings. Whatever reads completely must
// write back, read again and write the same bytes a second time.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "test_classes.h"
#include "vld/archive.h"

namespace {

std::vector<BYTE> writeAll(const std::vector<CObject*>& objects, const std::vector<CString>& strings) {
    std::vector<BYTE> out;
    CArchive ar(out);
    for (auto* o : objects) ar.WriteObject(o);
    for (const auto& s : strings) ar << s;
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const int mode = data[0] % 3;
    const std::span<const BYTE> bytes(data + 1, size - 1);

    std::vector<CObject*> objects;
    std::vector<CString> strings;
    {
        CArchive ar(bytes);
        try {
            while (ar.BytesLeft() > 0) {
                if (mode == 2) {
                    CString s;
                    ar >> s;
                    strings.push_back(s);
                } else {
                    objects.push_back(ar.ReadObject(mode == 1 ? RUNTIME_CLASS(CTestShape) : nullptr));
                }
            }
        } catch (const CArchiveException&) {
        } catch (const CMemoryException&) {
        }
    }

    const std::vector<BYTE> first = writeAll(objects, strings);
    std::vector<CObject*> again;
    std::vector<CString> againStrings;
    {
        CArchive ar(std::span<const BYTE>(first.data(), first.size()));
        try {
            for (std::size_t i = 0; i < objects.size(); ++i) again.push_back(ar.ReadObject(nullptr));
            for (std::size_t i = 0; i < strings.size(); ++i) {
                CString s;
                ar >> s;
                againStrings.push_back(s);
            }
        } catch (const CArchiveException&) {
            std::abort();  // what we wrote must read back
        }
        if (ar.BytesLeft() != 0) std::abort();
    }
    if (writeAll(again, againStrings) != first) std::abort();

    vld::testing::ObjectPool::Clear();
    return 0;
}
