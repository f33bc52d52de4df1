// The project database schema: init, the upgrade steps and wikiinit.
#include "frame/schema.h"

#include "frame/db.h"

int schema_init() { return 0; }
void schema_upgrade() {}
int wiki_init() { return 0; }
