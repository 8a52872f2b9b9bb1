#pragma once
// A seeded drawing that holds every stored class of the diagram object model, its archive
// (the model, then a position snapshot of one of its components, as the editor's tracker
// keeps one) and a text dump of a loaded tree, so that two trees compare as one string.

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "vld/diagram/model.h"
#include "vld/diagram/position.h"

namespace vld::diagram::corpus {

struct Drawing {
    SmartPtr<CODModel> model;
    std::unique_ptr<CODComponentPosition> position;
};

// One set of every kind of component per copy, laid out copy after copy on a canvas that
// grows with the count; ids come from the model's generator seeded with the seed.
Drawing MakeDrawing(std::uint32_t seed = 1, int copies = 1);

// How many components (at every depth) one copy adds, so callers can size a drawing.
int ComponentsPerCopy();

// The archive: the model's object, then the position's.
std::vector<BYTE> Save(const Drawing& drawing);
// The same archive appended to bytes (a buffer kept between saves).
void SaveInto(const Drawing& drawing, std::vector<BYTE>& bytes);
// Reads an archive written by Save; the framework's archive exception when it cannot.
Drawing Load(std::span<const BYTE> bytes);

// Class, id, properties with their values, vertices, transform, children, ports, labels
// and connections, one line each, indented by depth.
std::string Dump(const CODComponent* component);
std::string Dump(const CODComponentPosition* position);
std::string Dump(const CODProperty* property);
std::string Dump(const Drawing& drawing);

// The picture files the images are made from; written once per process under the
// temporary folder.
std::string BitmapFile();
std::string IconFile();

// The sample pictures' bytes: a small BMP file image, an icon file and an EMF.
std::vector<BYTE> SampleBitmap(int width, int height);
std::vector<BYTE> SampleIcon();
std::vector<BYTE> SampleEmf(RECT frame);

// Little-endian writers and a BITMAPINFOHEADER with its colour table, for picture bytes made
// by hand.
void Put32(std::vector<BYTE>& v, DWORD x);
void Put16(std::vector<BYTE>& v, WORD x);
std::vector<BYTE> InfoHeader(int width, int height, int bits, const std::vector<DWORD>& palette);
// A whole BMP file: file header, info header with the palette, then the rows as given.
std::vector<BYTE> BmpFile(int width, int height, int bits, const std::vector<DWORD>& palette,
                          const std::vector<BYTE>& rows);

}  // namespace vld::diagram::corpus
