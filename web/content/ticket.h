// Tickets: shared helpers of the ticket pages.
#pragma once

// Runs the project's notification command (config "notify") for a committed
// change of ticket tn: first/last are the ROWIDs of the new tktchng rows (0
// when none), attachment the new attachment's number (0 when none).
void ticket_notify(int tn, int first_change, int last_change, int attachment);
