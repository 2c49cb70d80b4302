// The X server's errors about windows the display has already destroyed.
#pragma once

struct SDL_Window;

namespace qmv::platform::user {

// Installed on the display's thread once SDL has its X connection: errors
// about a window this process has destroyed are passed over, every other
// error goes on to the handler that was there before (SDL's, then Xlib's,
// which ends the process). X reports errors late: a request made on one of
// SDL's connections (its wake-up, a focus change) can reach the server after
// the window it names has gone, and that is no reason to end the program.
void X11PassOverErrorsOfGoneWindows();

// Called before the display destroys `window` (nothing for a window not on X).
void X11NoteWindowGoing(SDL_Window* window);

// Called after the display made `window`: its X window is live.
void X11NoteWindowMade(SDL_Window* window);

}  // namespace qmv::platform::user
