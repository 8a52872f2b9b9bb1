// Map files into the map model: whatever the parser takes, the model opens, saves and opens
// again. Pictures stay in the files: the model reads none.
#include <unistd.h>

#include <cstdint>
#include <string>

#include "../readers/fuzz_file.h"
#include "vld/clock.h"
#include "vld/msgbox.h"
#include "vld/trackmap/kdmapmodel.h"

namespace {

// Cached pictures are written as the model needs them; no picture is ever read.
class NoReadCodec : public CBmpCodec {
public:
    bool ReadImage(const std::string&, CPicture&) override { return false; }
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The map's drawing seeds its id generator from the clock: a fixed clock keeps runs repeatable.
    static vld::time::FakeClock clock;
    vld::time::setClock(&clock);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static CKDMapModel* model = [] {
        vld::ui::setMessageBoxPresenter([](const std::string&, const std::string&, unsigned) { return 6; });
        static NoReadCodec codec;
        auto* m = new CKDMapModel(&codec);
        if (m->GetParser() == nullptr) __builtin_trap();
        return m;
    }();
    const std::string input = WriteFuzzFile("kdm", data, size);
    const std::string saved = input + ".saved";
    const int opened = model->OnOpenMapFile(input);
    if (opened == KD_OPEN_BROKEN) __builtin_trap();  // the parser took the file, so every read succeeds
    if (opened == KD_OPEN_READ) {
        if (!model->OnSaveMapFile(saved)) __builtin_trap();
        if (model->OnOpenMapFile(saved) != KD_OPEN_READ) __builtin_trap();
    }
    ::unlink(input.c_str());
    ::unlink(saved.c_str());
    return 0;
}
