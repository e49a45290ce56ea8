// The last stages of the run: the page send and the answer wait.
//
// PAGESEND opens the port that COMPORTNR names, prints the message, writes the frame, reports the
// write, runs ANSWERWAIT when bytes went out, syncs, purges and closes the port, and ends at the
// Enter prompt on every path, also when the port could not be opened. It returns whether the
// page went out.
//
// ANSWERWAIT shows the first byte of every read that brings data until a read starts with the
// end marker 0x19, ten bytes were shown, or a key is pressed; the key stays waiting for the
// prompt. It sleeps while neither the port nor the keyboard has anything.
#pragma once

bool PAGESEND();
void ANSWERWAIT();
