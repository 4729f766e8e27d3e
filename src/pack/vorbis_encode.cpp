#include "pack/vorbis_encode.h"
std::vector<uint8_t> EncodeVorbis(const int16_t *, uint32_t, int, long, float, int) { return {}; }
uint32_t VorbisHeaderPagesLength(const std::vector<uint8_t> &) { return 0; }
