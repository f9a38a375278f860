#pragma once
// How many connections the server may hold open, from the descriptors the process may use.
#include <cstddef>

namespace bramble {

// Descriptors kept free of client connections: the request slots each need a few (a database
// socket, an SQLite file with its journal, a client library being loaded), and the process
// needs some of its own (listening socket, settings file, log, watcher).
inline constexpr std::size_t kDescriptorsPerSlot = 8;
inline constexpr std::size_t kDescriptorsForProcess = 64;
// Open connections at most, however many descriptors there are: each one waiting for its head
// may hold up to the header limit (64 KiB) in memory.
inline constexpr std::size_t kConnectionCeiling = 4096;

// Raises the soft limit on open descriptors to the hard limit and returns the soft limit then
// in force (unchanged when it cannot be raised).
std::size_t RaiseDescriptorLimit();

// The cap on open connections for a descriptor limit and a number of request slots: what is
// left after the reserve, within the ceiling, and never below a few dozen.
std::size_t ConnectionCap(std::size_t descriptorLimit, std::size_t slots);

}  // namespace bramble
