// The command menu: sine-wave output and pass-through, again and again.
#pragma once

// Shows the menu and runs the commands picked until Esc or a failed step;
// then returns, and the program ends through the exit path.
void command_menu();
