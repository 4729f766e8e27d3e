#include "writers/emit.h"
void EmitSampleData(DecodeContext &, const SampleRecord &, unsigned) {}
uint64_t EmittedSampleBytes(const SampleRecord &) { return 0; }
