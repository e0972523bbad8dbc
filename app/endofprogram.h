#pragma once

// Once the event loop has been told to quit (the window closed), the program ends for good. On a
// desktop the loop returns to main(), which returns; in a browser it never returns to main(), and
// the page would keep a lesson that no longer runs: there the program exits here, and the page
// says the lesson has ended. Call once, after the application object exists.
void EndWhenTheEventLoopQuits();
