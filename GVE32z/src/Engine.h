#pragma once
// The engine's process-wide state: the host's callbacks, the prompt and source-name tables,
// the loaded CSV tables, and the helpers every part of the engine shares.
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "Record.h"

namespace gve {

// ---- callbacks ----
void report(std::string_view title, std::string_view detail = {});
// Value prompt: true with *result set when the host entered a value.
bool askValue(float* result, const std::string& prompt, const std::string& unit, float current, float low,
              float high);
// Name prompt: true with name (100 bytes, terminated) when the host gave one.
bool askName(char* name, const std::string& prompt);
bool hasValueSource();
float valueSource(unsigned char* variable, int index);
void varInit(unsigned char* variable, int index);

// Reports a pending array-processor error under the title; true when there was one.
bool reportL2(std::string_view title);

// ---- CSV tables ----
// The record keeps a handle (offset 520) and a row index (524): a 32-bit field cannot hold
// an address. The handle names a slot of this store and its generation, so a stale or
// forged handle finds nothing. The handle is copied with the record's bytes (and kept by a
// loaded file), so the store remembers which variable record loaded each table: only that
// record frees it.
struct CsvTable {
    int rows = 0;
    int cols = 0;
    std::vector<float> cells;  // rows x cols
};
// owner: the variable record that loaded the table; compared, never read through.
std::uint32_t csvStore(CsvTable table, const void* owner);
const CsvTable* csvFind(std::uint32_t handle);
// Frees the table when owner loaded it; a handle owner did not get from csvStore is left alone.
void csvRelease(std::uint32_t handle, const void* owner);
// The variable record's table fields cleared, its own table freed.
void csvClear(unsigned char* variable);

// ---- files ----
// Names stored in records come from a case-insensitive system with '\' separators.
std::string localName(std::string_view stored);
// Opens a stored name: as given, then a case-insensitive match in its folder.
std::FILE* openStored(std::string_view stored, const char* mode);
std::string resolveStored(std::string_view stored);  // empty when no such file
// One line of at most limit - 1 characters (the rest of a longer line is dropped); false at
// the end of the file.
bool readLine(std::FILE* f, std::string& line, std::size_t limit);
// The same, telling whether the line held more than it keeps (a line end's CR aside).
bool readLine(std::FILE* f, std::string& line, std::size_t limit, bool& longer);
// Numbers in the C locale, whatever LC_NUMERIC says: leading blanks skipped, the number read
// as far as it goes; p advances past it.
bool parseFloat(const char*& p, const char* end, float& v);
bool parseInt(const char*& p, const char* end, int& v);

void ensureTables();

// ---- playback hooks of the computation ----
// With circuit playback on and no period in the record, the playback device's period.
void playbackPeriod(GVSIG* s);
// Hands the computed signal (on top of the stack) to the playback; false on a reported error.
bool uploadSignal(GVSIG* s);
// Connects the playback devices for InitSig unless hardware access is off.
void connectForInit(GVSIG* s);
void haltDevices(GVSIG* s);
bool noIO();
int interfaceCode();

}  // namespace gve

namespace gve {

// The masker filter's design entry: type 1..4, s sections, F normalised (1 = half the
// module's rate), bandwidth in octaves, linear gain. Writes s numerator triples (b0, b1, b2)
// and denominator triples (1, a1, a2) from section *counter on and advances it by s.
// capacity: sections the arrays hold; a design that would pass it is refused (5).
// Results: 0 done, 1 frequency outside 0..1, 3 a section not real, 4 unknown type, 5 too many
// poles, 6 zero response at the reference frequency. Nothing is written unless 0.
int designFilter(int type, int s, double F, double bandwidth, double gain, float* num, float* den, int capacity,
                 int* counter);

}  // namespace gve
