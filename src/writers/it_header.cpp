#include "writers/writers.h"
void WriteItModule(DecodeContext &) {}
