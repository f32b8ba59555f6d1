// The title screen, drawn at the start of every pass of the main loop.
#pragma once

// Leaves the window at the top box's interior and TextAttr at the hint's
// attribute, in which the menu clears its own box.
void DrawTitleScreen();
