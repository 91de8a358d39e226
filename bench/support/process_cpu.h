// CPU time of the whole benchmark process, for showing how much of a wait the program spends
// computing rather than sleeping.
#pragma once

// User plus system CPU time consumed so far by every thread of this process, in seconds.
double ProcessCpuSeconds();
