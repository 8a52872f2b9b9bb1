#pragma once
// For a record that owns what it reads and is itself no diagram component (a macro body, for
// one): while it is read, a record inside it that tries to take it (CODLoadSession's
// ClaimExclusive) is refused with the archive's bad-index exception. Should its own record then
// fail, it deletes itself when TakeRefusedRecord says so: the archive keeps an object it
// handed out.
namespace vld::diagram {

void BeginRecordRead(const void* object);
void EndRecordRead(const void* object);
bool TakeRefusedRecord(const void* object);

// Runs load() as the record of self, with the rules above.
template <class T, class Load>
void ReadOwnedRecord(T* self, Load&& load) {
  BeginRecordRead(self);
  try {
    load();
  } catch (...) {
    EndRecordRead(self);
    if (TakeRefusedRecord(self)) delete self;
    throw;
  }
  EndRecordRead(self);
}

}  // namespace vld::diagram
