// The contraction probe as a build that fuses multiply-adds would compute it.
// This file alone is compiled with contraction and FMA on, and only the game
// tests link it.
#if defined(__clang__)
// Clang takes -fno-unsafe-math-optimizations, which every target gets, as
// strict floating-point exceptions, and that alone forbids contraction.
#pragma clang fp exceptions(ignore)
#endif
#include "game/foundation/contraction_probe.h"

bool ContractingBuildProbe() { return ContractionProbe(); }
