// End-to-end harness: the real program, its screen, its bytes and its port.
//
//  Terminal   (terminal.h)   the program under a pseudo-terminal (80x24 by default), its screen
//                            read back row by row through libvterm, keys typed into it, waits for
//                            a text, for the end and its exit status, the terminal's settings
//                            before and after (SameSettings compares them).
//  RunPiped   (piped_run.h)  the program with standard output a pipe: exact bytes and status.
//  Launcher   (launcher.h)   starts a piped run of the native program or of kestrani.exe under
//                            Wine, with the port set up for either; the known Wine limits.
//  Simulator  (simulator.h)  kestrani-sim behind a pty: its device, the KESTRANI_COM<n> variable
//                            for the program, every byte it received; stopped at the end.
//  OpenWatch  (open_watch.h) whether a file (a would-be port) was opened during a run.
//  process.h                 environment rules (LANG=C.UTF-8 by default), exit statuses, kDeadline.
//  TempDir    (tests/support/temp_dir.h) a fresh folder for a test's files, removed at the end.
//
// Every wait blocks on the descriptors involved and ends at a deadline of kDeadline (10 s) unless
// told otherwise; failures say what was awaited and show the whole screen.
#pragma once

#include "tests/e2e/launcher.h"
#include "tests/e2e/open_watch.h"
#include "tests/e2e/piped_run.h"
#include "tests/e2e/process.h"
#include "tests/e2e/simulator.h"
#include "tests/e2e/terminal.h"
#include "tests/support/temp_dir.h"
