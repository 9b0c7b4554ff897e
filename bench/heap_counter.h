#pragma once
// The heap a bench client uses: heap_counter.cpp, linked into the client, stands in for the C
// library's allocation functions and, in a run with HALVERN_BENCH_COUNT_HEAP=1, counts the usable
// size of every block it hands out (what a heap profiler calls heap consumption, without the
// profiler's cost). Without it the functions only forward, and the figures stay 0.
namespace bench {

// Whether this run counts.
bool heapCounted();

// Bytes in use now, and the most in use at any moment since the process started.
long long heapInUse();
long long heapPeak();

} // namespace bench
