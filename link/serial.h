// Serial port link: the program's only path to the transmitter.
//
// Seven operations on one serial port, each a thin step over the platform's serial functions.
// Each takes the handle that SEROPEN returned. None of them throws or prints a reason: a failure
// shows as a result of 0, and its reason, one line of text, waits for TakeSerialFailure. With the
// environment variable KESTRANI_TRACE set, every step is traced to standard error or a file
// (serial_trace.h).
//
// Result conventions, on every platform:
//  - handle 0 means "no port"; SEROPEN returns 0 for every failure, never anything else invalid,
//    and the handle of an open port is never 0;
//  - every operation accepts handle 0 and then touches nothing (writes and reads return 0);
//  - SERWRITE and SERREAD return a count from 0 up; 0 is failure or "nothing", never negative;
//  - SERREAD never waits; SERWRITE returns when all bytes went out or after 30 seconds.
//
// Right after a successful SEROPEN the port runs at 9600 bits per second, 8 data bits, no
// parity, one stop bit, no flow control, DTR and RTS off, every byte value passed unchanged, and
// nobody else can open it until SERCLOSE.
//
// OpenSerialPortWaiting is SEROPEN with a wait for a port that another program has: the way for a
// run, or the gateway, that must not give up on a port that another run holds for a moment.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

using TPortHandle = std::uint32_t;

// Set of serial options, one 32-bit word; only bit 0 is defined.
using TSERIALFLAGS = std::uint32_t;
constexpr TSERIALFLAGS RTSCTSFLOWCONTROL = 1;  // hardware RTS/CTS flow control

enum TPARITYTYPE { PARITYNONE = 0, PARITYODD = 1, PARITYEVEN = 2 };

// Opens the port named "COM<n>" and applies 9600 8N1 without options; 0 when it cannot.
TPortHandle SEROPEN(std::string_view deviceName);

// Applies the line settings; any failure is dropped.
void SERSETPARAMS(TPortHandle handle, std::int32_t bitsPerSecond, std::int32_t dataBits,
                  TPARITYTYPE parity, std::int32_t stopBits, TSERIALFLAGS flags);

// Sends count bytes from data; the number written, 0 on failure.
std::int32_t SERWRITE(TPortHandle handle, const void* data, std::int32_t count);

// Takes the bytes already received, at most count, into the start of area; never waits.
// The rest of the area keeps its contents.
std::int32_t SERREAD(TPortHandle handle, void* area, std::int32_t count);

// Waits until the bytes written have gone out.
void SERSYNC(TPortHandle handle);

// Discards output not yet sent; received bytes stay.
void SERFLUSHOUTPUT(TPortHandle handle);

// Closes the port; the handle is stale afterwards.
void SERCLOSE(TPortHandle handle);

namespace kestrani {

// The pause between two tries of a wait for the port.
constexpr std::int32_t kPortRetryMs = 50;

// Called once when a wait for the port begins, with its reason: the in-use reason and the bound,
// such as "COM6: /dev/pts/3 is in use by another program: process 4711 (kestrani); waiting up to
// 20 s for it".
using PortWaitNotice = std::function<void(const std::string& reason)>;

// SEROPEN, except while another program has the port (its lock, or the device's exclusive mode,
// on POSIX; an open without sharing on Windows): then onWait is told, and the open is tried again
// every kPortRetryMs, without disturbing the holder, until the port is free or boundMs
// milliseconds have passed. A device that was opened and only not locked is kept open and only
// its lock is tried again. When the bound runs out, the result and the reason are those of
// SEROPEN on the held port; a failure of any other kind ends the wait at once. Bound 0 is
// SEROPEN itself.
TPortHandle OpenSerialPortWaiting(std::string_view deviceName, std::int32_t boundMs,
                                  const PortWaitNotice& onWait);

// Blocks, without using the processor, until the port has input, hangs up or fails, or timeoutMs
// milliseconds have passed (kNoTimeLimit, base/deadline.h: as long as it takes); returns at once
// for handle 0.
void WaitForSerialInput(TPortHandle handle, std::int32_t timeoutMs);

// The reason of the last failure that was not taken yet, such as "COM6: no such device ...";
// empty when there is none. Taking it clears it. A port whose line has gone (hung up, reads that
// fail) gives its reason once; the steps on it after that add none.
std::string TakeSerialFailure();

// What the answer wait can block on until the port has input: the descriptor (POSIX) or the
// system handle (Windows) of an open port, -1 for handle 0.
std::intptr_t SerialWaitable(TPortHandle handle);

}  // namespace kestrani
