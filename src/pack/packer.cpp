#include "pack/packer.h"
std::vector<uint8_t> PackSong(Song &, const PackOptions &) { return {}; }
