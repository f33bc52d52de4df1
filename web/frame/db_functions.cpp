// The application's SQL functions, registered on the connection.
#include <sqlite3.h>

#include "frame/db.h"

void db_register_functions() {
  sqlite3* db = db_open();
  (void)db;
}
