// The instruction-set level of the pixel kernels: one probe of the processor
// per process, and one setting that every vector path consults (the row
// unfilters, the byte shuffles of the row unpackers and of the pixel buffer
// import and export, the export's gather).
//
// A decode, export or import reads the setting once, at its start, and uses
// that level for the whole image. Every level gives the same bytes; lowering
// the setting reaches the implementations the processor would otherwise
// skip, which is how the tests run every one of them.
#pragma once

// Defined when the compiler targets x86 with SSE2: the vector kernels exist
// only then. Kernels of the higher levels are compiled for their own
// instruction set and run only where the level says the processor has it.
#if defined(__SSE2__)
#define LUMIVANE_X86_KERNELS 1
#endif

namespace lumivane {

// In increasing order: each level includes the ones below it. What each
// level adds:
//   Sse2   the Sub, Up, Average and Paeth unfilters (RowUnfilter.cpp); gray +
//          alpha split and joined, the high bytes of 16-bit gray
//          (ByteShuffles.h, RowUnpackers.cpp)
//   Ssse3  the byte shuffles of colour pixels: red and blue swapped, four-byte
//          pixels split into colour and alpha and joined again, the high
//          bytes of 16-bit colour (ByteShuffles.h, RowUnpackers.cpp)
//   Sse41  the Paeth unfilter with one-instruction blends (RowUnfilter.cpp)
//   Avx2   the gather of four-byte output pixels from a table of values
//          (PixelBufferExport.cpp)
enum class TKernelLevel { Portable, Sse2, Ssse3, Sse41, Avx2 };

// The highest level the processor (and the build) offers, probed once.
TKernelLevel BestKernelLevel();
// The level the next decode, export or import uses; BestKernelLevel() until set.
TKernelLevel KernelLevel();
// Sets the level, limited to BestKernelLevel(); returns the level set.
TKernelLevel SetKernelLevel(TKernelLevel level);
// "portable", "sse2", "ssse3", "sse4.1" or "avx2".
const char* KernelLevelName(TKernelLevel level);

}  // namespace lumivane
