// The program's entry, as the front ends start it. The program defines it;
// a front end sets up its host, installs its FrontendOps and calls it.
#pragma once

// Runs the program from start-up to Quit and returns its exit status.
int kestrova_main();
