/*
 * Starts WebKitWebDriver in a throwaway home and talks to it in JSON over plain HTTP on the
 * loopback address. The constructor prepares folder, port and environment, forks the driver, waits
 * until it answers and opens the session; each step needs the ones before it. If a step fails,
 * `fehler_` holds the reason and the members set so far tell the destructor what to undo.
 * Afterwards scripts and commands alike pass through `rufen`, which opens a new connection for
 * each request.
 */
#include "webdriver.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "testheim.h"

extern char** environ;

namespace {

// Binding to port 0 lets the kernel choose a free port, which `getsockname` reads back. The socket
// is closed again so that the driver can bind there; 0 means that no port was found.
int freier_port() {
  int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t laenge = sizeof a;
  int port = 0;
  if (bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
      getsockname(s, reinterpret_cast<sockaddr*>(&a), &laenge) == 0)
    port = ntohs(a.sin_port);
  close(s);
  return port;
}

// One HTTP request to the driver on the loopback address; the body of the answer, or empty.
std::string http(int port, const std::string& methode, const std::string& pfad, const std::string& koerper) {
  int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // A refused connection gives an empty answer, which the constructor's start loop reads as "not
  // up yet".
  if (connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    close(s);
    return {};
  }
  std::string anfrage = methode + " " + pfad + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n" +
                        "Content-Type: application/json\r\nContent-Length: " + std::to_string(koerper.size()) +
                        "\r\n\r\n" + koerper;
  // `send` may take only a part. `MSG_NOSIGNAL` turns a connection closed by the peer into an
  // error instead of a SIGPIPE that would end the test program.
  for (size_t gesendet = 0; gesendet < anfrage.size();) {
    ssize_t n = send(s, anfrage.data() + gesendet, anfrage.size() - gesendet, MSG_NOSIGNAL);
    if (n <= 0) break;
    gesendet += static_cast<size_t>(n);
  }
  std::string antwort;
  char puffer[65536];
  pollfd p{s, POLLIN, 0};
  // The request asks for `Connection: close`, so the end of the stream ends the answer and no
  // length has to be parsed. The 120 s hold for each wait and lie above the script timeout of 110
  // s, so the driver's own timeout error can still arrive.
  while (poll(&p, 1, 120000) > 0) {
    ssize_t n = recv(s, puffer, sizeof puffer, 0);
    if (n <= 0) break;
    antwort.append(puffer, static_cast<size_t>(n));
  }
  close(s);
  size_t kopf = antwort.find("\r\n\r\n");
  return kopf == std::string::npos ? std::string() : antwort.substr(kopf + 4);
}

}  // namespace

WebDriver::WebDriver(const std::string& anzeige, const std::string& programm,
                     const std::vector<std::string>& argumente) {
  // The program's home lies in the test's own temporary folder.
  const char* temp = std::getenv("TMPDIR");
  std::string vorlage = std::string(temp != nullptr && temp[0] == '/' ? temp : "/tmp") + "/morvo-e2e-XXXXXX";
  // `mkdtemp` writes the final name over the X's in place, so `vorlage` is the real path
  // afterwards.
  if (!mkdtemp(vorlage.data()) || mkdir((vorlage + "/tmp").c_str(), 0700) != 0) {
    fehler_ = "no temporary folder";
    return;
  }
  heim_ = vorlage;
  // Both checks come before the fork, so nothing has been started when one of them refuses.
  if (auto grund = fremder_ort(); grund || !im_testheim(heim_)) {
    fehler_ = "refusing to start the program: " + grund.value_or(heim_ + " lies outside the test's own folder");
    return;
  }
  port_ = freier_port();
  std::vector<std::string> umgebung;
  // Copies the environment without the entries that would lead to the user's own session. "XDG_"
  // and "MORVO_" lack the equals sign and so drop whole families. The `goto` continues the outer
  // loop from within the inner one.
  for (char** e = environ; *e; ++e) {
    std::string_view eintrag(*e);
    for (std::string_view ersetzt : {"DISPLAY=", "HOME=", "XDG_", "MORVO_",
                                     "WAYLAND_DISPLAY=", "DBUS_SESSION_BUS_ADDRESS=", "GSETTINGS_BACKEND=", "TMPDIR="})
      if (eintrag.starts_with(ersetzt)) goto weiter;
    umgebung.emplace_back(eintrag);
  weiter:;
  }
  // P: becomes the folder of the program: "/b/probe" gives "P=/b".
  for (const std::string& zusatz :
       {"DISPLAY=" + anzeige, "HOME=" + heim_, "XDG_CONFIG_HOME=" + heim_ + "/config",
        "XDG_DATA_HOME=" + heim_ + "/data", "XDG_CACHE_HOME=" + heim_ + "/cache", "XDG_RUNTIME_DIR=" + heim_,
        "TMPDIR=" + heim_ + "/tmp", "MORVO_LAUFWERKE=" + testlaufwerke("P=" + programm.substr(0, programm.rfind('/'))),
        std::string("MORVO_AUTOMATION=1"), std::string("NO_AT_BRIDGE=1"), std::string("GDK_BACKEND=x11"),
        std::string("GSETTINGS_BACKEND=memory")})
    umgebung.push_back(zusatz);

  pid_t pid = fork();
  if (pid == 0) {
    // A process group of its own lets the destructor signal the driver together with the children
    // that stay in its group.
    setpgid(0, 0);
    std::vector<char*> env;
    env.reserve(umgebung.size() + 1);
    // These pointers lead into the strings of `umgebung`, which must not change until the exec.
    for (auto& e : umgebung) env.push_back(e.data());
    env.push_back(nullptr);
    std::string port = "--port=" + std::to_string(port_);
    char* args[] = {const_cast<char*>("WebKitWebDriver"), port.data(), nullptr};
    execvpe("WebKitWebDriver", args, env.data());
    _exit(127);
  }
  treiber_ = pid;
  bool bereit = false;
  // At most 100 rounds with 100 ms pauses, about 10 s plus the time of the requests. `waitpid`
  // notices a failed exec early, without using up the rounds.
  for (int i = 0; i < 100 && !bereit; ++i) {
    int status;
    if (waitpid(treiber_, &status, WNOHANG) == treiber_) {
      // The process is already reaped, and -1 keeps the destructor from signalling its old id.
      treiber_ = -1;
      fehler_ = "WebKitWebDriver could not be started (is the package webkit2gtk-driver installed?)";
      return;
    }
    bereit = !http(port_, "GET", "/status", "").empty();
    if (!bereit) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  if (!bereit) {
    fehler_ = "WebKitWebDriver does not answer";
    return;
  }
  nlohmann::json optionen{{"binary", programm}, {"args", argumente}};
  // Scripts wait for their condition up to just below the reply wait of `http`, not the default
  // 30 s: a sanitizer build of the page's peer is many times slower.
  nlohmann::json koerper{
      {"capabilities",
       {{"alwaysMatch", {{"webkitgtk:browserOptions", optionen}, {"timeouts", {{"script", 110000}}}}}}}};
  nlohmann::json antwort = rufen("POST", "/session", &koerper);
  if (!antwort.is_object() || !antwort.contains("sessionId")) {
    fehler_ = "no session: " + antwort.dump();
    return;
  }
  sitzung_ = antwort["sessionId"].get<std::string>();
}

// The session ends first, while the driver can still answer. The folder goes last, after the
// driver has been reaped, since the processes use it as their home.
WebDriver::~WebDriver() {
  if (!sitzung_.empty()) rufen("DELETE", "/session/" + sitzung_);
  if (treiber_ > 0) {
    kill(-treiber_, SIGTERM);
    waitpid(treiber_, nullptr, 0);
  }
  if (!heim_.empty()) {
    std::error_code ignoriert;
    std::filesystem::remove_all(heim_, ignoriert);
  }
}

nlohmann::json WebDriver::rufen(const std::string& methode, const std::string& pfad, const nlohmann::json* koerper) {
  // WebDriver expects a JSON object as the body of every POST, so a missing one is sent as "{}".
  std::string text = http(port_, methode, pfad, koerper ? koerper->dump() : (methode == "POST" ? "{}" : ""));
  // Parsing without exceptions turns an empty or broken text into a value that is no object, and
  // the caller gets "bad answer" with the raw text. Errors from the driver come under "value" too
  // and pass through unchanged.
  nlohmann::json antwort = nlohmann::json::parse(text, nullptr, false);
  if (!antwort.is_object() || !antwort.contains("value"))
    return nlohmann::json{{"error", "bad answer"}, {"message", text}};
  return antwort["value"];
}

nlohmann::json WebDriver::skript(const std::string& js, nlohmann::json argumente) {
  nlohmann::json koerper{{"script", js}, {"args", std::move(argumente)}};
  return rufen("POST", "/session/" + sitzung_ + "/execute/sync", &koerper);
}

nlohmann::json WebDriver::skript_warten(const std::string& js, nlohmann::json argumente) {
  nlohmann::json koerper{{"script", js}, {"args", std::move(argumente)}};
  // The driver appends the callback to `args` and answers when the script calls it, or with an
  // error after the session's script timeout.
  return rufen("POST", "/session/" + sitzung_ + "/execute/async", &koerper);
}
