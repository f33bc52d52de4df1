// The whole notification path for the mail and webhook plug-ins: a tools
// folder with the real QXSender and the built plug-in, a project made by
// the real `cvswick init` whose notification command is the console's,
// tickets created and edited through the real web program (CGI, as the
// visitor `anonymous`, who may create and edit), and the sender's run log.
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "../../sender/sender_fixture.h"
#include "sinks.h"

namespace cwnotifytest {

using namespace cwdesktest;
namespace fs = std::filesystem;

class NotifyFixture : public SenderFixture {
 protected:
  // Lays out the plug-in and points the project's notification at the sender.
  void SetUpFor(const std::string& plugin) {
    SenderFixture::SetUp();
    const std::string to = plugins + "/" + plugin + ".so";
    fs::copy_file(std::string(CW_DIST_DIR) + "/Plugin/" + plugin + ".so", to);
    chmod(to.c_str(), 0755);
    fs::copy(std::string(CW_DIST_DIR) + "/Lang", tools.file("Lang"), fs::copy_options::recursive);
    write_file(tools.file("CVSWickSvc.ini"),
               "[Setup]\nDBPath=" + data + "\nLocalServer=http://tracker.example\nPort=8080\nLangID=1033\nEnableLog=1\n");
    sql("DELETE FROM user WHERE id='anonymous';"
        "INSERT INTO user(id,name,email,capabilities) VALUES('anonymous','Anon','anon@example.org','nrw');"
        "INSERT INTO user(id,name,email,capabilities) VALUES('alice','Alice','alice@example.org','nrw');"
        "INSERT INTO user(id,name,email,capabilities) VALUES('bob','Bob','Bob@Example.org','nrw');");
    std::string cmd = "'" + sender + "' 'proj' '%n' '%u'";
    std::string quoted;
    for (char c : cmd) quoted += c == '\'' ? std::string("''") : std::string(1, c);
    sql("REPLACE INTO config(name,value) VALUES('notify','" + quoted + "');");
  }

  // Files a ticket through tktnew; returns the web program's reply.
  cwtest::reply new_ticket(const std::string& title, const std::string& desc, const std::string& contact) {
    cwtest::page_request req;
    req.page = "tktnew";
    req.body = "t=" + cwtest::form_encode(title) + "&d=" + cwtest::form_encode(desc) +
               "&c=" + cwtest::form_encode(contact) + "&submit=Submit";
    return cwtest::page(data, req);
  }

  // Saves the edit form of ticket tn with these fields changed (form names
  // of tktedit: s status, a assigned to, e severity, r remarks, ...).
  cwtest::reply edit_ticket(int tn, const std::map<std::string, std::string>& changes) {
    static const std::vector<std::pair<std::string, std::string>> fields = {
        {"y", "type"},     {"s", "status"},   {"d", "derivedfrom"}, {"v", "version"},        {"a", "assignedto"},
        {"e", "severity"}, {"p", "priority"}, {"m", "subsystem"},   {"w", "owner"},          {"t", "title"},
        {"c", "description"}, {"r", "remarks"}, {"n", "contact"}};
    std::string body = "tn=" + std::to_string(tn) + "&submit=Apply";
    for (const auto& [param, column] : fields) {
      auto it = changes.find(param);
      std::string v = it != changes.end() ? it->second
                                          : sql("SELECT " + column + " FROM ticket WHERE tn=" + std::to_string(tn) + ";");
      body += "&" + param + "=" + cwtest::form_encode(v);
    }
    cwtest::page_request req;
    req.page = "tktedit";
    req.body = body;
    return cwtest::page(data, req);
  }

  // The run logs' text (CR removed), once one holds `end` (waits up to a
  // minute); every run writes its own log, so `runs` of them are waited for.
  std::string wait_log(const std::string& end, size_t runs = 1) {
    std::string all;
    for (int i = 0; i < 600; i++) {
      all.clear();
      size_t done = 0;
      for (const auto& f : log_files()) {
        std::string t = read_file(f);
        t.erase(std::remove(t.begin(), t.end(), '\r'), t.end());
        if (contains(t, end)) done++;
        all += t;
      }
      if (done >= runs) return all;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ADD_FAILURE() << "no run log with \"" << end << "\":\n" << all;
    return all;
  }

  // Runs the sender's first stage directly, as the notification command does.
  void notify(int tn, const std::string& user) { run({"proj", std::to_string(tn), user}); }

  static int count(const std::string& hay, const std::string& needle) {
    int n = 0;
    for (size_t p = hay.find(needle); p != std::string::npos; p = hay.find(needle, p + 1)) n++;
    return n;
  }
};

}  // namespace cwnotifytest
