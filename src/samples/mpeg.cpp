#include "samples/codecs.h"
void DecodeMpegSample(ByteView, int16_t *, uint32_t) {}
