#include "writers/writers.h"
void WriteModModule(DecodeContext &) {}
