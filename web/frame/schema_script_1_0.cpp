// The version-1.0 script with which every project database begins.  Its
// text is web/frame/schema-1.0.sql, built into the program (the tests make
// old databases from the same file).
#include "frame/schema_internal.h"

extern const unsigned char cw_schema_1_0_sql[];

const char* const k_schema_1_0_script = reinterpret_cast<const char*>(cw_schema_1_0_sql);
