// Every program left idle for ten seconds with its host and device
// connected, all at once so that the run stays short: CPU share of one core
// and peak resident memory, printed as a table.
#pragma once

namespace bench {

// Prints the table; answers how many programs could not be measured.
int PrintIdleTable();

}  // namespace bench
