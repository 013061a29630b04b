#include "testordner.h"

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "testheim.h"

namespace fs = std::filesystem;

Testordner::Testordner() {
  std::string vorlage = testheim_temp() + "/morvo-test-XXXXXX";
  if (mkdtemp(vorlage.data()) == nullptr) throw std::runtime_error("mkdtemp");
  pfad_ = vorlage;
}

Testordner::~Testordner() {
  // Folders the test made unreadable must be opened up before they can be removed.
  std::error_code fehler;
  for (auto it = fs::recursive_directory_iterator(pfad_, fs::directory_options::skip_permission_denied, fehler);
       !fehler && it != fs::recursive_directory_iterator(); it.increment(fehler)) {
    if (it->is_directory(fehler) && !it->is_symlink(fehler)) chmod(it->path().c_str(), 0755);
  }
  std::string befehl = "chmod -R u+rwx '" + pfad_ + "' 2>/dev/null; rm -rf '" + pfad_ + "'";
  [[maybe_unused]] int beendet = std::system(befehl.c_str());
}

std::string Testordner::unter(std::string_view name) const { return pfad_ + "/" + std::string(name); }

std::string Testordner::ordner(std::string_view name) const {
  std::string ziel = unter(name);
  fs::create_directories(ziel);
  return ziel;
}

std::string Testordner::datei(std::string_view name, size_t bytes) const {
  std::string ziel = unter(name);
  fs::create_directories(fs::path(ziel).parent_path());
  int fd = open(ziel.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) throw std::runtime_error("open " + ziel);
  std::string inhalt(bytes, 'x');
  if (write(fd, inhalt.data(), inhalt.size()) != static_cast<ssize_t>(inhalt.size())) throw std::runtime_error("write");
  close(fd);
  return ziel;
}

namespace {

// The innermost folder of the chain, made where `anlegen`.
int kette_oeffnen(const std::string& oben, const std::vector<std::string>& namen, bool anlegen) {
  int fd = open(oben.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  for (const std::string& name : namen) {
    if (fd < 0) break;
    if (anlegen && mkdirat(fd, name.c_str(), 0755) != 0) throw std::runtime_error("mkdirat " + name);
    int next = openat(fd, name.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    close(fd);
    fd = next;
  }
  return fd;
}

}  // namespace

void kette_anlegen(const std::string& oben, const std::vector<std::string>& namen,
                   const std::vector<std::pair<std::string, size_t>>& dateien) {
  int fd = kette_oeffnen(oben, namen, true);
  if (fd < 0) throw std::runtime_error("kette_anlegen " + oben);
  for (const auto& [name, bytes] : dateien) {
    int datei = openat(fd, name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    std::string inhalt(bytes, 'x');
    if (datei < 0 || write(datei, inhalt.data(), inhalt.size()) != static_cast<ssize_t>(inhalt.size()))
      throw std::runtime_error("kette_anlegen " + name);
    close(datei);
  }
  close(fd);
}

std::optional<uint64_t> kette_datei(const std::string& oben, const std::vector<std::string>& namen,
                                    const std::string& name) {
  int fd = kette_oeffnen(oben, namen, false);
  struct stat info {};
  bool da = fd >= 0 && fstatat(fd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0;
  if (fd >= 0) close(fd);
  if (!da) return std::nullopt;
  return static_cast<uint64_t>(info.st_size);
}

std::u16string windows_pfad(std::string_view linux_pfad) {
  if (!im_testheim(std::string(linux_pfad))) throw std::runtime_error("windows_pfad: not on drive C:");
  std::u16string out = u"C:";
  for (size_t i = testheim().size(); i < linux_pfad.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(linux_pfad[i]);
    if (c == '/') {
      out.push_back(u'\\');
    } else if (c < 0x80) {
      out.push_back(c);
    } else {
      // Test paths are ASCII apart from names a test builds on purpose through the layer.
      throw std::runtime_error("windows_pfad: not ASCII");
    }
  }
  if (out.size() == 2) out.push_back(u'\\');
  return out;
}

bool ist_root() { return geteuid() == 0; }

int als_nobody(const std::function<int()>& arbeit) {
  std::fflush(nullptr);
  pid_t kind = fork();
  if (kind == 0) {
    if (setgroups(0, nullptr) != 0 || setresgid(65534, 65534, 65534) != 0 || setresuid(65534, 65534, 65534) != 0)
      _exit(125);
    int ergebnis = 124;
    // A failure ends the child here: the rest of the test program must not run on as nobody.
    try {
      ergebnis = arbeit();
    } catch (const std::exception& e) {
      std::fprintf(stderr, "as nobody: %s\n", e.what());
    }
    std::fflush(nullptr);
    _exit(ergebnis);
  }
  int status = 0;
  if (kind < 0 || waitpid(kind, &status, 0) != kind || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

Kindprozess kind_starten(std::vector<std::string> argumente, const std::map<std::string, std::string>& umgebung) {
  int hin[2], zurueck[2];
  if (pipe2(hin, O_CLOEXEC) != 0 || pipe2(zurueck, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  signal(SIGPIPE, SIG_IGN);
  std::vector<char*> argv;
  argv.reserve(argumente.size() + 1);
  for (auto& a : argumente) argv.push_back(a.data());
  argv.push_back(nullptr);
  Kindprozess kind;
  kind.pid = fork();
  if (kind.pid < 0) throw std::runtime_error("fork");
  if (kind.pid == 0) {
    dup2(hin[0], 0);
    dup2(zurueck[1], 1);
    for (const auto& [name, wert] : umgebung) setenv(name.c_str(), wert.c_str(), 1);
    execv(argv[0], argv.data());
    _exit(127);
  }
  close(hin[0]);
  close(zurueck[1]);
  kind.eingabe = hin[1];
  kind.ausgabe = zurueck[0];
  return kind;
}

std::string befehl_ausgabe(const std::string& befehl) {
  std::string ausgabe;
  FILE* rohr = popen(befehl.c_str(), "r");
  if (rohr == nullptr) return ausgabe;
  char puffer[4096];
  size_t n;
  while ((n = fread(puffer, 1, sizeof puffer, rohr)) > 0) ausgabe.append(puffer, n);
  pclose(rohr);
  return ausgabe;
}
