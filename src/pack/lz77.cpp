#include "pack/lz77.h"
std::vector<uint8_t> CompressSongData(const uint8_t *, size_t) { return {0}; }
