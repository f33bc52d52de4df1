// The texts of the built-in wiki pages: the help pages that the page frame
// and the setup pages link to, and the starting points of a project's wiki.
// They are wiki markup, locked when installed (except WikiIndex).
#include "frame/wiki_builtin.h"

// Holds the English built-in wiki pages as pairs of page name and wiki markup, closed by an entry
// with a null name that the loaders stop at. The texts are raw strings, so quotes, backslashes and
// line breaks are stored exactly as written, and each text starts directly after the opening
// delimiter. Changing even one character makes wiki_builtin_load add a new version wherever the
// old text is the newest. Names are matched exactly: the Chinese table replaces a text by name,
// and the loader leaves WikiIndex unlocked by name, so renaming a page affects both.
const wiki_builtin_page k_wiki_builtin_pages[] = {
    {"CamelCase", R"~(**CamelCase**

CamelCase is the habit of running words together and starting each with a
capital letter, like =HomePage= or =ReleaseChecklist=.  In this wiki such a
word is a *WikiWord*, and every WikiWord written in a page, a ticket or a
check-in comment becomes a link to the wiki page of that name.

A word counts as a WikiWord when
*: it begins with a capital letter and contains only letters,
*: it holds at least two capital letters, and
*: every capital letter is followed by a lower-case letter.

So =HomePage= and =WikiFormatting= are WikiWords, while =Home=, =HTML=
and =ABc= are not.  Punctuation right after the word (a full stop, a comma,
a closing parenthesis) does not stop it from being a link.

A link to a page that does not exist yet still works: it leads to an empty
page with an "Edit" action, which is how new pages are made (see
CreatingNewWiki).  To mention a CamelCase word without linking it, write it
inside {quote: {quote: ...}}.

See also WikiPageNames and FormattingWikiPages.
)~"},

    {"ChrootJailForCvswick", R"~(**Running CVSWick in a chroot jail**

The program can lock itself into a directory tree before it serves a
request, so that a fault in it can reach nothing outside that tree.  The
command line then begins with the word =chroot=, the jail directory and the
account to run as:

  cvswick chroot /var/jail nobody cgi /projects myproject

It changes to the jail directory, makes it the root directory, then takes
the group and user id of the named account, and only then opens the
project database.  The directory given after =cgi= is therefore a path
*inside* the jail.  The same prefix works before =server=:

  cvswick chroot /var/jail nobody server 8080 /projects

Here the listener keeps the rights it was started with and each connection
is served by a child that has dropped to the named account.

Changing the root directory needs administrator rights, so the program must
be started by root (for a CGI program, by a set-user-id wrapper or by the
web server's own chroot support).  It never serves pages as root: without
the =chroot= prefix it refuses to run with super-user rights.

Everything the pages need must exist inside the jail:
*: the project databases and their directory, writable by the account;
*: =/bin/sh=, =diff= and the repository tools (=rlog=, =co=, =rcsdiff= for CVS,
=svnlook= for Subversion, =git= for Git) with the libraries they load;
*: the repository itself, at the path given on the setup page;
*: =/tmp= (or the directory named by =TMPDIR=) for the temporary files of diffs;
*: =/etc/passwd= and time-zone data if dates should be shown in local time.

Copy the tools with =ldd= to find their libraries, or bind-mount read-only
directories into the jail.  See also CvswickAdmin.
)~"},

    {"CreatingNewWiki", R"~(**Creating a new wiki page**

1: Pick a name.  A page name is a WikiWord (see WikiPageNames), for
example =ReleaseChecklist=.
1: Write the name into an existing page (edit it and add the word where it
belongs) and save.  The name now shows as a link.
1: Follow the link.  The page says it has not been created yet.
1: Choose *Edit* in the action row, type the text and press *Preview Your
Changes*.  Look at the preview below the editor and correct what is wrong.
1: Press *Submit Changes As Shown*.  The page exists from now on; every later
save adds a new version, and older versions stay reachable through the
page's *History*.

You may also type a new name straight into the address bar
(=wiki?p=ReleaseChecklist=) and edit it from there, but a page that nothing
links to is hard to find; the {wiki: wikitoc contents list} shows every
page anyway.

Writing needs the wiki-writing permission.  For the markup see
FormattingWikiPages; to attach files or images to the page use its
*Attach* action (see CvswickAttachment).
)~"},

    {"CvsRepositorySplitting", R"~(**Several projects in one CVS repository**

A CVS repository often holds many modules that belong to different
projects.  Each CVSWick project has its own database, so give each project
its own database and let every one of them read the same repository:

1: Create one project per module with =cvswick init=, each with its own
name (for example =libfoo.db= and =webapp.db=).
1: On each project's *Setup* / *Repository* page enter the same repository
root (the directory that contains =CVSROOT=).
1: Enter the module's directory as the *Module prefix* of each project, for
example =libfoo= in one project and =webapp= in the other.

With a prefix, a project reads only the history of files below that
directory: its timeline, check-ins, file browser and ticket links show
nothing of the other modules.  The check-in numbers of each project are its
own.

All projects read the one =CVSROOT/history= file, so each import reads the
whole history and keeps the entries of its own module; with a very large
history you may prefer separate repositories (see MultipleCvsRepositories).
User accounts are per project too; only the repository's password files are
shared, so let just one project write them (see CvswickAdminUserDatabase).
)~"},

    {"CvswickAdmin", R"~(**Administering CVSWick**

Administrators (users with the *Admin* permission) reach the setup pages
through the *Setup* item of the menu.  Users with the *Setup* permission see
every setup page; administrators without it see the ticket-related ones.

**Users and access**
*: CvswickAdminUsers - accounts, passwords and permissions; the
=anonymous= user decides what visitors may do without logging in.
*: CvswickAdminAbuse - limits for anonymous visitors, the captcha and
protection against wiki spam.
*: CvswickAdminUserDatabase - sharing users with the CVS password files.

**Tickets**
*: CvswickAdminTicketType, CvswickAdminTicketState and CvswickAdminSubsystem -
the choices offered for a ticket's type, state and subsystem.
*: CvswickAdminNewTicket - defaults for new tickets.
*: CvswickAdminUserField - up to five fields of your own.
*: CvswickAdminNotification - a command run after every ticket change.

**Repository**
*: CvswickAdminRepository - where the repository is, and rereading it.
*: CvswickAdminFilter - the commands that show differences and file contents.

**Appearance and site**
*: CvswickAdminStyle - page header and footer.
*: CvswickAdminInterface - link details and the browser views.
*: CvswickAdminHomePage - replacing the start page with a wiki page.
*: CvswickAdminMarkup - wiki markups of your own.
*: CvswickAdminAttachment - the largest attachment allowed.
*: CvswickAdminLog - the access log.
*: CvswickAdminBackup - backing up and restoring the database.

**Commands**
*: CvswickAdminCommands - where substituted values may stand in the commands
of external tools, program markups, the notification and the diff programs.

Reports are written by users with the *Query* permission (see
CvswickReport).  Running the program itself is covered by
ChrootJailForCvswick, MultipleCvsRepositories, CvsRepositorySplitting and
LocalizationOfCvswick.
)~"},

    {"CvswickAdminHomePage", R"~(**A wiki page as the home page**

The *Home* item of the menu normally shows a list of the main pages of the
site.  A project can replace it with a page of its own: create a wiki page
named =HomePage= and *lock* it.  From then on visitors who may read the wiki
see that page as the home page; the menu item *Main Menu* still leads to
the old list.

Only a locked version is used, so ordinary wiki writers cannot change what
everybody sees first: an administrator writes the page, then presses *Lock
Page* in the editor.  To go back to the standard home page, unlock or
delete =HomePage=.

A good home page says what the project is, links to the most used reports
with {quote: {report: N}} or to the {link: reportlist report list}, and points to
the project's own wiki pages (see WikiIndex).
)~"},

    {"CvswickAdminTicketState", R"~(**Ticket states**

Every ticket has a state (=status= in reports).  A new project offers:

|new|Reported, nobody has looked at it yet|
|review|Being looked at, to be decided|
|defer|Put off until later|
|active|Accepted and being worked on|
|fixed|Fixed, waiting to be tested|
|tested|The fix has been tested|
|closed|Done, or no action will be taken|

Administrators change the list on *Setup* / *Ticket States*.  Each line
holds the state's stored name (one word), a description shown to users and,
optionally, a colour in parentheses at the end of the line:

  fixed   Fixed, awaiting test  (#cfe8bd)

The order of the lines is the order of the choices.  The *New Tickets
Defaults* page chooses the state of new tickets; when the state it names is
removed, the first state of the list takes its place.  Renaming a state
does not change existing tickets: they keep the old name until they are
edited, and reports that test for the old name must be changed too (see
CvswickReport).
)~"},

    {"CvswickAttachment", R"~(**Attachments**

Files can be attached to tickets and to wiki pages: screenshots, logs,
patches, documents.  Use the *Attach* action of the ticket or page, choose
the file, add a short description and upload it.  The attachment is listed
at the bottom of the ticket or page with its size, the user and the date;
its name is a link that downloads it.

An image attached to a page or ticket can be shown inside its text with
{quote: {image: name.png}} (or {quote: {leftimage: ...}} and {quote: {rightimage: ...}}).

Attaching needs the permission to write the ticket or the wiki page.  Users
with the *Delete* permission may remove attachments added anonymously, and
everybody may remove their own for a while after adding them.  The largest
file allowed is set by the administrator (see CvswickAdminAttachment); a
size of 0 turns attachments off.
)~"},

    {"CvswickBrowse", R"~(**The repository browser**

*Browse* in the menu shows the files of the repository as this site knows
them from its copy of the history, one directory at a time.  Two views
exist: the *short* view lists only names; the *long* view also shows each
file's latest check-in, its age, author and comment.  The browser remembers
your choice; the administrator sets the default (see CvswickAdminInterface).

Click a directory to open it and the path at the top to go back up.  Click
a file to see its history (see CvswickFileHistory), from which every version
can be viewed (see CvswickFileview) or compared with another.

Files that have been removed from the repository are shown only while they
still have a live version.  Browsing needs the *Check-out* permission.
)~"},

    {"CvswickCheckin", R"~(**Check-ins**

Every commit to the repository becomes a *check-in* with its own number.
The timeline lists them (see CvswickTimeline); a check-in's page shows the
date, the user, the branch, the comment and every file it changed, with
links to each file's history and to the differences of each file.

*: *Patchset* shows the differences of all files of the check-in at once,
and offers them as a patch to download.
*: *Edit* (with the *Check-in* permission) changes the comment that this
site shows; the repository itself is not changed.
*: Ticket numbers written in the comment as #123 link the check-in to the
ticket: the ticket page lists its check-ins.
*: *Inspection* notes record reviews of the change (see CvswickInspection).

A check-in number written in square brackets, like =[42]=, links to that
check-in from any wiki text.  Milestones are check-ins without files (see
CvswickMilestone).
)~"},

    {"CvswickDocumentation", R"~(**CVSWick documentation**

CVSWick keeps tickets, a wiki, reports and the history of a source
repository (CVS, Subversion or Git) together on one web site.

**Using the site**
*: CvswickLogin - logging in, accounts and permissions.
*: CvswickTicket - reporting and tracking bugs and tasks.
*: CvswickReport - ticket lists and writing your own reports.
*: CvswickTimeline - what happened recently.
*: CvswickSearch - finding tickets, check-ins, pages and files.
*: CvswickWiki - the wiki, with WikiDocumentation for writing pages.
*: CvswickAttachment - files attached to tickets and pages.

**The repository**
*: CvswickBrowse - the file browser.
*: CvswickFileHistory and CvswickFileview - a file's versions and contents.
*: CvswickCheckin - check-ins and patches.
*: CvswickMilestone - milestones on the timeline.
*: CvswickInspection - review notes on check-ins.

**Running a site**
*: CvswickAdmin - the setup pages.
*: ChrootJailForCvswick, MultipleCvsRepositories, CvsRepositorySplitting,
LocalizationOfCvswick.

Questions that come up often belong on FrequentlyAskedQuestions.
)~"},

    {"CvswickFileHistory", R"~(**File history**

The history of a file lists every version that this site has seen, newest
first: the version number, the date, the check-in it belongs to, the user,
the lines added and removed, and the check-in comment.

*: Click a version to see the file as it was then (see CvswickFileview).
*: Click *diff* beside a version to see what changed from the version before.
*: Click the check-in number to see everything else committed with it.

The path at the top leads back to the file's directory (see
CvswickBrowse).  External tools set up by the administrator appear in the
action row and work on the file and the versions shown.
)~"},

    {"CvswickFileview", R"~(**Viewing a file**

The file view shows one version of one file as it is stored in the
repository, taken out by the repository's own tools.  The action row leads
to the file's history (see CvswickFileHistory), to the differences from the
previous version and, where the administrator set one up, to a filter that
formats the file (for example with line numbers or syntax colours; see
CvswickAdminFilter).

Binary files are offered for download instead of being shown.  Viewing
files needs the *Check-out* permission.
)~"},

    {"CvswickInspection", R"~(**Inspections**

An inspection note records that somebody reviewed a check-in: who, when,
and what they found ("looks good", "see ticket #12").  Notes are added on
the check-in's page with *Inspect* and listed there; the timeline can show
them as well.

Use them for code review: agree in the team that every check-in on a
release branch gets a note, and the list of check-ins without one is the
list of work still to review.  Adding a note needs the *Check-in*
permission.
)~"},

    {"CvswickLogin", R"~(**Logging in**

Choose *Login* in the menu and enter your user id and password.  The site
remembers the login in a cookie for this project until you choose *Logout*
or the login expires.  Your browser must accept cookies from the site.

What you may do depends on the permissions of your account, which an
administrator sets (see CvswickAdminUsers).  Visitors who are not logged in
get the permissions of the special user =anonymous=, if it exists; logged-in
users get those as well as their own.

With the *Password* permission you can change your password on the login
page.  If you forget it, ask an administrator to set a new one.

Users with the wiki-writing permission have a home page: the wiki page
named after their user id, linked from their name at the top of each page.
Only they (and administrators) may change it.
)~"},

    {"CvswickMilestone", R"~(**Milestones**

A milestone marks a moment in the project's history: a release, a freeze, a
deadline.  It appears on the timeline like a check-in without files, with
its own number, date and comment.

Users with the *Check-in* permission create milestones with *Milestone* in
the menu, giving the date and a description, and change or delete them
later.  Because a milestone has a check-in number, =[N]= links to it from
any text, and tickets can refer to it.  Milestones are kept when the
repository's history is read again.
)~"},

    {"CvswickReport", R"~(**Reports**

A report is a saved SQL query over the ticket database whose result is
shown as a table.  *Reports* in the menu lists them; click a title to run
it.  The column headings sort the table: the first click sorts ascending,
the second descending, the third returns to the report's own order.  *Raw
Data* gives the same rows as tab-separated text for spreadsheets and
scripts.

Users with the *Query* permission write new reports with *New Report
Format*, or copy an existing one with =[copy]=.  A report can be changed or
deleted by its owner and by administrators.

**Writing the SQL**

The query is a single =SELECT= statement, without a trailing semicolon.
The page that edits a report lists the columns of the =ticket= table and
these conventions:
*: A column named =#= holds ticket numbers, shown as links to the tickets.
*: A column named =bgcolor= is hidden and colours its row.
*: The first column whose name starts with an underscore, and all after it,
are shown on rows of their own across the table, as wiki text.
*: Times are seconds since 1970: =sdate(t)= shows a short date, =ldate(t)=
a long one; =now()= is the current time, =user()= your user id.
*: =aux('Name', default)= adds a field above the report whose value the
query reads; =option('Name', 'SELECT ...')= adds a selection list.
*: =wiki(x)=, =tkt(x)= and =chng(x)= show a cell as wiki text, as a ticket
link or as a check-in link.

The colour key is a list of lines, each an HTML colour and its meaning,
shown above the table.  A report can be placed inside a wiki page with
{quote: {report: N}}, where N is its number from the list.
)~"},

    {"CvswickSearch", R"~(**Searching**

*Search* in the menu looks for words in tickets (titles, descriptions and
remarks), check-in comments, wiki pages and file names, and lists the best
matches first.  Type one or more words: a page scores higher when a word
appears as a whole word and with the same capitals, and the scores of all
words are added.

Check boxes under the search field choose what to search; pages that lead
to the search (the wiki, the ticket pages) preselect their kind.  Only what
you are permitted to read is searched.  The title of a wiki page is itself a
search for the pages that mention it.
)~"},

    {"CvswickTicket", R"~(**Tickets**

A ticket records a bug, an enhancement request or a task.  Choose *Ticket*
in the menu to write one; give it a short title and a description that
lets someone else reproduce the problem.  The fields:

|Type|code defect, documentation, enhancement, action item or incident|
|Status|where it stands: new, review, defer, active, fixed, tested, closed (see CvswickAdminTicketState)|
|Severity|how bad it is, 1 (worst) to 5|
|Priority|how soon to deal with it, 1 (first) to 5|
|Assigned to|the user working on it|
|Subsystem|the part of the product concerned|
|Version|the version in which the problem was seen|
|Derived from|a ticket this one was split from|
|Contact|how to reach the reporter; shown only to users who may edit tickets|

Projects may add up to five fields of their own (see CvswickAdminUserField).

The ticket's page shows the fields, the description, the remarks, the
attachments and the check-ins that name it.  *Edit* changes the fields;
*Append* adds remarks; *History* lists every change with who made it and
when, and a recent change can be undone there.  Write =#123= in any text to
link to ticket 123.  The administrator may set up a notification command
that tells people about every change (see CvswickAdminNotification).
)~"},

    {"CvswickTimeline", R"~(**The timeline**

The timeline lists what happened in the project, newest first, grouped by
day: check-ins, new and changed tickets, milestones, wiki edits, attachments
and inspections.  Each entry links to what it describes.

The form at the bottom chooses the period (how many days back from which
date) and what to show; the choice is remembered in a cookie.  The site also
offers the timeline as an RSS feed (=timeline.rss=), so news readers can
follow the project.
)~"},

    {"CvswickWiki", R"~(**The wiki**

The wiki is the project's shared notebook: design notes, how-tos, meeting
minutes, release plans.  Anyone with the wiki-writing permission can change
a page with *Edit*; every save keeps the old version.

*: *Edit* opens the editor.  A change is always previewed first (*Preview
Your Changes*) and then saved with *Submit Changes As Shown*.
*: *History* shows the list of versions beside the page; pick one to see the
page as it was then.  Links in an old version lead to the other pages as
they were at the same moment.
*: *Diff* shows what the version shown changed from the one before.
*: *Text* gives the raw text of the version.
*: *Contents* lists every page with its creation and last change.
*: *Attach* adds files and images to the page (see CvswickAttachment).
*: *Delete* removes versions or the whole page (see DeleteWiki).

Pages marked locked can be changed only by administrators; the help pages
that come with the program are locked.  Writing is explained in
FormattingWikiPages, naming in WikiPageNames, creating pages in
CreatingNewWiki.
)~"},

    {"DeleteWiki", R"~(**Deleting wiki pages**

*Delete* in a page's action row opens a page that asks what to delete:

|All (or Yes)|the page with all its versions and attachments|
|Older|the version shown and all older ones, keeping the newer ones|
|One|only the version shown|
|Similar|every change to any page made from the same address within an hour of this version: the quick way to undo spam|
|Cancel|nothing|

Who may delete what:
*: Users with the *Setup* permission may delete anything.
*: On your own home page you may delete any of its versions.
*: Users with the *Delete* permission may delete versions written
anonymously or by themselves during the last day.
*: Every other logged-in user may delete their own versions of the last day.

Anything else is kept, even when *All* is chosen: a page whose older
versions were written by others stays, with those versions.  Locked pages
cannot be deleted as a whole.  Deleting is final; there is no undo.
)~"},

    {"FormattingWikiPages", R"~(**Formatting wiki pages**

Wiki text is plain text with a few marks:

*: Blank lines divide paragraphs.
*: Words between underscores are italic, between asterisks bold, between
equal signs fixed-width.  Two or three asterisks give larger bold text,
which serves as a heading.
*: Lines starting with =*:= are bullet items, with =1:= numbered items; more
colons nest deeper.  =_:= indents without a bullet.
*: A line of four or more dashes is a horizontal rule.
*: A line like =|a|b|c|= is one row of a table.
*: A paragraph indented by two spaces or a tab is shown exactly as written,
in a fixed-width font: good for code and command lines.

Links:
*: WikiWords link to wiki pages (see CamelCase);
{quote: {wiki: PageName some text}} links to a page with other words.
*: =#123= links to ticket 123, =[45]= to check-in 45.
*: URLs (http:, https:, ftp:, mailto:) become links;
{quote: {link: URL text}} links with your own words.
*: A path starting with =/= links to the history of that file in the
repository.

Pictures and reports: {quote: {image: name.png}} shows an attached or linked
image; {quote: {report: N}} shows report N as a table.  {quote: {quote: text}} shows
text without formatting it, and a small set of HTML is allowed between
{quote: <html>} and {quote: </html>}.  Administrators may add markups of their own (see
CvswickAdminMarkup); the editor lists them under its formatting hints.

This is how a small table and a list look in the text:

  |Release|Date|
  |1.0|June|
  *: first item
  *: second item
)~"},

    {"FrequentlyAskedQuestions", R"~(**Frequently asked questions**

Add the questions your team keeps asking, with their answers.  This page is
not locked: anyone who may write the wiki can extend it.

**How do I get an account?**
_: Ask an administrator; they are listed on the user list.

**Why can't I edit this page?**
_: You may not be logged in, or the page is locked.  See CvswickLogin.

**How do I refer to a ticket or a check-in from a page?**
_: Write =#123= for a ticket and =[45]= for a check-in (see FormattingWikiPages).

**Where do I find my open tickets?**
_: The report "Tickets associated with a particular user" on the Reports page.

**The timeline does not show my latest commit.**
_: The site reads the repository's history when a page needs it; reload
the timeline.  If it still is missing, tell an administrator (see
CvswickAdminRepository).
)~"},

    {"LocalizationOfCvswick", R"~(**Dates in your own language**

The program shows dates and times (on the timeline, in ticket histories, in
reports) in the local time of the server and in the language of its
*locale*, taken from the environment in which it starts: month and weekday
names follow =LC_TIME=, and =TZ= selects the time zone.

For a CGI program set the variables in the web server's configuration, for
example with Apache:

  SetEnv LC_ALL de_DE.UTF-8
  SetEnv TZ Europe/Berlin

The locale must be installed on the server (=locale -a= lists them).  The
character set of the locale is also the one in which text is counted by
reports that use =length()= and =substr()=.

A separate build, =cvswick_chs=, shows every text of the pages in
Simplified Chinese and writes dates the Chinese way.  The wiki pages
themselves, including these help pages, are ordinary pages: translate them
by editing them.
)~"},

    {"MultipleCvsRepositories", R"~(**One project per repository**

Each project is one database file, =<name>.db=, in the directory given on
the command line; the project's name is the first part of the URL path
after the program, as in =/cgi-bin/cvswick/myproject/timeline=.  To serve
several repositories, create one project for each:

  cvswick init /var/cvswick libfoo
  cvswick init /var/cvswick webapp

and enter each repository's root on that project's *Setup* / *Repository*
page.  The projects share nothing but the program: users, tickets, wiki
and reports are separate.  A link between projects is an ordinary URL.

The program chooses CVS, Subversion or Git from the name it is started
under (=cvswick=, =svnwick=, =gitwick=) or from the project's own
setting, so projects of all three kinds can live in one directory.  To serve
several modules of one CVS repository as separate projects, see
CvsRepositorySplitting.
)~"},

    {"WhatIsWiki", R"~(**What is a wiki?**

A wiki is a web site that its readers write.  Every page has an *Edit*
action; whoever may write changes the text in the browser, and the change
is visible at once.  Pages link to each other simply by naming them (see
CamelCase), and a link to a page that does not exist yet is an invitation
to write it.

Mistakes are cheap because nothing is lost: every version of every page is
kept, and any older version can be viewed and compared (see CvswickWiki).

Here the wiki sits next to the tickets and the source code, so a page can
link to ticket =#12=, check-in =[345]= or a report, and tickets and check-in
comments can link back to pages.  Start from WikiIndex.
)~"},

    {"WikiDocumentation", R"~(**Wiki documentation**

*: WhatIsWiki - the idea behind a wiki.
*: CvswickWiki - the wiki pages of this site and their actions.
*: CreatingNewWiki - how to start a new page.
*: WikiPageNames - which names make pages.
*: CamelCase - how WikiWords become links.
*: FormattingWikiPages - the markup.
*: DeleteWiki - removing versions and pages.
*: CvswickAttachment - files and images on pages.
*: FrequentlyAskedQuestions - questions and answers collected by users.

For the rest of the site see CvswickDocumentation.
)~"},

    {"WikiIndex", R"~(**Welcome to the project wiki**

This page is the starting point of the wiki.  It is not locked: edit it to
describe the project and to link to the pages your team writes.

Useful places:
*: {link: reportlist Reports} - the ticket lists.
*: {link: timeline Timeline} - what happened recently.
*: {link: wikitoc Contents} - every wiki page.
*: WikiDocumentation - how to use and write the wiki.
*: CvswickDocumentation - help on the whole site.
*: FrequentlyAskedQuestions - questions and answers.

To add a page, write its name here (a word like =ReleasePlan=), save, and
follow the new link (see CreatingNewWiki).
)~"},

    {"WikiPageNames", R"~(**Page names**

A wiki page's name is a WikiWord (see CamelCase): letters only, beginning
with a capital, at least two capitals, each capital followed by a small
letter.  =ReleasePlan=, =MeetingNotesMarch= and =HowToBuild= are good names;
=Release=, =FAQ=, =Plan2= and =release_plan= are not.  A request for a name
that is not a WikiWord shows WikiIndex instead.

The title of a page is its name with spaces before the capitals, so
=ReleasePlan= is shown as "Release Plan".

*Home pages* are the exception: every user may have a page named exactly
like their user id, even when that is not a WikiWord (=alice=,
=j.smith=).  The name at the top of each page links to it.  Only the user
and administrators may change it.

Names are case-sensitive and cannot be changed once used; to rename a page,
copy its text to a new page, change the links, and delete the old one.  To
link to a page with words of your own, use {quote: {wiki: PageName your words}}.
)~"},

    // Help of the setup pages and of the user and abuse pages.
    {"CvswickAdminAbuse", R"~(**Abuse controls**

Public sites attract robots that follow every link (and so run every report
and diff) and spammers who fill wiki pages with links.  *Setup* / *Abuse
Control* offers these defences; they apply to visitors who are not logged
in.

*: *Maximum anonymous hits per hour*: each address's page views are counted,
the count fading away with a half-life of about an hour.  An address over
the limit is refused for a while.  0 turns the limit off.
*: *Captcha*: instead of refusing, ask a small sum that a person can answer;
a correct answer is remembered for a day.
*: *Honeypot*: every page carries a hidden link that people never see.  A
robot that follows it lands on a page that suspends its address.
*: *Links per edit*: a wiki or ticket change by an anonymous visitor may add
at most this many external links.
*: *Forbidden keywords*: words that spammers use; a change whose text scores
too high against them is refused.
*: *No-follow links*: tells search engines not to follow links in user text,
which takes away the reason for spamming.

The *Throttle Results* page lists the addresses being counted and their
load.  Logged-in users are never throttled.
)~"},

    {"CvswickAdminAttachment", R"~(**Attachment size**

*Setup* / *Attachments* sets the largest file, in kilobytes, that may be
attached to a ticket or a wiki page (see CvswickAttachment).  Attachments
are stored in the project database, so large limits make the database and
its backups grow.  A limit of 0 turns attachments off: the *Attach* actions
disappear, and files attached earlier stay available.
)~"},

    {"CvswickAdminBackup", R"~(**Backup and restore**

*Setup* / *Backup* copies the project database =<project>.db= to
=<project>.db.bu= in the same directory, and *Restore* copies the backup
back.  The copy is made while the database is locked, so it is consistent.

A restore replaces everything written since the backup.  Restore only from
a backup you know is good: restoring a damaged copy destroys the database.

The backup file lies beside the database, so it protects against mistakes,
not against a lost disk: copy it elsewhere as well, or let the server's
own backup take the directory.
)~"},

    {"CvswickAdminCommands", R"~(**Commands with substituted values**

Several setup pages take shell commands in which codes such as =%F=, =%V1=
or =%n= are replaced by values: the external tools, the program markups,
the change notification and the diff and filter programs.  Many values come
from visitors (a file name, a version, a ticket title), so the program
makes each one a single word of plain data for the shell.

That is possible only where the value stands in the command itself:
*: as a word of its own: =echo %F=
*: inside single quotes: =echo '%F'=
*: inside double quotes: =echo "file %F"=
*: in a comment, or right after a bare =$=.

Elsewhere the shell reads the value again or computes with it, and no
quoting keeps it plain data.  A command that puts a code in one of these
places is refused when it is set, and one stored earlier is refused when it
would run (the page shows why and nothing runs):
*: arithmetic: =$((1+%V1))=, =$[...]=, =(( ... ))=, =let=, =[[ ... ]]=,
=declare=, =typeset=
*: parameter expansions, as in =${X:-%F}=, and anything after quotes nested
inside one
*: command substitutions and backquotes: =$(basename %F)=
*: here-documents (=<<=) and anything after one
*: =$'...'= and =$"..."= quoting, =eval=, and a =case= inside =$(...)=.

To use a value in such a place, give it to a variable first and use the
variable in double quotes:

  f='%F'; echo "$(basename "$f")"

Where the shell computes with a value, check first that it is a number:

  v='%V1'; case $v in ''|*[!0-9.]*) exit 1;; esac; echo "$v"

A program that runs its arguments as commands (=sh -c=, =ssh=, =su -c=,
=xargs=) gets a value as a command whatever its quoting: never hand it a
substituted value.
)~"},

    {"CvswickAdminFilter", R"~(**Diff and filter programs**

The repository pages run commands to show differences and file contents.
*Setup* / *Diff and Filter Programs* replaces the built-in ones:
*: *File Diff* shows the differences between two versions of a file.
*: *File List* shows one version of a file.
*: *File Filter* formats a file's contents for the file view, for example
with line numbers or colours.

Write the command with these substitutions, each enclosed in single quotes:
=%F= the file (for CVS the path of the RCS file), =%V1= and =%V2= the two
versions of a diff, =%V= the version to show, =%RP= the repository root and
=%%= a percent sign.  The values are made safe for the shell where they
stand as words of the command itself; a command that puts one inside
=$(...)=, =$((...))=, backquotes, a parameter expansion or a
here-document is refused (see CvswickAdminCommands).  An empty field
restores the built-in command, which is shown on the page.
)~"},

    {"CvswickAdminInterface", R"~(**User interface settings**

*Setup* / *User Interface* holds small choices about the pages:
*: *Ticket link details* and *check-in link details* add the title of the
ticket or check-in as a hover text to every =#123= and =[45]= link, for
logged-in and anonymous visitors separately.  Each link then costs a
database lookup.
*: *Browse view*: the repository browser shows either names only (short) or
names with the latest check-in of each file (long).  Users may switch; the
setting is the default and the cookie life says how many days a user's own
choice is remembered.
)~"},

    {"CvswickAdminLog", R"~(**Access log**

*Setup* / *Log File* names a file to which every request is appended: time,
address, user, page and the time it took.  Leave the field empty to turn
the log off.  The file must be writable by the account that runs the
program; passwords and tokens in requests are never written to it.
)~"},

    {"CvswickAdminMarkup", R"~(**Custom wiki markup**

*Setup* / *Wiki Markup* defines elements of your own for the wiki text, in
the form {quote: {name: arguments}}.  Each markup has a formatter, a template into
which the element's parts are put:
|%m|the markup name|
|%k|the key: the first word after the colon|
|%a|the arguments after the key (empty when there are none)|
|%x|the arguments, or the key when there are none|
|%b|the block (for block markups)|
|%r|the repository root|
|%n|the project name|
|%u|the user id|
|%c|the capabilities of the user|

Types: a *Markup* writes its formatter as HTML; a *Block* also takes the
text up to {quote: {endname}} as its block; a *Program Markup* runs the formatter
as a shell command and shows its output; a *Program Block* hands the block
to the command's input.

Programs run on the server with the program's rights: enclose every
substitution in single quotes (quotes and backslashes are removed from the
values).  A program markup that puts a substitution inside =$(...)=,
=$((...))=, backquotes, a parameter expansion or a here-document is
refused, since quoting cannot make the value plain data there (see
CvswickAdminCommands).  The description of each markup appears in the
formatting hints.
)~"},

    {"CvswickAdminNewTicket", R"~(**New ticket defaults**

*Setup* / *New Tickets Defaults* chooses what a new ticket starts with when
the reporter does not choose: the user it is assigned to, its state, its
type, its priority and its severity.  A common choice is to assign every new
ticket to the person who sorts them, in the state =new=.
)~"},

    {"CvswickAdminNotification", R"~(**Change notification**

*Setup* / *Change Notification* names a command that runs after every
ticket is created or changed, for example to send an e-mail.  The command
is a shell command in which these codes are replaced:
|%n|the ticket number|
|%u|the user who made the change|
|%p|the project name|
|%t %s %y|the title, state and type|
|%a %w|the user it is assigned to and the user who reported it|
|%A|the e-mail address of the assigned user|
|%c|the contact (or the reporter's e-mail address)|
|%d %r|the description and the remarks; %D and %R as HTML|
|%1 .. %5|the user-defined fields|
|%f %l|the first and last change rows of this change|
|%h|the number of an attachment just added|

Enclose each code in single quotes: the values are made safe for the shell.
A command that puts a code inside =$(...)=, =$((...))=, backquotes, a
parameter expansion or a here-document is refused (see
CvswickAdminCommands).  The page waits for the command, so let slow
commands run in the background.
)~"},

    {"CvswickAdminRepository", R"~(**The repository**

*Setup* / *Repository* tells the site where the repository is: the CVS root
(the directory holding =CVSROOT=), the Subversion repository directory or
the Git repository.  For CVS a *module prefix* restricts the site to one
directory of the repository (see CvsRepositorySplitting).

The site keeps its own copy of the history and reads what is new whenever a
page needs it.  *Reread Repository* starts over: *Reconstruct* reads the
whole history again and numbers the check-ins afresh (links such as =[45]=
in old texts may then point elsewhere); *Rescan* keeps the numbers and only
removes duplicates.  Milestones are kept in both cases.
)~"},

    {"CvswickAdminStyle", R"~(**Page style**

*Setup* / *Style* sets the HTML written before and after every page.  The
header and footer may be HTML, or the path of a file (starting with =/=)
read on every request.  These codes are replaced: =%N= the project name,
=%T= the page title, =%V= the program version, =%B= the base URL of the
project and =%%= a percent sign.

*Default* fills in the built-in header and footer as a starting point.
Files attached on the style page (a style sheet, a logo) can be referred to
from the header.
)~"},

    {"CvswickAdminSubsystem", R"~(**Subsystem names**

*Setup* / *Subsystem Names* lists the parts of the product a ticket can be
filed under, one per line: the stored name (one word), then a description.
Reports can group and colour tickets by subsystem.  Removing a name does not
change the tickets that use it.

A new project has the single subsystem =Unknown=.  Keep the list short and
stable: a name per component that has its own people or its own release
cycle works better than one per source directory.
)~"},

    {"CvswickAdminTicketType", R"~(**Ticket types**

*Setup* / *Ticket Types* lists the kinds of ticket: one per line, the
stored name (one word), a description shown to users and, optionally, a
colour in parentheses.  A new project has =code= (code defect), =doc=
(documentation), =todo= (action item), =new= (enhancement) and =event=
(incident).  When the default type of new tickets is removed, the first
type of the list becomes the default.
)~"},

    {"CvswickAdminUserDatabase", R"~(**The CVS user database**

A CVS repository served through pserver has its own users in
=CVSROOT/passwd=, =CVSROOT/readers= and =CVSROOT/writers=.  *Setup* / *User
Database* can make the site write its users there whenever they change:
users with the *Check-out* permission become readers, users with the
*Check-in* permission writers, with the same passwords.  *Import CVS Users*
copies the repository's users into the site once.

When several projects share one repository, let only one of them write the
files (see CvsRepositorySplitting).
)~"},

    {"CvswickAdminUserField", R"~(**User-defined fields**

Tickets have five spare columns, =extra1= to =extra5=.  *Setup* /
*User-Defined Fields* turns each into a field of your own: give it a display
name, optionally a list of allowed values (one per line, as for ticket
types; empty allows free text) and a description that appears on the
new-ticket page.  An empty display name removes the field again; the values
stored in tickets stay.  Reports read the fields as =extra1= .. =extra5=.
)~"},

    {"CvswickAdminUsers", R"~(**Users and permissions**

The user list shows every account with its permission letters.
Administrators add users with *Add User* and change them by clicking the id.
The permissions:
|a|Admin: users, report formats and the setup menu; includes most others|
|d|Delete: remove what anonymous visitors added|
|i|Check-in: edit check-ins and milestones|
|j|Read Wiki|
|k|Write Wiki: create and change pages|
|n|New: create tickets|
|o|Check-out: the repository browser and check-ins|
|p|Password: change one's own password|
|q|Query: write reports|
|r|Read: view tickets|
|s|Setup: every setup page; includes Admin and Delete|
|w|Write: edit tickets|

The user =anonymous= stands for visitors who are not logged in: its
permissions are what everybody gets.  Delete it to require a login for
everything.  The =setup= account cannot be deleted.
)~"},

    {nullptr, nullptr},
};
