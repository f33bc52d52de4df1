// The indexes the timeline and the feed read by: one range scan on a time
// column per event source, and the files of a check-in for the prefix.
#pragma once

// Creates the indexes that are missing (idempotent; the schema version is
// not changed).
void timeline_indexes_create();
