// Looking at memory a module hands the host without trusting it: a text pointer that leads
// nowhere, or an entry that is not code, is reported instead of crashing the check.
#pragma once

#include <cstddef>
#include <string>

namespace validate {

enum class TextRead { Terminated, TooLong, Unreadable };

// Copies the zero-terminated text at address into out, reading at most maxLength bytes and
// never touching memory the process cannot read.
TextRead readText(const void* address, size_t maxLength, std::string& out);

// Copies size bytes at address into out; false, touching nothing, when any is not readable.
bool readMemory(const void* address, void* out, size_t size);

// True when address lies in a mapping of this process that may be executed.
bool isExecutable(const void* address);

}  // namespace validate
