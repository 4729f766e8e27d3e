// Files for kwzpack: reading inputs whole, finding modules in folders,
// naming outputs, and writing them so that nothing is lost (a KWZ file
// appears under its name only when complete, an existing file is replaced
// only when asked).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace unkwz {
struct PackInput {
  std::string path;   // "-" for standard input
  std::string error;  // a folder given without -r, a file that cannot be listed
};

// The inputs with folders replaced by the modules in them (with -r), sorted.
std::vector<PackInput> ExpandPackInputs(const std::vector<std::string> &paths, bool recursive);

// The whole file, or an error text.
bool ReadWholeFile(const std::string &path, std::vector<uint8_t> *bytes, std::string *error);

// song.it -> song.kwz, in `dir` when it is not empty.
std::string KwzName(const std::string &input, const std::string &dir);

enum class WriteResult { kDone, kExists, kFailed };

// Through a temporary file in the same folder, synced, then linked under the
// name (refused when a file of that name exists, unless `replace`).
WriteResult WriteFileAtomically(const std::string &path, const std::vector<uint8_t> &bytes, bool replace,
                                std::string *error);

bool WriteToFd(int fd, const std::vector<uint8_t> &bytes);

// Makes the folder and those above it that are missing; false with an
// error text when one cannot be made.
bool MakeFolders(const std::string &path, std::string *error);

// Blocks SIGINT, SIGTERM and SIGHUP in the calling thread and the threads it
// starts afterwards, and starts a thread that waits for them: it removes the
// temporary files still being written and ends the program with status
// 128 + the signal. Call once, before starting other threads.
void StartInterruptCleanup();

}  // namespace unkwz
