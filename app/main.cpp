// Program entry; the start-up road is filled in by the application shell.
#include "online/Update.h"

// Built before main(): settles the machine id, so "/makemachine" only has to exit.
CUpdate g_update;

int main() { return 0; }
