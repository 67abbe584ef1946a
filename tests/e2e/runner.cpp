// End-to-end runner: every *.case file in the case folder is a table of cases.
// A case runs one shell command line in a fresh directory holding the files it
// lists, with the built programs first on PATH, and compares the command's
// standard output, standard error and exit status exactly.
//
// Case file format (lines outside a case are comments):
//
//   === name of the case
//   --- file NAME          text of a file to create (the lines that follow)
//   --- hexfile NAME       bytes of a file, as hex pairs (white space ignored)
//   --- fixture PATH       a file of tests/fixtures, copied under its own name
//                          (the part of PATH after the last '/')
//   --- stdin              text fed to the command's standard input
//   --- run                the shell command line(s)
//   --- stdout             expected standard output (missing: must be empty)
//   --- stderr             expected standard error (missing: must be empty)
//   --- status             expected exit status (missing: 0)
//
// A section holds the lines up to the next "--- " or "=== " line, each with its
// newline. Add " -n" after a section word ("--- stdout -n") to drop the last
// newline of that section.
//
// The command finds the shared fixtures (files too large to sit in a case) in
// the folder named by $FIXTURES (tests/fixtures).

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

struct Case {
  std::string file;
  std::string name;
  int line = 0;
  std::vector<std::pair<std::string, std::string>> files;
  std::string stdin_text;
  std::string run;
  std::string stdout_text;
  std::string stderr_text;
  int status = 0;
};

std::string hex_to_bytes(const std::string& text, const std::string& where) {
  std::string out;
  int pending = -1;
  for (char c : text) {
    if (std::isspace(static_cast<unsigned char>(c))) continue;
    int v;
    if (c >= '0' && c <= '9')
      v = c - '0';
    else if (c >= 'a' && c <= 'f')
      v = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F')
      v = c - 'A' + 10;
    else
      throw std::runtime_error(where + ": bad hex digit");
    if (pending < 0)
      pending = v;
    else {
      out.push_back(static_cast<char>(pending * 16 + v));
      pending = -1;
    }
  }
  if (pending >= 0) throw std::runtime_error(where + ": odd number of hex digits");
  return out;
}

std::vector<Case> parse_case_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<Case> cases;
  std::string line;
  int lineno = 0;
  Case* cur = nullptr;
  std::string section, arg, body;
  bool chop = false;
  auto flush = [&]() {
    if (!cur || section.empty()) return;
    if (chop && !body.empty() && body.back() == '\n') body.pop_back();
    std::string where = path.filename().string() + ":" + cur->name;
    if (section == "file")
      cur->files.emplace_back(arg, body);
    else if (section == "hexfile")
      cur->files.emplace_back(arg, hex_to_bytes(body, where));
    else if (section == "fixture") {
      std::ifstream fixture(fs::path(E2E_FIXTURE_DIR) / arg, std::ios::binary);
      if (!fixture) throw std::runtime_error(where + ": no fixture " + arg);
      std::ostringstream bytes;
      bytes << fixture.rdbuf();
      cur->files.emplace_back(fs::path(arg).filename().string(), bytes.str());
    } else if (section == "stdin")
      cur->stdin_text = body;
    else if (section == "run")
      cur->run = body;
    else if (section == "stdout")
      cur->stdout_text = body;
    else if (section == "stderr")
      cur->stderr_text = body;
    else if (section == "status")
      cur->status = std::atoi(body.c_str());
    else
      throw std::runtime_error(where + ": unknown section " + section);
    section.clear();
    body.clear();
  };
  while (std::getline(in, line)) {
    ++lineno;
    if (line.rfind("=== ", 0) == 0) {
      flush();
      cases.push_back({});
      cur = &cases.back();
      cur->file = path.stem().string();
      cur->name = line.substr(4);
      cur->line = lineno;
      continue;
    }
    if (cur && line.rfind("--- ", 0) == 0) {
      flush();
      std::istringstream words(line.substr(4));
      words >> section;
      arg.clear();
      chop = false;
      std::string w;
      while (words >> w) {
        if (w == "-n")
          chop = true;
        else
          arg = w;
      }
      continue;
    }
    if (cur && !section.empty()) body += line + "\n";
  }
  flush();
  return cases;
}

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

struct Result {
  std::string out, err;
  int status = -1;
  bool timed_out = false;
};

Result run_case(const Case& c, const fs::path& dir) {
  for (const auto& [name, text] : c.files) {
    fs::path p = dir / name;
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
  }
  std::ofstream(dir / ".stdin", std::ios::binary) << c.stdin_text;
  Result r;
  pid_t pid = fork();
  if (pid == 0) {
    setpgid(0, 0);
    if (chdir(dir.c_str()) != 0) _exit(127);
    int in = open(".stdin", O_RDONLY);
    int out = open(".stdout", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int err = open(".stderr", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    std::string path =
        std::string(E2E_PATH) + ":" + (getenv("PATH") ? getenv("PATH") : "/usr/bin:/bin");
    setenv("PATH", path.c_str(), 1);
    setenv("LC_ALL", "C", 1);
    setenv("FIXTURES", E2E_FIXTURE_DIR, 1);
    unsetenv("QELTARGET");
    unsetenv("POSIXLY_CORRECT");
    unsetenv("VINKEMULATION");
    execl("/bin/sh", "sh", "-c", c.run.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  // The sanitizer configuration checks for leaks at every exit, which makes the
  // cases that run a program thousands of times slow on a loaded machine.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(300);
  int wstatus = 0;
  for (;;) {
    pid_t w = waitpid(pid, &wstatus, WNOHANG);
    if (w == pid) break;
    if (std::chrono::steady_clock::now() > deadline) {
      kill(-pid, SIGKILL);
      waitpid(pid, &wstatus, 0);
      r.timed_out = true;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  r.out = read_file(dir / ".stdout");
  r.err = read_file(dir / ".stderr");
  if (WIFEXITED(wstatus))
    r.status = WEXITSTATUS(wstatus);
  else if (WIFSIGNALED(wstatus))
    r.status = 128 + WTERMSIG(wstatus);
  return r;
}

class CaseTest : public testing::Test {
 public:
  explicit CaseTest(Case c) : c_(std::move(c)) {}
  void TestBody() override {
    fs::path base = fs::temp_directory_path() / "vastro-e2e";
    fs::create_directories(base);
    std::string tmpl = (base / "caseXXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    fs::path dir = tmpl;
    Result r = run_case(c_, dir);
    SCOPED_TRACE(c_.file + ".case:" + std::to_string(c_.line) + " " + c_.name);
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(c_.stdout_text, r.out) << "standard output";
    EXPECT_EQ(c_.stderr_text, r.err) << "standard error";
    EXPECT_EQ(c_.status, r.status) << "exit status";
    if (!HasFailure()) fs::remove_all(dir);
  }

 private:
  Case c_;
};

std::string test_name(const std::string& s) {
  std::string out;
  for (char ch : s) out.push_back(std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_');
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  std::vector<fs::path> files;
  for (const auto& e : fs::directory_iterator(E2E_CASE_DIR))
    if (e.path().extension() == ".case") files.push_back(e.path());
  std::sort(files.begin(), files.end());
  for (const auto& f : files) {
    std::map<std::string, int> seen;
    for (auto& c : parse_case_file(f)) {
      std::string name = test_name(c.name);
      if (seen[name]++) name += "_" + std::to_string(seen[name]);
      std::string suite = test_name(c.file);
      std::string file = f.string();
      int line = c.line;
      testing::RegisterTest(suite.c_str(), name.c_str(), nullptr, nullptr, file.c_str(), line,
                            [c]() -> testing::Test* { return new CaseTest(c); });
    }
  }
  return RUN_ALL_TESTS();
}
