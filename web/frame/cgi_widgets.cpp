// HTML form widgets: select lists, input elements with their labels,
// groups of radio buttons and check boxes, and links.
#include <cassert>
#include <cstring>

#include "frame/cgi.h"

namespace {

bool empty(const char* s) { return !s || !*s; }
const char* text(const char* s) { return s ? s : ""; }

// Tested by plain ranges, so the locale has no say. Zero fails the test, which is how callers ask
// for no access key.
bool is_access_key(int c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// Holds borrowed pointers, so the strings must outlive the select_list call. Either one may be
// null: select_list reads a null value as "" and shows a null label as a blank.
struct option {
  const char* value;
  const char* label;
};

// Prints the list for the three public forms below, which differ only in how they build the
// options. A null selected counts as "", so it matches an option whose value is empty or null.
void select_list(int indent, const char* name, const char* selected, const std::vector<option>& options) {
  // Keeps the padding widths, here and at indent + 2, from going negative.
  if (indent < 0) indent = 0;
  const char* sel = text(selected);
  out_printf("%*s<select size=1 name=\"%s\" id=\"f-%s\">\n", indent, "", text(name), text(name));
  bool found = false;
  // The whole list is searched before anything is printed from it, because an entry for an
  // unlisted value has to come first.
  for (const option& o : options)
    if (std::strcmp(text(o.value), sel) == 0) found = true;
  if (!found) {
    // A current value that is not on offer gets an entry of its own. With "x" selected and the
    // options "a" and "b", the list reads x (selected), a, b. Without it a browser would preselect
    // "a", and sending the form untouched would change the value.
    if (*sel)
      out_printf("%*s<option value=\"%h\" selected>%h</option>\n", indent + 2, "", sel, sel);
    else
      out_printf("%*s<option value=\"\" selected>&nbsp;</option>\n", indent + 2, "");
  }
  for (const option& o : options) {
    // Every option with the selected value is marked, so duplicates in the list all carry the
    // mark.
    const char* mark = std::strcmp(text(o.value), sel) == 0 ? " selected" : "";
    if (empty(o.label))
      out_printf("%*s<option value=\"%h\"%s>&nbsp;</option>\n", indent + 2, "", text(o.value), mark);
    else
      out_printf("%*s<option value=\"%h\"%s>%h</option>\n", indent + 2, "", text(o.value), mark, o.label);
  }
  out_printf("%*s</select>\n", indent, "");
}

}  // namespace

// Each pair is label first, then value, the reverse of html_select_table. Both halves have the
// same type, so the compiler won't notice a swap.
void html_select_pairs(int indent, const char* name, const char* selected,
                       const std::vector<std::pair<const char*, const char*>>& pairs) {
  std::vector<option> options;
  for (const auto& p : pairs) {
    // A null label ends the list, even when more pairs follow.
    if (!p.first) break;
    // An empty label is the blank entry, whose value is empty as well.
    if (!*p.first) options.push_back({"", ""});
    else options.push_back({p.second, p.first});
  }
  select_list(indent, name, selected, options);
}

// Each string serves as both value and label. The first null ends the list, while an empty string
// becomes a blank entry.
void html_select_list(int indent, const char* name, const char* selected, const std::vector<const char*>& values) {
  std::vector<option> options;
  for (const char* v : values) {
    if (!v) break;
    options.push_back({v, v});
  }
  select_list(indent, name, selected, options);
}

// Each pair is value first, then label. An empty value keeps its label here, so {"", "Any"} shows
// Any, where html_select_pairs would make the entry blank.
void html_select_table(int indent, const char* name, const char* selected,
                       const std::vector<std::pair<const char*, const char*>>& pairs) {
  std::vector<option> options;
  for (const auto& p : pairs) {
    if (!p.first) break;
    options.push_back({p.first, p.second});
  }
  select_list(indent, name, selected, options);
}

// Prints one input element for all the wrappers below; kind, from 1 to 9, picks the type. A null
// value prints nothing at all, while an empty one prints the element without its value attribute.
// A positive labelpos puts the label before the element, anything else after it.
void html_input(int kind, const char* name, const char* id, const char* cls, int accesskey, int tabindex, int size,
                int maxlength, int labelpos, const char* value, const char* checked, const char* label) {
  assert(kind > 0 && "nType > 0");
  assert(kind <= 9 && "nType <= 9");
  // The asserts vanish when NDEBUG is defined, so this test is what then keeps the index into
  // types within bounds.
  if (kind < 1 || kind > 9) return;
  if (!value) return;
  static const char* const types[] = {"submit", "reset", "button", "file", "hidden",
                                      "checkbox", "radio", "password", "text"};
  // Kinds 1 to 4 carry their caption in the value, so a label given for them is ignored.
  bool labelled = kind >= 5 && !empty(label);
  std::string the_id = text(id);
  if (labelled) {
    // The label's for needs an id to point at. Name "pri" with value "3" gives "pri3"; radio
    // buttons of one group share a name, so the value is what tells their ids apart.
    if (the_id.empty()) the_id = text_printf("%s%h", text(name), value);
    out_printf("<label for=\"%h\">", the_id);
    if (labelpos > 0) out_printf("%s ", label);
  }
  out_printf("<input type=\"%s\"", types[kind - 1]);
  if (kind == 9) {
    if (size > 0) out_printf(" size=\"%d\"", size);
    if (maxlength > 0) out_printf(" maxlength=\"%d\"", maxlength);
  }
  if (!empty(name)) out_printf(" name=\"%h\"", name);
  if (!the_id.empty()) out_printf(" id=\"%h\"", the_id);
  if (!empty(cls)) out_printf(" class=\"%h\"", cls);
  if (is_access_key(accesskey)) out_printf(" accesskey=\"%c\"", accesskey);
  if (tabindex > 0) out_printf(" tabindex=\"%d\"", tabindex);
  if (*value) out_printf(" value=\"%h\"", value);
  // checked is the current value of the field, not a flag: "3" checks the element whose value is
  // "3". An empty one checks nothing, even when value is empty too.
  if (!empty(checked) && std::strcmp(checked, value) == 0) out_printf(" checked");
  out_printf(">");
  if (labelled) {
    if (labelpos <= 0) out_printf(" %s", label);
    out_printf("</label>\n");
  } else {
    out_printf("\n");
  }
}

void html_submit(const char* name, const char* id, const char* cls, int accesskey, int tabindex, const char* value) {
  html_input(1, name, id, cls, accesskey, tabindex, 0, 0, 0, value, nullptr, nullptr);
}
void html_reset(const char* name, const char* id, const char* cls, int accesskey, int tabindex, const char* value) {
  html_input(2, name, id, cls, accesskey, tabindex, 0, 0, 0, value, nullptr, nullptr);
}
void html_button(const char* name, const char* id, const char* cls, int accesskey, int tabindex, const char* value) {
  html_input(3, name, id, cls, accesskey, tabindex, 0, 0, 0, value, nullptr, nullptr);
}
void html_file(const char* name, const char* id, const char* cls, int accesskey, int tabindex, const char* value) {
  html_input(4, name, id, cls, accesskey, tabindex, 0, 0, 0, value, nullptr, nullptr);
}
void html_hidden(const char* name, const char* id, const char* value) {
  html_input(5, name, id, nullptr, 0, 0, 0, 0, 0, value, nullptr, nullptr);
}
void html_checkbox(const char* name, const char* id, const char* cls, int accesskey, int tabindex, int labelpos,
                   const char* value, const char* checked, const char* label) {
  html_input(6, name, id, cls, accesskey, tabindex, 0, 0, labelpos, value, checked, label);
}
void html_radio(const char* name, const char* id, const char* cls, int accesskey, int tabindex, int labelpos,
                const char* value, const char* checked, const char* label) {
  html_input(7, name, id, cls, accesskey, tabindex, 0, 0, labelpos, value, checked, label);
}
void html_password(const char* name, const char* id, const char* cls, int accesskey, int tabindex, int size,
                   int maxlength, int labelpos, const char* value, const char* label) {
  html_input(8, name, id, cls, accesskey, tabindex, size, maxlength, labelpos, value, nullptr, label);
}
void html_text(const char* name, const char* id, const char* cls, int accesskey, int tabindex, int size,
               int maxlength, int labelpos, const char* value, const char* label) {
  html_input(9, name, id, cls, accesskey, tabindex, size, maxlength, labelpos, value, nullptr, label);
}

namespace {

// Without a legend no fieldset is opened. group_end must get the same legend, or the tags won't
// pair up.
void group_start(const char* legend, const char* cls) {
  if (empty(legend)) return;
  out_printf("<fieldset");
  if (!empty(cls)) out_printf(" class=\"%h\"", cls);
  out_printf("><legend>%s</legend>\n", legend);
}

void group_end(const char* legend) {
  if (!empty(legend)) out_printf("</fieldset>\n");
}

// Steps the counter first: from 4 it returns 5. A null counter gives 0, which makes html_input
// leave the attribute out.
int next_tab(int* counter) { return counter ? ++*counter : 0; }

}  // namespace

// The shared name is what makes the buttons exclude one another, so an empty one prints nothing.
// The first item with a null value or label ends the list.
void html_radio_group(const char* legend, const char* name, const char* cls, int* tabindex, const char* checked,
                      const std::vector<radio_item>& items) {
  if (empty(name)) return;
  group_start(legend, cls);
  for (const radio_item& it : items) {
    if (!it.value || !it.label) break;
    html_radio(name, nullptr, nullptr, it.accesskey, next_tab(tabindex), 0, it.value, checked, it.label);
  }
  // Leaves a gap after the group: three items starting from 4 take 5, 6 and 7, and the caller's
  // counter ends at 8.
  if (tabindex) ++*tabindex;
  group_end(legend);
}

void html_checkbox_group(const char* legend, const char* cls, int* tabindex, const std::vector<checkbox_item>& items) {
  group_start(legend, cls);
  for (const checkbox_item& it : items) {
    // Stricter than the radio group: an empty string ends the list just as null does. Each box has
    // its own name and its own checked value.
    if (empty(it.name) || empty(it.value) || empty(it.label)) break;
    html_checkbox(it.name, nullptr, nullptr, it.accesskey, next_tab(tabindex), 0, it.value, it.checked, it.label);
  }
  if (tabindex) ++*tabindex;
  group_end(legend);
}

// An empty label prints nothing, since the link would have no text to click. The optional
// attributes follow the same rules as in html_input.
void html_link_url(const char* label, const char* id, const char* cls, int accesskey, int tabindex, const char* title,
                   const std::string& url) {
  if (empty(label)) return;
  out_printf("<a href=\"%s\"", url);
  if (!empty(id)) out_printf(" id=\"%h\"", id);
  if (!empty(cls)) out_printf(" class=\"%h\"", cls);
  if (is_access_key(accesskey)) out_printf(" accesskey=\"%c\"", accesskey);
  if (tabindex > 0) out_printf(" tabindex=\"%d\"", tabindex);
  if (!empty(title)) out_printf(" title=\"%h\"", title);
  out_printf(">%h</a>\n", label);
}
