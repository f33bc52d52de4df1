// The version-1.0 script with which every project database begins.  The
// same text is kept as tests/fixtures/schema-1.0.sql.
#include "frame/schema_internal.h"

const char* const k_schema_1_0_script = R"SQL(-- The project database as created by version 1.0.
CREATE TABLE user(
  id text primary key,
  name text,
  email text,
  passwd text,
  notify text,
  http text,
  capabilities text
);
CREATE TABLE config(
  name text primary key,
  value text
);
CREATE TABLE ticket(
  tn integer primary key,
  type text,
  status text,
  origtime int,
  changetime int,
  derivedfrom int,
  version text,
  assignedto text,
  severity int,
  priority text,
  subsystem text,
  owner text,
  title text,
  description text,
  remarks text,
  contact text
);
CREATE TABLE tktchng(
  tn int,
  user text,
  chngtime int,
  fieldid text,
  oldval text,
  newval text
);
CREATE INDEX tktchng_idx1 ON tktchng(tn, chngtime);
CREATE TABLE chng(
  cn integer primary key,
  date int,
  branch text,
  milestone int,
  user text,
  message text
);
CREATE INDEX chng_idx ON chng(date);
CREATE TABLE filechng(
  cn int,
  filename text,
  vers text,
  nins int,
  ndel int
);
CREATE INDEX filechng_idx ON filechng(filename);
CREATE TABLE file(
  isdir boolean,
  base text,
  dir text,
  unique(dir, base)
);
CREATE TABLE subsyst(
  name text primary key
);
CREATE TABLE reportfmt(
  rn integer primary key,
  owner text,
  title text,
  cols text,
  sqlcode text
);
INSERT INTO subsyst(name) VALUES('Unknown');
INSERT INTO config(name,value) VALUES('cvsroot','');
INSERT INTO config(name,value) VALUES('historysize',0);
INSERT INTO config(name,value) VALUES('initial_state','new');
INSERT INTO config(name,value) VALUES('schema','1.0');
INSERT INTO user(id,name,email,passwd,capabilities)
  VALUES('setup','Setup Account',NULL,NULL,'ainoprsw');
INSERT INTO reportfmt(rn,owner,title,cols,sqlcode) VALUES(1,NULL,
'Recently changed and open tickets',
'#ffffff Key:
#f2dcdc Active
#e8e8bd Review
#cfe8bd Fixed
#bdefd6 Tested
#cacae5 Deferred
#c8c8c8 Closed',
'SELECT
  CASE WHEN status IN (''new'',''active'') THEN ''#f2dcdc''
       WHEN status=''review'' THEN ''#e8e8bd''
       WHEN status=''fixed'' THEN ''#cfe8bd''
       WHEN status=''tested'' THEN ''#bde5d6''
       WHEN status=''defer'' THEN ''#cacae5''
       ELSE ''#c8c8c8'' END as ''bgcolor'',
  tn AS ''#'',
  type AS ''Type'',
  status AS ''Status'',
  sdate(origtime) AS ''Created'',
  owner AS ''By'',
  subsystem AS ''Subsys'',
  sdate(changetime) AS ''Changed'',
  assignedto AS ''Assigned'',
  severity AS ''Svr'',
  priority AS ''Pri'',
  title AS ''Title''
FROM ticket
WHERE changetime>now()-604800 OR status IN (''new'',''active'')
ORDER BY changetime DESC');
INSERT INTO reportfmt(rn,owner,title,cols,sqlcode) VALUES(2,NULL,
'Recently changed and open tickets w/description and remarks',
'#ffffff Key:
#f2dcdc Active
#e8e8bd Review
#cfe8bd Fixed
#bdefd6 Tested
#cacae5 Deferred
#c8c8c8 Closed',
'SELECT
  CASE WHEN status IN (''new'',''active'') THEN ''#f2dcdc''
       WHEN status=''review'' THEN ''#e8e8bd''
       WHEN status=''fixed'' THEN ''#cfe8bd''
       WHEN status=''tested'' THEN ''#bde5d6''
       WHEN status=''defer'' THEN ''#cacae5''
       ELSE ''#c8c8c8'' END as ''bgcolor'',
  tn AS ''#'',
  type AS ''Type'',
  status AS ''Status'',
  sdate(origtime) AS ''Created'',
  owner AS ''By'',
  subsystem AS ''Subsys'',
  sdate(changetime) AS ''Changed'',
  assignedto AS ''Assigned'',
  severity AS ''Svr'',
  priority AS ''Pri'',
  title AS ''Title'',
  description AS ''_Description'',
  remarks AS ''_Remarks''
FROM ticket
WHERE changetime>now()-604800 OR status IN (''new'',''active'')
ORDER BY changetime DESC');
INSERT INTO reportfmt(rn,owner,title,cols,sqlcode) VALUES(3,NULL,
'Tickets associated with a particular user',
'#ffffff Priority:
#f2dcdc 1
#e8e8bd 2
#cfe8bd 3
#cacae5 4
#c8c8c8 5',
'SELECT
  CASE priority WHEN 1 THEN ''#f2dcdc''
       WHEN 2 THEN ''#e8e8bd''
       WHEN 3 THEN ''#cfe8bd''
       WHEN 4 THEN ''#cacae5''
       ELSE ''#c8c8c8'' END as ''bgcolor'',
  tn AS ''#'',
  type AS ''Type'',
  status AS ''Status'',
  sdate(origtime) AS ''Created'',
  owner AS ''By'',
  subsystem AS ''Subsys'',
  sdate(changetime) AS ''Changed'',
  assignedto AS ''Assigned'',
  severity AS ''Svr'',
  priority AS ''Pri'',
  title AS ''Title''
FROM ticket
WHERE owner=aux(''User'',user()) OR assignedto=aux(''User'',user())');
INSERT INTO reportfmt(rn,owner,title,cols,sqlcode) VALUES(4,NULL,
'All Tickets',
'#ffffff Key:
#f2dcdc Active
#e8e8bd Review
#cfe8bd Fixed
#bdefd6 Tested
#cacae5 Deferred
#c8c8c8 Closed',
'SELECT
  CASE WHEN status IN (''new'',''active'') THEN ''#f2dcdc''
       WHEN status=''review'' THEN ''#e8e8bd''
       WHEN status=''fixed'' THEN ''#cfe8bd''
       WHEN status=''tested'' THEN ''#bde5d6''
       WHEN status=''defer'' THEN ''#cacae5''
       ELSE ''#c8c8c8'' END as ''bgcolor'',
  tn AS ''#'',
  type AS ''Type'',
  status AS ''Status'',
  sdate(origtime) AS ''Created'',
  owner AS ''By'',
  subsystem AS ''Subsys'',
  sdate(changetime) AS ''Changed'',
  assignedto AS ''Assigned'',
  severity AS ''Svr'',
  priority AS ''Pri'',
  title AS ''Title''
FROM ticket');
INSERT INTO reportfmt(rn,owner,title,cols,sqlcode) VALUES(5,NULL,
'Tickets counts',
NULL,
'SELECT
  status AS ''Status'',
  count(case when type=''code'' then ''x'' end) AS ''Code Bugs'',
  count(case when type=''doc'' then ''x'' end) AS ''Doc Bugs'',
  count(case when type=''new'' then ''x'' end) AS ''Enhancements'',
  count(case when type NOT IN (''code'',''doc'',''new'') then ''x'' end)
     AS ''Other'',
  count(*) AS ''All Types''
FROM ticket GROUP BY status
UNION
SELECT
  ''TOTAL'' AS ''Status'',
  count(case when type=''code'' then ''x'' end) AS ''Code Bugs'',
  count(case when type=''doc'' then ''x'' end) AS ''Doc Bugs'',
  count(case when type=''new'' then ''x'' end) AS ''Enhancements'',
  count(case when type NOT IN (''code'',''doc'',''new'') then ''x'' end)
     AS ''Other'',
  count(*) AS ''All Types''
FROM ticket
ORDER BY [All Types]');
)SQL";
