// The demo program's entry.
#pragma once

// Runs the whole program and returns its exit status (the same on every
// path).
int demo_main();
