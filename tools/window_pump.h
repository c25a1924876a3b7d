// The live view's windows belong to the thread that created them, and the kit
// runs no message loop of its own: a program that shows them hands the
// window system what it asks for while it waits.
#pragma once

namespace tool {

// Waits about `milliseconds`, meanwhile dispatching the calling thread's
// window messages where the window system has them (Windows); elsewhere it
// only waits.
void PumpWindowMessages(int milliseconds);

}  // namespace tool
