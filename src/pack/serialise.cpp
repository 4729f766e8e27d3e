#include "pack/serialise.h"
std::vector<uint8_t> SerialiseSongData(const Song &, uint8_t) { return {}; }
