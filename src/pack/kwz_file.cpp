#include "pack/kwz_file.h"
std::vector<uint8_t> BuildKwzFile(uint8_t, const std::vector<uint8_t> &, const std::vector<uint8_t> &) { return {}; }
