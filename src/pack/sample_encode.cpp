#include "pack/sample_encode.h"
std::vector<uint8_t> EncodeRawSample(const int16_t *, const int16_t *, uint32_t, bool) { return {}; }
std::vector<uint8_t> EncodeDelta8(const int16_t *, uint32_t) { return {}; }
std::vector<uint8_t> EncodeDelta16(const int16_t *, uint32_t) { return {}; }
std::vector<uint8_t> EncodePredict8(const int16_t *, uint32_t) { return {}; }
std::vector<uint8_t> EncodePredict16(const int16_t *, uint32_t) { return {}; }
