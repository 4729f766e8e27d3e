#include "writers/common.h"
uint32_t TextLength(const char *) { return 0; }
bool HasSfxMacros(const DecodeContext &) { return false; }
void WriteMidiMacroBlock(DecodeContext &) {}
void WritePluginChunks(DecodeContext &) {}
