#include "writers/writers.h"
void WriteXmModule(DecodeContext &) {}
