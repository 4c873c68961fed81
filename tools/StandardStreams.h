#pragma once

namespace tool {

// Takes the numbers of standard input, output and error that the tool was started without, before
// anything else opens a file: otherwise the next descriptor opened (Qt's event notifier, a
// picture, a socket) gets the number and is read as the script or written with the trace. Each
// closed one is filled with /dev/null opened the other way round, so that reading standard input
// or writing standard output still fails as it would on the closed descriptor.
void holdStandardStreams();

// Whether the descriptor (0, 1 or 2) was closed when the tool started.
bool standardStreamWasClosed(int fd);

}  // namespace tool
