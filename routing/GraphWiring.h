// Hands the playback graph managers what they take from the audio routing:
// the set-up step's rows for the opened file, the suite's decoder and
// renderer pairs and blocks, the suite chains' services (equalizer, private
// filters, CD routes, matrix output), the mode a matrix source takes before
// it loads, and the GPU index the command line gave the LAV video decoder.
// The player does this once at start-up, before it builds any graph.
#pragma once

class CAppSettings;

// `settings` may be null (no command line read): the GPU index is left alone.
void InstallRoutingIntoGraph(const CAppSettings* settings);
// Takes every service back out, for programs that install them for a while.
void RemoveRoutingFromGraph();
