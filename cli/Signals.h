#pragma once

// How the program ends on a signal. SIGINT, SIGTERM and SIGHUP (unless the
// program was started with them ignored, as nohup does) first remove the
// temporary files named by TRemovedOnSignal, then end the program by the same
// signal, so that the shell sees 128 + its number. SIGPIPE, a reader that
// closed standard output (dump | head -1), ends it quietly the same way, as
// it ends cat or grep, even when the program was started with SIGPIPE ignored.
void InstallSignalHandlers();
