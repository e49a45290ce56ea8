// Standard input that is not a console (a pipe, a file, a device), read ahead on a thread.
//
// A pipe cannot be asked, on every system this runs on, whether bytes wait without reading them
// (Wine refuses PeekNamedPipe on the pipes of its host), so a thread blocks in the read instead
// and tells through an event when bytes or the end are there. It holds at most a few kilobytes
// ahead and then waits for room. The end of the input is the writer closing its end, the end of
// a file, or a failed read; a thread that cannot start is the end at once. A reader is never
// destroyed: its thread may still be blocked in a read when the process ends.
#pragma once

#include <windows.h>

#include <string>

class StreamReader {
 public:
  // A reader for the handle, its thread started.
  static StreamReader* Start(HANDLE input);

  StreamReader(const StreamReader&) = delete;
  StreamReader& operator=(const StreamReader&) = delete;

  // Moves the bytes that came into bytes; true once the input has ended and all was taken.
  bool Take(std::string& bytes);

  // Waits until bytes or the end are there, at most the given time. False when it cannot wait.
  bool Wait(DWORD milliseconds);

 private:
  explicit StreamReader(HANDLE input);

  static DWORD WINAPI Run(void* self);
  void ReadUntilEnd();

  HANDLE input_;
  HANDLE ready_;  // set while bytes or the end wait to be taken
  SRWLOCK lock_ = SRWLOCK_INIT;
  CONDITION_VARIABLE roomFreed_ = CONDITION_VARIABLE_INIT;
  std::string waiting_;
  bool ended_ = false;
};
