// Icons from the program's resource modules: a group resource lists the ids of the RT_ICON
// resources that hold its images.
#include <string>

#include "vld/diagram/icon.h"
#include "vld/diagram/image.h"
#include "vld/diagram/resstore.h"

namespace {
WORD rd16(const BYTE* p) { return WORD(p[0] | p[1] << 8); }
// A group entry is 14 bytes, not the 16 of a file, because it ends in a two-byte resource id where
// the file has a four-byte offset.
constexpr std::size_t kGroupHeader = 6, kGroupEntry = 14;
}  // namespace

// Does for resources what ReadIconStream does for files: all images are loaded and checked, and
// the first one that is missing or refused ends the call with null and a code in error.
std::unique_ptr<ODIconRecord> ReadIconGroupResource(std::string_view module, int id, int& error) {
    using namespace vld::diagram;
    error = OD_ICON_ERR_NONE;
    const ResourceBlock group = Resources().Find(module, RT_GROUP_ICON, id);
    // A group shorter than its own entry list cannot be loaded.
    if (!group || group->size() < kGroupHeader ||
        (group->size() - kGroupHeader) / kGroupEntry < rd16(group->data() + 4)) {
        error = OD_ICON_ERR_RESOURCE;
        return nullptr;
    }
    const std::size_t count = rd16(group->data() + 4);
    auto record = std::make_unique<ODIconRecord>();
    record->images.resize(count);
    for (std::size_t i = 0; i < count; ++i) {
        const int iconId = rd16(group->data() + kGroupHeader + kGroupEntry * i + 12);
        const ResourceBlock bytes = Resources().Find(module, RT_ICON, iconId);
        if (!bytes) {
            error = OD_ICON_ERR_RESOURCE;
            return nullptr;
        }
        ODIconImage& image = record->images[i];
        // The record gets its own copy of the bytes, so it does not depend on the resource block
        // afterwards.
        image.data = *bytes;
        if (!AdjustIconImage(&image)) {
            error = OD_ICON_ERR_IMAGE;
            return nullptr;
        }
    }
    return record;
}

BOOL CODDib::LoadIconResource(UINT id, COLORREF background) {
    using namespace vld::diagram;
    std::string module;
    // The group is first located by id, and its images are then looked up in that same module.
    // Only the first image is drawn.
    if (!Resources().FindInApplication(RT_GROUP_ICON, static_cast<int>(id), &module)) return FALSE;
    int error = 0;
    const auto record = ReadIconGroupResource(module, static_cast<int>(id), error);
    return record && RenderIconImageIntoDib(*this, *record, 0, background);
}
