// Opening a file that must be a regular one, on Windows: the settings file
// and the log file are names an operator types, and a folder, a device or a
// pipe put in their place must be refused, never waited on nor written to.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "platform/env.h"

namespace orbiloge {

// The whole of the regular file at `path` (UTF-8), of at most `maxBytes`, as
// Env::readSmallFile gives it.
SmallFile readDiskFile(const std::string& path, size_t maxBytes);

// The regular file at `path` (UTF-8), or a new one, open for appending, as
// Env::openForAppending gives it.
std::unique_ptr<AppendFile> openDiskFileForAppending(const std::string& path, std::string* reason);

}  // namespace orbiloge
