// A stop request: the user or the system asking the program to end, as a
// Windows program is asked to close and then finishes its work. On Linux
// that is one of the signals SIGTERM (kill, a service manager), SIGINT (the
// terminal's interrupt key) and SIGHUP (the terminal or session went away).
// While the program watches for them, none of the three ends it at once:
// each is recorded, and the program looks when it suits it, so that what
// it has begun (a child process, a folder half unpacked) is finished or
// undone first. A child run with ProcessRequest::passStopRequests is handed
// every request on (see process.h).
#pragma once

namespace platform {

// From now on the three signals are recorded as stop requests instead of
// ending the process. Nor does a write to a pipe whose reader has gone
// (SIGPIPE) end it: the write fails and the program goes on. A signal that
// was ignored when the watch began (a program started with nohup) stays
// ignored. Watching again changes nothing. False, with the reason in
// lastError(), when the watch could not be set up; the signals then keep
// their effect.
bool watchStopRequests();

// The four signals have the effect again that they had before the watch;
// a request recorded meanwhile stays recorded.
void endStopRequestWatch();

// True once a stop request has arrived. Cheap enough to ask between any
// two steps of a long piece of work.
bool stopRequested();

}  // namespace platform
