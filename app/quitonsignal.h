#pragma once

// On Unix, turns SIGTERM, SIGINT and SIGHUP (logout, a system shutdown, Ctrl+C in a terminal) into
// an orderly quit of the application: open windows and the prompt close and the program exits
// with code 0. Elsewhere it does nothing. Call once, after the application object exists.
void QuitOnTerminationSignals();
