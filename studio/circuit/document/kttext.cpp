/*
 * Builds a CKTTextComponent by copying an existing CODTextComponent into its base part.
 */
#include "vld/circuit/kttext.h"

CKTTextComponent::CKTTextComponent(const CODTextComponent& src) : CODTextComponent(src) {}
CKTTextComponent::~CKTTextComponent() = default;
