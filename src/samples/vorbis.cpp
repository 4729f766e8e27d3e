#include "samples/codecs.h"
void DecodeVorbisSample(ByteView, const Song &, uint32_t, ByteView, int16_t *, uint32_t) {}
