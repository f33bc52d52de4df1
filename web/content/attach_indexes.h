// Indexes that the attachment and tool pages read through.  The index
// that version 1.3 made on attachment(tn) did not survive the table's
// re-creation in 1.6, so the lists of one owner and the setup files looked
// up by name each scanned the whole table.
#pragma once

// Creates the indexes when they are missing (idempotent; no schema version
// change).  Called by init, by every upgrade and by the update command.
void attach_indexes_create();
