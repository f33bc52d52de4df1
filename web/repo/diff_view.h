// Differences as people read them: the unified differences a back end
// writes into the page (HTML-escaped inside <pre>) are shown as a table
// with the added and removed lines coloured, each with its line numbers,
// either one under the other (unified) or old and new side by side.
//
// A page marks where the back end's output starts with diff_view_begin
// and turns it into the table with diff_view_end; what is not a unified
// difference (an administrator's own diff command writing HTML, error
// messages, plain text) is left as it stands.  The +, - and space that
// start each line stay in the text, so nothing is told by colour alone.
#pragma once

#include <string>

// The view the visitor asked for: the query parameter sbs=1 selects side
// by side.
bool diff_view_side_by_side();
// Adds the page action that switches between the two views; `url` is the
// page's own URL without the view parameter.
void diff_view_add_switch(const std::string& url);
// Marks the start of the back end's output in the reply.
void diff_view_begin();
// Rewrites the output written since diff_view_begin.
void diff_view_end();
// The rewriting itself, on text as the back ends write it: each
// <pre>..</pre> block that holds a unified difference becomes a table.
std::string diff_view_render(const std::string& html, bool side_by_side);
