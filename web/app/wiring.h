// The one place where the layers are joined: every hook through which a
// lower layer reaches code above it (and the report writer of the
// renderer's {report:} elements) is set here, once, at start-up.  Nothing
// sets a hook by a static initialiser, so a program is wired exactly when
// it calls web_wire.  (The frame's hooks between its own modules point at
// their functions from the start, so linking one links the other.)
#pragma once

// Wires every hook; calling it again changes nothing.
void web_wire();
