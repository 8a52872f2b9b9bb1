// The map-file parser object behind IKDTParser.
#include "KDTParser.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include <vld/codepage.h>
#include <cstdio>

#include "kdm_file.h"
#include "track_text.h"
#include "vld/nofollow.h"
#include "vld/replacingfile.h"
#include "vld/wholefile.h"

namespace {

using kdm::Chain;
using kdm::MapContent;

// Files bigger than every limit together cannot be maps; refused before they are read.
constexpr std::size_t kMaxFile = kdm::kMaxImage + 16 * kdm::kMaxPoints + (std::size_t{256} << 20);

// Owns one descriptor and closes it once. Copying is barred because a second owner would close the
// same number again, perhaps after the system had given it to another file.
class FileHandle {
public:
    explicit FileHandle(int fd) : fd_(fd) {}
    ~FileHandle() {
        if (fd_ >= 0) ::close(fd_);
    }
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    int get() const { return fd_; }
    // The member becomes -1 before the result is known, so the destructor does not close the
    // number a second time. The result matters because some file systems report a failed write
    // only at close.
    bool close() { return ::close(std::exchange(fd_, -1)) == 0; }

private:
    int fd_;
};

using vld::files::WriteAll;


// True only when the bytes were written and the close succeeded. An existing file is cut to zero
// length at open; for a new one the umask narrows 0666.
bool WriteNewFile(const std::string& path, std::string_view bytes) {
    FileHandle f(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
    if (f.get() < 0) return false;
    const bool ok = WriteAll(f.get(), bytes);
    // close() stands first so that it runs even after a failed write.
    return f.close() && ok;
}

// Turns internal 8-bit text into a BSTR that the caller owns. The length is passed along, so the
// text need not end at a zero. *out is set only after the allocation succeeded; on E_OUTOFMEMORY
// it keeps its old value.
HRESULT Answer(BSTR* out, std::string_view cp1252) {
    const std::u16string text = vld::text::Cp1252ToUtf16(cp1252);
    BSTR b = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
    if (b == nullptr) return E_OUTOFMEMORY;
    *out = b;
    return S_OK;
}

// Holds one map in four parts: values, texts and regions in map_, the hunts in chain_, the image
// only as a path, and the reason of the last refusal in message_. Load and SetTrackText build
// their result in locals and move it in at the end, so a refusal changes nothing but message_. A
// successful Load, Save or SetTrackText empties message_, as does Clear; the other setters leave
// it alone.
class KDTParser final : public CRefCountImpl<IKDTParser> {
public:
    HRESULT GetHuntChain(Hunt** head) override {
        if (head == nullptr) return E_POINTER;
        *head = chain_.get();
        return S_OK;
    }

    HRESULT SetHuntChain(Hunt* head) override {
        return Guard([&] {
            chain_ = kdm::CopyChain(head);  // copied before the old chain goes: head may be in it
            return S_OK;
        });
    }

    // Runs in the order read, decode, parse the track, write the image, take over. The members are
    // replaced only after the last step that can refuse.
    HRESULT Load(const char* path) override {
        if (path == nullptr) return E_POINTER;
        return Guard([&] {
            const std::string where = std::string("The map file ") + path;
            vld::files::ReadFailure failure;
            const std::optional<std::string> read = vld::files::ReadWholeFile(path, &failure, kMaxFile);
            if (!read) {
                if (failure.error == EFBIG) return Refuse(where + " is too large to be a map.");
                return Refuse("Cannot open the map file " + std::string(path) + ": " + failure.why);
            }
            const std::string& bytes = *read;
            MapContent fresh;
            std::string error;
            if (!kdm::Decode({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()}, fresh, error))
                return Refuse(where + " cannot be read: " + error + ".");
            Chain chain;
            if (!kdm::ParseTrackText(fresh.track, chain, error))
                return Refuse(where + " has a bad track specification: " + error);
            // Written after both parsers accepted the map, so a damaged map does not touch the
            // image file. A map without an image leaves a file already at that path as it is.
            if (!imagePath_.empty() && !fresh.image.empty() && !WriteNewFile(imagePath_, fresh.image))
                return Refuse("Cannot write the map's image to " + imagePath_ + ".");
            // Save makes the track from chain_ and reads the image from its file, so copies kept
            // here would go stale and hold up to 64 MiB for nothing.
            fresh.image.clear();
            fresh.track.clear();
            map_ = std::move(fresh);
            chain_ = std::move(chain);
            message_.clear();
            return S_OK;
        });
    }

    // Gathers everything in memory before the target file is touched. The image is read from disk
    // at this moment, so a file changed since Load is saved in its changed form.
    HRESULT Save(const char* path) override {
        if (path == nullptr) return E_POINTER;
        return Guard([&] {
            std::string track, image, error;
            if (!kdm::WriteTrackText(chain_.get(), track, error))
                return Refuse("The map file " + std::string(path) + " was not written: " + error);
            // Without an image path the map is written with no JPEG chunk, even if the loaded file
            // had one.
            if (!imagePath_.empty()) {
                vld::files::ReadFailure failure;
                std::optional<std::string> read = vld::files::ReadWholeFile(imagePath_, &failure, kdm::kMaxImage);
                if (!read && failure.error == EFBIG)
                    return Refuse("The image " + imagePath_ + " is larger than 64 MiB.");
                if (!read) return Refuse("Cannot read the image " + imagePath_ + ": " + failure.why);
                image = std::move(*read);
                // The same test Decode applies, so an image that Load would refuse is not saved.
                // An empty file fails it too.
                if (!kdm::LooksLikeJpeg(image)) return Refuse("The image " + imagePath_ + " is not a JPEG file.");
            }
            const std::string bytes = kdm::Encode(map_, track, image);
            // Replaced the one way files are: a failure leaves the old map whole.
            std::string why;
            if (!vld::ReplaceFileContents(path, bytes, &why))
                return Refuse("Cannot write the map file " + std::string(path) + ": " + why);
            message_.clear();
            return S_OK;
        });
    }

    HRESULT GetTrackText(BSTR* text) override {
        if (text == nullptr) return E_POINTER;
        return Guard([&] {
            std::string out, error;
            if (!kdm::WriteTrackText(chain_.get(), out, error)) {
                // The caller gets an empty BSTR to free even when the chain is refused. If that
                // allocation fails, E_OUTOFMEMORY is returned and message_ stays as it was.
                const HRESULT hr = Answer(text, "");
                return FAILED(hr) ? hr : Refuse("The hunt chain cannot be written as text: " + error);
            }
            return Answer(text, out);
        });
    }

    HRESULT SetTrackText(const char* text) override {
        if (text == nullptr) return E_POINTER;
        return Guard([&] {
            Chain chain;
            std::string error;
            if (!kdm::ParseTrackText(text, chain, error)) return Refuse(error);
            chain_ = std::move(chain);
            message_.clear();
            return S_OK;
        });
    }

    HRESULT GetTextValue(const char* key, BSTR* text) override {
        if (key == nullptr || text == nullptr) return E_POINTER;
        // A missing key gives an empty text and S_OK, so it looks the same as a stored empty text;
        // GetNumber does tell the two apart.
        auto it = map_.texts.find(key);
        return Answer(text, it != map_.texts.end() ? std::string_view(it->second) : std::string_view());
    }

    HRESULT SetTextValue(const char* key, const char* text) override {
        if (key == nullptr || text == nullptr) return E_POINTER;
        const std::string_view value(text);
        // Decode enforces the same key and length limits, so a text accepted here can be loaded
        // again after a Save.
        if (!kdm::ValidKey(key) || value.size() > kdm::kMaxText) return E_INVALIDARG;
        return Guard([&] {
            map_.texts[key].assign(value);
            return S_OK;
        });
    }

    // Only records the path. The file is written by a later Load and read by a later Save, so this
    // call has to come before them.
    HRESULT SetImagePath(const char* path) override {
        if (path == nullptr) return E_POINTER;
        return Guard([&] {
            imagePath_ = path;
            return S_OK;
        });
    }

    HRESULT SetNumber(const char* key, const char* subkey, double value) override {
        if (key == nullptr || subkey == nullptr) return E_POINTER;
        // Both keys must be valid and so not empty. The value is not checked: a NaN or an infinity
        // is stored and saved bit for bit.
        if (!kdm::ValidKey(key) || !kdm::ValidKey(subkey)) return E_INVALIDARG;
        return Guard([&] {
            map_.numbers[{key, subkey}] = value;
            return S_OK;
        });
    }

    HRESULT GetNumber(const char* key, const char* subkey, double* value) override {
        if (key == nullptr || subkey == nullptr || value == nullptr) return E_POINTER;
        // A mere lookup needs the guard too, because building the pair of strings to search for
        // can allocate.
        return Guard([&] {
            auto it = map_.numbers.find({key, subkey});
            // 0 for a number the map does not hold, told apart by S_FALSE.
            *value = it != map_.numbers.end() ? it->second : 0.0;
            return it != map_.numbers.end() ? S_OK : S_FALSE;
        });
    }

    // Accepts just two positions. If a region's last polygon is number 0 with 3 points, point 3 of
    // polygon 0 extends it and point 0 of polygon 1 starts the next; anything else is
    // E_INVALIDARG.
    HRESULT AddRegionPoint(const char* key, int pointIndex, int polygonIndex, double x, double y) override {
        if (key == nullptr) return E_POINTER;
        // The point limit covers all regions together, as it does in Decode.
        if (!kdm::ValidKey(key) || map_.pointCount >= kdm::kMaxPoints || pointIndex < 0 || polygonIndex < 0)
            return E_INVALIDARG;
        return Guard([&] {
            auto it = map_.regions.find(key);
            const std::size_t polygons = it != map_.regions.end() ? it->second.size() : 0;
            const auto poly = static_cast<std::size_t>(polygonIndex);
            const auto point = static_cast<std::size_t>(pointIndex);
            // The first point of an unknown region must be point 0 of polygon 0. The region is
            // entered only here, so a refused position leaves no empty region behind.
            if (poly == polygons && point == 0) {
                if (it == map_.regions.end()) it = map_.regions.emplace(key, std::vector<kdm::Polygon>{}).first;
                it->second.push_back({{x, y}});
            } else if (polygons > 0 && poly == polygons - 1 && point == it->second.back().size()) {
                it->second.back().push_back({x, y});
            } else {
                return E_INVALIDARG;
            }
            // Counted after the point is stored, so a failed allocation is not counted. Encode
            // sizes its buffer by this number.
            ++map_.pointCount;
            return S_OK;
        });
    }

    HRESULT GetPolygonPointCount(const char* key, int polygonIndex, int* count) override {
        if (key == nullptr || count == nullptr) return E_POINTER;
        // An unknown region is an error here, while GetPolygonCount answers 0 for it.
        const kdm::Polygon* poly = Find(key, polygonIndex);
        if (poly == nullptr) return E_INVALIDARG;
        *count = static_cast<int>(poly->size());
        return S_OK;
    }

    HRESULT GetPolygonCount(const char* key, int* count) override {
        if (key == nullptr || count == nullptr) return E_POINTER;
        auto it = map_.regions.find(key);
        *count = it != map_.regions.end() ? static_cast<int>(it->second.size()) : 0;
        return S_OK;
    }

    HRESULT GetRegionPoint(const char* key, int pointIndex, int polygonIndex, double* x, double* y) override {
        if (key == nullptr || x == nullptr || y == nullptr) return E_POINTER;
        const kdm::Polygon* poly = Find(key, polygonIndex);
        if (poly == nullptr || pointIndex < 0 || static_cast<std::size_t>(pointIndex) >= poly->size())
            return E_INVALIDARG;
        *x = (*poly)[static_cast<std::size_t>(pointIndex)].x;
        *y = (*poly)[static_cast<std::size_t>(pointIndex)].y;
        return S_OK;
    }

    HRESULT Reset() override {
        Clear();
        imagePath_.clear();
        return S_OK;
    }

    // The image path survives, so a path set before Clear is still used by the next Save. Reset is
    // the call that drops it as well.
    HRESULT Clear() override {
        map_ = MapContent{};
        chain_.reset();
        message_.clear();
        return S_OK;
    }

    // Reading the message does not clear it; with no refusal on record the text is empty.
    HRESULT GetMessage(BSTR* text) override {
        if (text == nullptr) return E_POINTER;
        return Answer(text, message_);
    }

private:
    // Failures cross the interface as results: an allocation that fails becomes E_OUTOFMEMORY.
    template <class F>
    HRESULT Guard(F&& f) {
        try {
            return f();
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        }
    }

    // S_FALSE passes the SUCCEEDED test, so callers must compare with S_OK to notice a refusal.
    HRESULT Refuse(std::string message) {
        message_ = std::move(message);
        return S_FALSE;
    }

    // Null for an unknown region or an index out of range. The pointer leads into map_, so it must
    // not be kept across a call that changes the map.
    const kdm::Polygon* Find(const char* key, int polygonIndex) const {
        auto it = map_.regions.find(key);
        if (it == map_.regions.end() || polygonIndex < 0 || static_cast<std::size_t>(polygonIndex) >= it->second.size())
            return nullptr;
        return &it->second[static_cast<std::size_t>(polygonIndex)];
    }

    MapContent map_;  // track and image stay empty here: the chain and the image path hold them
    Chain chain_;
    // Where Load puts the embedded image and where Save takes it from; empty means no image in
    // either direction.
    std::string imagePath_;
    std::string message_;
};

}  // namespace

// The reference taken here belongs to the caller, who gives it up with Release. *parser is set
// only on success.
VLD_EXTERN_C HRESULT CreateKDTParser(IKDTParser** parser) {
    if (parser == nullptr) return E_POINTER;
    auto* p = new (std::nothrow) KDTParser;
    if (p == nullptr) return E_OUTOFMEMORY;
    p->AddRef();
    *parser = p;
    return S_OK;
}
