// A WebDriver session with a program of ours, through WebKitWebDriver.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

class WebDriver {
 public:
  // Starts WebKitWebDriver and opens a session, in which the driver starts `programm` on the
  // display with automation switched on and a home folder of its own. On failure `fehler` says why.
  WebDriver(const std::string& anzeige, const std::string& programm, const std::vector<std::string>& argumente);
  ~WebDriver();
  WebDriver(const WebDriver&) = delete;
  WebDriver& operator=(const WebDriver&) = delete;

  const std::string& fehler() const { return fehler_; }

  // Runs a script in the page and gives its value; a WebDriver error comes back as
  // {"error": ..., "message": ...}.
  nlohmann::json skript(const std::string& js, nlohmann::json argumente = nlohmann::json::array());
  // Runs a script whose last argument is the callback that ends it.
  nlohmann::json skript_warten(const std::string& js, nlohmann::json argumente = nlohmann::json::array());
  // A command of the session ("/window/rect" ...), or of the driver itself with `rufen`.
  nlohmann::json sitzung(const std::string& methode, const std::string& unterpfad,
                         const nlohmann::json* koerper = nullptr) {
    return rufen(methode, "/session/" + sitzung_ + unterpfad, koerper);
  }
  nlohmann::json rufen(const std::string& methode, const std::string& pfad, const nlohmann::json* koerper = nullptr);

 private:
  std::string fehler_, sitzung_, heim_;
  int port_ = 0;
  int treiber_ = -1;
};
