// The process-wide SIMD lane width that picks the 4-lane or the 8-lane wide
// contact solver. Both give identical results; the width only sets speed.
#pragma once

// True when the processor and the operating system both support AVX2.
bool kpIsAVX2Available();
// 8 with AVX2, else 4; detected on first use and remembered.
int kpGetSIMDWidth();
// 8 asks for the 8-lane solver when AVX2 is usable (else 4 is stored); 0 makes
// the next kpGetSIMDWidth detect again; every other value stores 4.
void kpSetSIMDWidth(int width);
