#include "samples/codecs.h"
void DecodeDelta8(ByteView, int16_t *, uint32_t) {}
void DecodeDelta16(ByteView, int16_t *, uint32_t) {}
void DecodePredict8(ByteView, int16_t *, uint32_t) {}
void DecodePredict16(ByteView, int16_t *, uint32_t) {}
