// Side-by-side benchmarks: our code and a peer doing the same work in the
// same run. A benchmark is named "<side>/<comparison>/<size>", the side
// being "pellwick" or the peer's name ("openssl", ...), and reports the
// bytes it handled (SetBytesProcessed). After the usual table,
// runComparisons prints one line per comparison and size that both sides
// ran:
//   ratio-<size> <comparison> <ours / peer's throughput>   for other sizes
//   ratio <comparison> <ours / peer's throughput>           for the main size, last
// With repetitions the medians are compared.
#pragma once

#include <string>

namespace pwbench {

// Gives the plug-in's code, linked in, the stand-in host's routine table, as
// the host's initialisation would.
void initialiseKit();

// Runs the registered benchmarks (command-line flags as Google Benchmark's)
// and prints the comparison lines. Returns the process exit code.
int runComparisons(int argc, char** argv, const std::string& mainSize);

}  // namespace pwbench
