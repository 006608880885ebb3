#pragma once

// A few descriptors kept aside for the wakeup descriptor of a thread's event
// loop. Qt gives every thread it starts such a loop, and GLib ends the whole
// process when that loop cannot get its eventfd ("Creating pipes for
// GWakeup"). Threads start long after start-up: a stream's worker on each
// (re)connection, a recording's encoder, thread-pool workers that expired
// while idle, Qt's own name-lookup and proxy threads. With the process out
// of descriptors, an eventfd takes the place of one kept aside instead, and
// everything else meets the shortage as an error on its own path.
//
// The console's executable exports its eventfd() so that it stands in for
// the C library's for GLib and Qt alike.
namespace DescriptorReserve {
// Keeps up to count descriptors aside; false when none could be.
bool keep(int count);
// Takes back the places given away, as far as descriptors are free again.
void refill();
// How many are kept aside now.
int kept();
} // namespace DescriptorReserve
