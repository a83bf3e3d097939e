// Dispatcher queries the granulator answers for the test suite, in its test build only (compiled
// with GRANULATOR_TEST_QUERIES); the shipped library answers them 0, like any unknown opcode.
// Their opcodes lie far outside every opcode a host sends.
#pragma once

namespace granulator_queries {

enum Query : int {
  seedRandom = 0x47524E01,      // value: the new seed of the shared random generator; returns 1
  envelopeUsers = 0x47524E02,   // returns the number of instances holding the envelope tables
  envelopeTables = 0x47524E03,  // returns the address of the shared tables, 0 when there are none
};

}  // namespace granulator_queries
