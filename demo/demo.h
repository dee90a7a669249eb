// The demo program's entry, demo_main (defined in demo/startup.cpp).
#pragma once

// Runs the whole program and returns its exit status (the same on every
// path).
int demo_main();
