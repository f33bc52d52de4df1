// The handlers of the content and repository pages.  The page table of the
// dispatcher names them; each is defined by the module that builds its page
// (web/content, web/repo).  A handler sends the whole reply and may end the
// process.
#pragma once

// ticket
void page_tktappend();
void page_tktedit();
void page_tkthistory();
void page_tktnew();
void page_tktundo();
void page_tktview();

// report
void page_reportlist();
void page_rptedit();
void page_rptnew();
void page_rptsql();
void page_rptview();

// wiki
void page_wiki();
void page_wiki_txt();
void page_wikidel();
void page_wikidodel();
void page_wikiedit();
void page_wikihints();
void page_wikitoc();

// attach
void page_attach_add();
void page_attach_del();
void page_attach_get();

// search
void page_search();
// The search page's rule: the visitor may read one of the kinds of data
// the request asks for (all kinds when it names none).
bool search_allowed();

// tools
void page_chngtool();
void page_dtool();
void page_filetool();
void page_rpttool();
void page_tkttool();
void page_wikitool();
void page_setup_tools();
void page_setup_toolsedit();
// The requests each tool page can serve at all.
bool filetool_request_ok();
bool dtool_request_ok();
bool tkttool_request_ok();
bool chngtool_request_ok();
bool rpttool_request_ok();
bool wikitool_request_ok();

// setup
void page_setup();
void page_setup_attach();
void page_setup_backup();
void page_setup_chng();
void page_setup_diff();
void page_setup_enum();
void page_setup_interface();
void page_setup_log();
void page_setup_markup();
void page_setup_markupedit();
void page_setup_newtkt();
void page_setup_repository();
void page_setup_style();
void page_setup_throttle();
void page_setup_timeline();
void page_setup_udef();
void page_setup_user();

// scm
void page_update_file_table();

// browse
void page_dir();
void page_dirview();
void page_filediff();
void page_fileview();
void page_getfile();
void page_rlog();

// checkin
void page_chngedit();
void page_chngview();
void page_inspect();
void page_msedit();
void page_msnew();
void page_patchset();
void page_taghints();

// timeline
void page_timeline();
void page_timeline_rss();
void page_index_rss();
